/*
 * Supplies the parse functions that table columns name in their settings, and binds the record,
 * weight table and parser types to Lua. SpecialFun::Parse cuts a setting into a function name and
 * parameters, and RegisterStandard enters the functions in the registry by name. Each function
 * picks its separators from the parameters through GetSplitter, then hands the cell to ConfigUtils
 * or ABAsset.
 */
#include "host/config/config.h"

#include "host/config/audio_config.h"
#include "host/config/config_parser.h"
#include "host/config/ui_config.h"
#include "engine/base/errors.h"
#include "lua/lua.h"

namespace ostrel {

char Config::GetSplitter(const ParseParms& parms, char defSplitter, int index) {
  // The test for index >= 0 comes before the cast, which would turn a negative index into a huge
  // one. With parms {";"}, index 0 gives ';' while index 1 falls back to the default; an empty
  // first parameter gives the default for both.
  if (!parms.empty() && index >= 0 && parms[0].size() > std::size_t(index)) return parms[0][std::size_t(index)];
  return defSplitter;
}

std::vector<int> Config::ParseIntList(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseIntList(data, GetSplitter(parms, '*', 0));
}

std::vector<int> Config::ParseSerialIntList(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseSerialIntList(data, GetSplitter(parms, '*', 0), GetSplitter(parms, '-', 1));
}

std::vector<float> Config::ParseFloatList(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseFloatList(data, GetSplitter(parms, '*', 0));
}

// "ParseStringList-;-true" arrives as {";", "true"}: cut at ';' with exclude on. To keep the
// default '*' and still set the flag, leave the first parameter empty: "ParseStringList--true"
// arrives as {"", "true"}.
std::vector<std::string> Config::ParseStringList(std::string_view data, const ParseParms& parms) {
  bool exclude = false;
  if (parms.size() > 1) {
    // A misspelt flag throws instead of counting as false, so the mistake in the column's setting
    // shows up.
    if (!cell_detail::ParseBool(parms[1], exclude))
      throw engine::FormatError("ParseStringList: the second parameter '" + parms[1] + "' is neither true nor false");
  }
  return ConfigUtils::ParseStringList(data, GetSplitter(parms, '*', 0), exclude);
}

ParamMap Config::ParseMapVariables(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseMapVariables(data, GetSplitter(parms, ',', 0), GetSplitter(parms, '=', 1));
}

// By default "7=10,9=5" is cut into pairs at ',' and each pair at '='.
WeightTable<int> Config::ParseIntWeightTable(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseIntWeightTable(data, GetSplitter(parms, ',', 0), GetSplitter(parms, '=', 1));
}

WeightTable<std::string> Config::ParseStringWeightTable(std::string_view data, const ParseParms& parms) {
  return ConfigUtils::ParseStringWeightTable(data, GetSplitter(parms, ',', 0), GetSplitter(parms, '=', 1));
}

ABAsset Config::ParseABAsset(std::string_view data, const ParseParms& parms) {
  return ABAsset::ParseFromStr(data, GetSplitter(parms, '*', 0));
}

// The strings are what table settings refer to, so renaming one breaks the columns that use it,
// even though the code still compiles.
void Config::RegisterStandard(ParseFuncRegistry& r) {
  r.AddCellFunc("ParseIntList", &Config::ParseIntList);
  r.AddCellFunc("ParseSerialIntList", &Config::ParseSerialIntList);
  r.AddCellFunc("ParseFloatList", &Config::ParseFloatList);
  r.AddCellFunc("ParseStringList", &Config::ParseStringList);
  r.AddCellFunc("ParseMapVariables", &Config::ParseMapVariables);
  r.AddCellFunc("ParseIntWeightTable", &Config::ParseIntWeightTable);
  r.AddCellFunc("ParseStringWeightTable", &Config::ParseStringWeightTable);
  r.AddCellFunc("ParseABAsset", &Config::ParseABAsset);
}

// Replaces name but appends to parms, so use a fresh object for each setting. Since '-' always
// cuts, it can never be part of a parameter; as a separator it is available only as a default, as
// in ParseSerialIntList.
void SpecialFun::Parse(std::string_view data) {
  std::size_t dash = data.find('-');
  name.assign(data.substr(0, dash));
  while (dash != std::string_view::npos) {
    std::size_t next = data.find('-', dash + 1);
    // Takes the text between two dashes, or up to the end after the last one. In "ParseIntList-;"
    // the dash is at 12 and there is no next, so substr(13) gives ";". A trailing dash adds an
    // empty parameter.
    parms.emplace_back(data.substr(dash + 1, next == std::string_view::npos ? std::string_view::npos : next - dash - 1));
    dash = next;
  }
}

}  // namespace ostrel

