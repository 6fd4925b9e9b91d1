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
bool ParseWeight(std::string_view text, std::uint32_t& out);
}  // namespace weight_detail

template <class T>
class WeightTable {
 public:
  WeightTable() = default;

  int count() const { return int(keys_.size()); }
  // Throws std::out_of_range for an index outside the table.
  const T& GetKey(int index) const { return keys_.at(std::size_t(index)); }
  std::uint32_t GetWeight(int index) const { return weights_.at(std::size_t(index)); }

  void Add(T key, std::uint32_t weight) {
    keys_.push_back(std::move(key));
    weights_.push_back(weight);
  }

  // Appends the pairs of `str`: split at multiSplitter, each "key" (weight
  // 1) or "key<kv>weight" (parts after the second ignored). A bad pair
  // throws engine::FormatError; the pairs before it stay.
  void Parse(std::string_view str, char multiSplitter, char keyValueSplitter) {
    std::size_t pairs = 1;
    for (char c : str) pairs += c == multiSplitter;
    keys_.reserve(keys_.size() + pairs);
    weights_.reserve(weights_.size() + pairs);
    std::size_t pos = 0;
    while (true) {
      std::size_t end = str.find(multiSplitter, pos);
      std::string_view pair = str.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      std::size_t kv = pair.find(keyValueSplitter);
      std::string_view keyText = pair.substr(0, kv);
      T key{};
      try {
        ConvertCell(keyText, key);
      } catch (const std::exception& e) {
        weight_detail::ThrowKeyError(pair, keyText, TypeName<T>(), e);
      }
      std::uint32_t weight = 1;
      if (kv != std::string_view::npos) {
        std::string_view rest = pair.substr(kv + 1);
        std::string_view weightText = rest.substr(0, rest.find(keyValueSplitter));
        if (!weight_detail::ParseWeight(weightText, weight)) weight_detail::ThrowWeightError(pair, weightText);
      }
      Add(std::move(key), weight);
      if (end == std::string_view::npos) break;
      pos = end + 1;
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
    if (keys_.empty()) return T{};
    if (keys_.size() == 1) return keys_[0];
    std::uint64_t sum = 0;
    for (auto w : weights_) sum += w;
    if (sum == 0) return keys_[0];
    std::uint64_t a = weight_detail::DrawBelow(sum);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (a < weights_[i]) return keys_[i];
      a -= weights_[i];
    }
    return keys_[0];
  }

  const std::vector<T>& keys() const { return keys_; }
  const std::vector<std::uint32_t>& weights() const { return weights_; }

 private:
  std::vector<T> keys_;
  std::vector<std::uint32_t> weights_;
};

}  // namespace ostrel
