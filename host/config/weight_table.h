#pragma once
// Keys with unsigned weights, one drawn at random with probability
// proportional to its weight. Filled from cells such as "a=1,b=3".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "host/config/cell_convert.h"

namespace ostrel {

namespace weight_detail {
// A uniform integer in [0, n), n >= 1, from the gameplay random source.
std::uint64_t DrawBelow(std::uint64_t n);
[[noreturn]] void ThrowKeyError(std::string_view pair, std::string_view key, const std::string& typeName,
                                const std::exception& cause);
[[noreturn]] void ThrowWeightError(std::string_view pair, std::string_view weight);
bool ParseFullWeight(std::string_view text, std::uint32_t& out);
// An unsigned decimal that fits 32 bits, white space around allowed.
inline bool ParseWeight(std::string_view text, std::uint32_t& out) {
  std::int64_t v = 0;
  if (!text.empty() && text[0] != '-' && cell_detail::ParseShortDecimal(text, v)) {
    if (v > 0xFFFFFFFFll) return false;
    out = std::uint32_t(v);
    return true;
  }
  return ParseFullWeight(text, out);
}
}  // namespace weight_detail

template <class T>
class WeightTable {
 public:
  WeightTable() = default;

  int count() const { return int(entries_.size()); }
  // Throws std::out_of_range for an index outside the table.
  const T& GetKey(int index) const { return entries_.at(std::size_t(index)).key; }
  std::uint32_t GetWeight(int index) const { return entries_.at(std::size_t(index)).weight; }

  void Add(T key, std::uint32_t weight) { entries_.push_back(Entry{std::move(key), weight}); }

  // Appends the pairs of `str`: split at multiSplitter, each "key" (weight
  // 1) or "key<kv>weight" (parts after the second ignored). A bad pair
  // throws engine::FormatError; the pairs before it stay.
  void Parse(std::string_view str, char multiSplitter, char keyValueSplitter) {
    std::size_t pairs = 1;
    for (char c : str) pairs += c == multiSplitter;
    entries_.reserve(entries_.size() + pairs);
    // Pairs are a few bytes long: plain scans find their marks soonest.
    const char* p = str.data();
    const char* const end = p + str.size();
    while (true) {
      const char* stop = p;
      while (stop != end && *stop != multiSplitter) ++stop;
      std::string_view pair(p, std::size_t(stop - p));
      const char* kv = p;
      while (kv != stop && *kv != keyValueSplitter) ++kv;
      std::string_view keyText(p, std::size_t(kv - p));
      T key{};
      try {
        ConvertCell(keyText, key);
      } catch (const std::exception& e) {
        weight_detail::ThrowKeyError(pair, keyText, TypeName<T>(), e);
      }
      std::uint32_t weight = 1;
      if (kv != stop) {
        const char* w = kv + 1;
        const char* wEnd = w;
        while (wEnd != stop && *wEnd != keyValueSplitter) ++wEnd;
        std::string_view weightText(w, std::size_t(wEnd - w));
        if (!weight_detail::ParseWeight(weightText, weight)) weight_detail::ThrowWeightError(pair, weightText);
      }
      Add(std::move(key), weight);
      if (stop == end) break;
      p = stop + 1;
    }
  }

  template <class T2>
  static WeightTable<T2> Parse(std::string_view str, char multiSplitter, char keyValueSplitter) {
    WeightTable<T2> table;
    table.Parse(str, multiSplitter, keyValueSplitter);
    return table;
  }

  // An empty table gives T's default; one entry is answered without a draw.
  // The draw is an exact integer in [0, sum of weights), so every weight gets
  // its exact share however large the sum.
  T GetRandom() const {
    if (entries_.empty()) return T{};
    if (entries_.size() == 1) return entries_[0].key;
    std::uint64_t sum = 0;
    for (const auto& e : entries_) sum += e.weight;
    if (sum == 0) return entries_[0].key;
    std::uint64_t a = weight_detail::DrawBelow(sum);
    for (const auto& e : entries_) {
      if (a < e.weight) return e.key;
      a -= e.weight;
    }
    return entries_[0].key;
  }

 private:
  // Keys and weights side by side: one allocation per table, which matters
  // when every row of a table holds one.
  struct Entry {
    T key;
    std::uint32_t weight;
  };
  std::vector<Entry> entries_;
};

}  // namespace ostrel
