#pragma once
// The base of every horizontal table's record: `ID` is the row key. The
// standard parse functions a column may name ("ParseFunc=ParseIntList-;")
// take the cell and the setting's parameters; the first parameter holds the
// separators by position (character 0 the first, character 1 the second),
// and a missing or short one gives the defaults.
#include <string>
#include <string_view>
#include <vector>

#include "engine/reflect/reflect.h"
#include "host/config/config_utils.h"
#include "host/config/parse_func_registry.h"
#include "host/config/weight_table.h"
#include "host/resource/ab_asset.h"

namespace ostrel {

struct Config {
  int ID = 0;

  virtual ~Config() = default;

  static std::vector<int> ParseIntList(std::string_view data, const ParseParms& parms);
  static std::vector<int> ParseSerialIntList(std::string_view data, const ParseParms& parms);
  static std::vector<float> ParseFloatList(std::string_view data, const ParseParms& parms);
  // A second parameter "true"/"false" (any case) drops or keeps empty items.
  static std::vector<std::string> ParseStringList(std::string_view data, const ParseParms& parms);
  static ParamMap ParseMapVariables(std::string_view data, const ParseParms& parms);
  static WeightTable<int> ParseIntWeightTable(std::string_view data, const ParseParms& parms);
  static WeightTable<std::string> ParseStringWeightTable(std::string_view data, const ParseParms& parms);
  // "bundle*asset" (separator `*`); fewer than two pieces log and give an empty address.
  static ABAsset ParseABAsset(std::string_view data, const ParseParms& parms);

 protected:
  // parms[0][index] when there is such a character, else defSplitter.
  static char GetSplitter(const ParseParms& parms, char defSplitter, int index);

  friend class ParseFuncRegistry;
  static void RegisterStandard(ParseFuncRegistry& registry);
};
BOOST_DESCRIBE_STRUCT(Config, (), (ID))

// A "ParseFunc" value: the function name and its parameters, cut at "-".
struct SpecialFun {
  std::string name;
  std::vector<std::string> parms;

  // Fills `name` and appends the parameters.
  void Parse(std::string_view data);
};

}  // namespace ostrel
