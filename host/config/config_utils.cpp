/*
 * Turns the text of table cells into numbers, lists, maps, weight tables and vectors. Split and
 * ForEachPiece do the cutting, and small item parsers convert each piece. Failures take two
 * routes: a bad number in a list throws, which lets the table load stop at that cell, while the
 * vector and parameter map readers log the problem and return zeros or the caller's default.
 * Nothing is kept between calls.
 */
#include "host/config/config_utils.h"

#include <cstdint>

namespace ostrel {

namespace {

// A refusal by the first parser is not yet an error; the item fails only when the second one
// refuses it too. The value is read into 64 bits so that 2147483648 is caught by the range check
// instead of wrapping to a negative int.
int ParseIntItem(std::string_view item) {
  std::int64_t v = 0;
  if (!cell_detail::ParseShortDecimal(item, v) && !cell_detail::ParseDecimal(item, v)) cell_detail::Fail(item, "Int32");
  if (v < INT32_MIN || v > INT32_MAX) cell_detail::Fail(item, "Int32");
  return int(v);
}

float ParseFloatItem(std::string_view item) {
  float v = 0;
  if (!cell_detail::ParseShortReal(item, v) && !cell_detail::ParseFloat(item, v)) cell_detail::Fail(item, "Single");
  return v;
}

// The items of a number list, allocated once at their exact count: short
// lists fill a buffer on the stack first, so the cell is read only once.
template <class V, class Item>
std::vector<V> ParseNumberList(std::string_view data, char sp, Item item) {
  std::vector<V> out;
  // An empty cell means an empty list. Without this return the cutter would pass one empty piece
  // to the number parser.
  if (data.empty()) return out;
  constexpr std::size_t kBuffered = 16;
  V buffer[kBuffered];
  std::size_t n = 0;
  ConfigUtils::ForEachPiece(data, sp, [&](std::string_view piece) {
    V v = item(piece);
    if (n < kBuffered) {
      buffer[n++] = v;
      return;
    }
    // Reached first by the 17th item, when the buffer is full: the pieces are counted, the 16
    // buffered values move over, and this item follows them. After that the list is not empty, so
    // later items go straight to push_back.
    if (out.empty()) {
      out.reserve(ConfigUtils::CountPieces(data, sp));
      out.assign(buffer, buffer + n);
    }
    out.push_back(v);
  });
  // Still empty here means that at most 16 items came, all of them in the buffer.
  if (out.empty()) out.assign(buffer, buffer + n);
  return out;
}

}  // namespace

// The pieces are views into `data`, so its text must outlive them. A separator at the end yields a
// last empty piece: "a*b*" gives "a", "b" and "".
void ConfigUtils::Split(std::string_view data, char sp, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t pos = 0;
  while (true) {
    std::size_t end = data.find(sp, pos);
    if (end == std::string_view::npos) {
      out.push_back(data.substr(pos));
      return;
    }
    out.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::vector<int> ConfigUtils::ParseIntList(std::string_view data, char sp) {
  return ParseNumberList<int>(data, sp, [](std::string_view item) { return ParseIntItem(item); });
}

std::vector<int> ConfigUtils::ParseSerialIntList(std::string_view data, char sp, char serialSp) {
  std::vector<int> out;
  if (data.empty()) return out;
  ForEachPiece(data, sp, [&](std::string_view item) {
    // Searching from the end tells a signed number from a range: in "-5" the last '-' is at 0, so
    // the item is one number, while "3-6" has it at 1 and expands to 3, 4, 5, 6.
    std::size_t i = item.rfind(serialSp);
    if (i == std::string_view::npos || i == 0) {
      out.push_back(ParseIntItem(item));
      return;
    }
    std::size_t first = item.find(serialSp);
    std::size_t second = item.find(serialSp, first + 1);
    // 64-bit counter: a range ending at INT_MAX must end, not overflow.
    std::int64_t a = ParseIntItem(item.substr(0, first));
    // Only the text between the first and second separator is the end value, so "1-5-9" expands
    // like "1-5".
    std::int64_t b = ParseIntItem(item.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
    // A short cell must not name billions of values.
    constexpr std::int64_t kMostValues = std::int64_t(1) << 20;
    // The limit covers the list so far, not just this range: with 1,000,000 values already
    // present, a range may add at most 48,576. Checking before the loop means no memory is spent
    // on a refused range. A reversed range skips the check and adds nothing.
    if (b >= a && b - a >= kMostValues - std::int64_t(out.size()))
      throw engine::ArgumentError("the range " + std::string(item) + " names more than " + std::to_string(kMostValues) +
                                  " values");
    for (std::int64_t v = a; v <= b; ++v) out.push_back(int(v));
  });
  return out;
}

std::vector<float> ConfigUtils::ParseFloatList(std::string_view data, char sp) {
  return ParseNumberList<float>(data, sp, [](std::string_view item) { return ParseFloatItem(item); });
}

std::vector<std::string> ConfigUtils::ParseStringList(std::string_view data, char sp, bool isExcludeEmpty) {
  std::vector<std::string> out;
  if (data.empty()) return out;
  // An upper bound when empty items are dropped, exact otherwise.
  out.reserve(CountPieces(data, sp));
  ForEachPiece(data, sp, [&](std::string_view item) {
    if (!(isExcludeEmpty && item.empty())) out.emplace_back(item);
  });
  return out;
}

ParamMap ConfigUtils::ParseMapVariables(std::string_view variable, char sp1, char sp2) {
  ParamMap out;
  if (variable.empty()) return out;
  std::vector<std::string_view> pairs, parts;
  Split(variable, sp1, pairs);
  for (auto pair : pairs) {
    Split(pair, sp2, parts);
    // Parts after the second are ignored, so "a=b=c" stores "b" under "a". An empty value, as in
    // "a=", is stored.
    if (parts.size() < 2 || parts[0].empty()) continue;
    // emplace does not overwrite, so a false result reveals the repeated key.
    if (!out.emplace(std::string(parts[0]), std::string(parts[1])).second)
      throw engine::ArgumentError("ParseMapVariables duplicate key: " + std::string(parts[0]));
  }
  return out;
}

WeightTable<int> ConfigUtils::ParseIntWeightTable(std::string_view content, char multiSp, char keyValueSp) {
  return WeightTable<int>::Parse<int>(content, multiSp, keyValueSp);
}

WeightTable<std::string> ConfigUtils::ParseStringWeightTable(std::string_view content, char multiSp, char keyValueSp) {
  return WeightTable<std::string>::Parse<std::string>(content, multiSp, keyValueSp);
}

namespace {

// The first N parts of `data` as floats; fewer parts give zeros, and a part
// that does not parse is logged and ends the parse with the rest 0.
template <int N, class V>
V ParseVector(std::string_view data, char sp, const char* what) {
  V v(0.0f);
  std::vector<std::string_view> parts;
  ConfigUtils::Split(data, sp, parts);
  // Too few parts give a zero vector with no log, and parts beyond N are ignored.
  if (parts.size() < std::size_t(N)) return v;
  for (int i = 0; i < N; ++i) {
    if (!cell_detail::ParseFloat(parts[std::size_t(i)], v[i])) {
      // Resets whatever the failed parse may have left, so this component is 0 like the ones after
      // it.
      v[i] = 0.0f;
      engine::Log::Error(std::string(what) + " failed on '" + std::string(data) + "': '" +
                         std::string(parts[std::size_t(i)]) + "' is not a number");
      return v;
    }
  }
  return v;
}

}  // namespace

glm::vec3 ConfigUtils::ParseVector3(std::string_view data, char sp) {
  return ParseVector<3, glm::vec3>(data, sp, "ParseVector3");
}

std::vector<glm::vec3> ConfigUtils::ParseVector3List(std::string_view data, char vecSpliter, char xyzSpliter) {
  std::vector<glm::vec3> out;
  if (data.empty()) return out;
  std::vector<std::string_view> items;
  Split(data, vecSpliter, items);
  // A short or bad item still adds a vector, which keeps list positions in step with the cell's
  // items.
  for (auto item : items) out.push_back(ParseVector3(item, xyzSpliter));
  return out;
}

glm::vec2 ConfigUtils::ParseVector2(std::string_view data, char sp) {
  return ParseVector<2, glm::vec2>(data, sp, "ParseVector2");
}

ABAsset ConfigUtils::GetABAssetFromParmMap(const ParamMap& paramMap, const std::string& key) {
  // The fallback "*" cuts into two empty pieces, whereas an empty string would give only one and
  // count as malformed.
  return ABAsset::ParseFromStr(GetStringFromParmMap(paramMap, key, "*"), '*');
}

std::string ConfigUtils::GetStringFromParmMap(const ParamMap& paramMap, const std::string& key,
                                              const std::string& defaultValue) {
  auto it = paramMap.find(key);
  return it == paramMap.end() ? defaultValue : it->second;
}

int ConfigUtils::GetIntFromParmMap(const ParamMap& paramMap, const std::string& key, int defaultValue) {
  auto it = paramMap.find(key);
  if (it == paramMap.end()) return defaultValue;
  int v = 0;
  try {
    // ConvertCell reports a bad value by throwing, hence the catch that turns it into a log and
    // the default. The float version below tests a returned bool instead.
    ConvertCell(it->second, v);
    return v;
  } catch (const std::exception&) {
    engine::Log::Error("parse params map key " + key + " value " + it->second + " to int failed!");
    return defaultValue;
  }
}

float ConfigUtils::GetFloatFromParmMap(const ParamMap& paramMap, const std::string& key, float defaultValue) {
  auto it = paramMap.find(key);
  if (it == paramMap.end()) return defaultValue;
  float v = 0;
  if (cell_detail::ParseFloat(it->second, v)) return v;
  engine::Log::Error("parse params map key " + key + " value " + it->second + " to float failed!");
  return defaultValue;
}

}  // namespace ostrel
