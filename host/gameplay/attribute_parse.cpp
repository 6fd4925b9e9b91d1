/*
 * Turns table cells into attributes and value modifiers, and registers the parsers by name. The
 * cell supplies the number, while the parameters choose order, rounding or modifier type.
 */
#include "host/gameplay/attribute_parse.h"

#include "host/config/cell_convert.h"

namespace ostrel {

namespace {

// A missing or blank parameter gives `fallback`; other text goes to ConvertCell.
template <class E>
E Parm(const ParseParms& parms, std::size_t i, E fallback) {
  if (parms.size() <= i || TrimCell(parms[i]).empty()) return fallback;
  E e{};
  ConvertCell(parms[i], e);
  return e;
}

// A blank cell counts as zero and never reaches ConvertCell.
template <class T>
T Number(std::string_view data) {
  T v{};
  if (!TrimCell(data).empty()) ConvertCell(data, v);
  return v;
}

}  // namespace

IntAttribute ParseIntAttribute(std::string_view data, const ParseParms& parms) {
  return IntAttribute(Number<std::int32_t>(data), Parm(parms, 0, EnumModifySequence::ADD_FIRST));
}

FloatAttribute ParseFloatAttribute(std::string_view data, const ParseParms& parms) {
  FloatAttribute a(Number<float>(data), Parm(parms, 0, EnumModifySequence::ADD_FIRST));
  a.set_floatToIntType(Parm(parms, 1, EnumFloatToIntType::FLOOR));
  return a;
}

ValueModifier ParseValueModifier(std::string_view data, const ParseParms& parms) {
  // Without a type parameter the cell text itself is handed to ValueModifier to interpret, and a
  // blank cell becomes an addition of 0.
  if (parms.empty() || TrimCell(parms[0]).empty()) {
    return TrimCell(data).empty() ? ValueModifier(EnumModifyType::ADD, 0) : ValueModifier(data);
  }
  return ValueModifier(Parm(parms, 0, EnumModifyType::ADD), Number<float>(data));
}

void RegisterAttributeParseFuncs(ParseFuncRegistry& registry) {
  registry.AddCellFunc<IntAttribute>("ParseIntAttribute", &ParseIntAttribute);
  registry.AddCellFunc<FloatAttribute>("ParseFloatAttribute", &ParseFloatAttribute);
  registry.AddCellFunc<ValueModifier>("ParseValueModifier", &ParseValueModifier);
}

}  // namespace ostrel
