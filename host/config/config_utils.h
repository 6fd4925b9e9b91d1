#pragma once
// Cell helpers for the standard parse functions and for record types' own.
// List items are plain decimal numbers (sign and surrounding white space
// allowed, no hex); a bad item throws engine::FormatError.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/log.h"
#include "host/config/cell_convert.h"
#include "host/config/weight_table.h"
#include "host/resource/ab_asset.h"

namespace ostrel {

using ParamMap = std::map<std::string, std::string>;

class ConfigUtils {
 public:
  // Cuts `data` at every `sp`; "" gives one empty piece.
  static void Split(std::string_view data, char sp, std::vector<std::string_view>& out);
  // Calls f(piece) for the pieces Split would give, without a list.
  // List items are a few bytes long: a plain scan finds their ends sooner
  // than a library search per item would.
  template <class F>
  static void ForEachPiece(std::string_view data, char sp, F&& f) {
    const char* p = data.data();
    const char* const end = p + data.size();
    while (true) {
      const char* q = p;
      while (q != end && *q != sp) ++q;
      f(std::string_view(p, std::size_t(q - p)));
      if (q == end) return;
      p = q + 1;
    }
  }
  static std::size_t CountPieces(std::string_view data, char sp) {
    std::size_t n = 1;
    for (char c : data) n += c == sp;
    return n;
  }

  static std::vector<int> ParseIntList(std::string_view data, char sp);
  // "a<serialSp>b" items expand to a, a+1 ... b (nothing when b < a); an item
  // whose last range separator is its first character is one number ("-5").
  static std::vector<int> ParseSerialIntList(std::string_view data, char sp, char serialSp);
  static std::vector<float> ParseFloatList(std::string_view data, char sp);
  static std::vector<std::string> ParseStringList(std::string_view data, char sp, bool isExcludeEmpty);
  // Pairs with fewer than two parts or an empty key are skipped; a repeated
  // key throws.
  static ParamMap ParseMapVariables(std::string_view variable, char sp1, char sp2);
  static WeightTable<int> ParseIntWeightTable(std::string_view content, char multiSp, char keyValueSp);
  static WeightTable<std::string> ParseStringWeightTable(std::string_view content, char multiSp, char keyValueSp);

  // Fewer parts than components give zeros; a part that does not parse is
  // logged and the components parsed so far are returned.
  static glm::vec3 ParseVector3(std::string_view data, char sp);
  static std::vector<glm::vec3> ParseVector3List(std::string_view data, char vecSpliter, char xyzSpliter);
  static glm::vec2 ParseVector2(std::string_view data, char sp);

  // The map's value for `key` ("*" when absent) as a "bundle*asset" address.
  static ABAsset GetABAssetFromParmMap(const ParamMap& paramMap, const std::string& key);
  static std::string GetStringFromParmMap(const ParamMap& paramMap, const std::string& key,
                                          const std::string& defaultValue);
  // A value that does not parse is logged and gives the default.
  static int GetIntFromParmMap(const ParamMap& paramMap, const std::string& key, int defaultValue);
  static float GetFloatFromParmMap(const ParamMap& paramMap, const std::string& key, float defaultValue);

  // Absent key: add value and add percent 0. "p%" sets the percent p/100;
  // another value sets the add value. Works with any attribute type that has
  // SetAddValue and SetAddPercent.
  template <class Attr>
  static void FillIntAttrFromParamMap(const ParamMap& paramMap, const std::string& key, Attr& attr) {
    FillAttr<int>(paramMap, key, attr);
  }
  template <class Attr>
  static void FillFloatAttrFromParamMap(const ParamMap& paramMap, const std::string& key, Attr& attr) {
    FillAttr<float>(paramMap, key, attr);
  }

  // index >= sizeLimit: T's default (no log). An existing index: that item.
  // index == count with isCanCreate: a new item appended. Anything else is
  // logged and throws std::out_of_range.
  template <class T>
  static T GetOrNewListItem(std::vector<T>& list, int index, int sizeLimit, bool isCanCreate) {
    if (index >= sizeLimit) return T{};
    if (index >= 0 && std::size_t(index) < list.size()) return list[std::size_t(index)];
    if (isCanCreate && index >= 0 && std::size_t(index) == list.size()) {
      list.emplace_back(NewItem<T>());
      return list.back();
    }
    engine::Log::Error("GetOrNewListItem index " + std::to_string(index) + " is out of the list of " +
                       std::to_string(list.size()));
    return list.at(std::size_t(index));  // throws std::out_of_range
  }

 private:
  template <class T>
  static T NewItem() {
    if constexpr (requires { typename T::element_type; }) {
      return std::make_shared<typename T::element_type>();  // a list of shared records gets a new record
    } else {
      return T{};
    }
  }

  template <class V, class Attr>
  static void FillAttr(const ParamMap& paramMap, const std::string& key, Attr& attr) {
    auto it = paramMap.find(key);
    if (it == paramMap.end()) {
      attr.SetAddValue(V(0));
      attr.SetAddPercent(0.0f);
      return;
    }
    std::string_view v = TrimCell(it->second);
    if (v.ends_with('%')) {
      float p = 0;
      if (!cell_detail::ParseFloat(v.substr(0, v.size() - 1), p)) cell_detail::Fail(v, "Single");
      attr.SetAddPercent(p / 100.0f);
      return;
    }
    V n{};
    ConvertCell(v, n);
    attr.SetAddValue(n);
  }
};

}  // namespace ostrel