namespace {
// Counts bytes, so an empty string and a character of several UTF-8 bytes are both refused.
char SeparatorOf(const std::string& s) {
  if (s.size() != 1) throw engine::ArgumentError("a separator is one character, not \"" + s + "\"");
  return s[0];
}
}  // namespace

OSTREL_SCRIPT_CLASSES(config_records) {
  using namespace ostrel;
  lua::Class<Config>("ostrel", "Config");
  lua::Class<UIConfig>("ostrel", "UIConfig").Base<Config>();
  lua::Class<AudioConfig>("ostrel", "AudioConfig").Base<Config>();
  lua::Class<WeightTable<std::string>>("ostrel", "StringWeightTable")
      .Constructor<>()
      .Property("count", &WeightTable<std::string>::count)
      .Method("GetKey", &WeightTable<std::string>::GetKey)
      .Method("GetWeight", &WeightTable<std::string>::GetWeight)
      .Method("Add", &WeightTable<std::string>::Add)
      .Method("GetRandom", &WeightTable<std::string>::GetRandom)
      // "key:weight|key:weight" with the two separators given (one character each).
      .Method("Parse",
              [](WeightTable<std::string>& t, std::string text, std::string multi, std::string kv) {
                // Both separators are checked before Parse is entered, so a bad one throws and
                // leaves the table as it was.
                t.Parse(text, SeparatorOf(multi), SeparatorOf(kv));
              })
      .Static("Parse", [](std::string text, std::string multi, std::string kv) {
        // The static form fills a new table and returns it, where the method above works on the
        // table it is called on.
        WeightTable<std::string> t;
        t.Parse(text, SeparatorOf(multi), SeparatorOf(kv));
        return t;
      });
  // Same script interface as StringWeightTable, with integer keys; keep the two in step when
  // adding a method.
  lua::Class<WeightTable<int>>("ostrel", "IntWeightTable")
      .Constructor<>()
      .Property("count", &WeightTable<int>::count)
      .Method("GetKey", &WeightTable<int>::GetKey)
      .Method("GetWeight", &WeightTable<int>::GetWeight)
      .Method("Add", &WeightTable<int>::Add)
      .Method("GetRandom", &WeightTable<int>::GetRandom)
      // "key:weight|key:weight" with the two separators given (one character each).
      .Method("Parse",
              [](WeightTable<int>& t, std::string text, std::string multi, std::string kv) {
                t.Parse(text, SeparatorOf(multi), SeparatorOf(kv));
              })
      .Static("Parse", [](std::string text, std::string multi, std::string kv) {
        WeightTable<int> t;
        t.Parse(text, SeparatorOf(multi), SeparatorOf(kv));
        return t;
      });
  // GetDatas: a table of every record by ID (the records shared, the table a copy).
  lua::Class<ConfigParser<UIConfig>>("ostrel", "UIConfigTable")
      .Method("GetData", &ConfigParser<UIConfig>::GetData)
      .Method("GetDatas", [](const ConfigParser<UIConfig>& p) { return p.GetDatas(); });
  // GetDatas is wrapped in a lambda with a const parser, so scripts get the records through the
  // read-only view.
  lua::Class<ConfigParser<AudioConfig>>("ostrel", "AudioConfigTable")
      .Method("GetData", &ConfigParser<AudioConfig>::GetData)
      .Method("GetDatas", [](const ConfigParser<AudioConfig>& p) { return p.GetDatas(); });
}
