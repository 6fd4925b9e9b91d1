#pragma once
// Table cell functions for attributes and modifiers, callable from a
// column's settings cell:
//   "&ParseFunc=ParseIntAttribute"                 "10" is the base value
//   "&ParseFunc=ParseIntAttribute-PERCENT_FIRST"   with the order
//   "&ParseFunc=ParseFloatAttribute-PERCENT_FIRST-ROUND"
//   "&ParseFunc=ParseValueModifier"                "25%", "7"
//   "&ParseFunc=ParseValueModifier-SET"            the kind, the cell its value
// An empty cell is a base of 0 (a modifier adding 0).
#include <string_view>

#include "host/config/parse_func_registry.h"
#include "host/gameplay/attribute.h"
#include "host/gameplay/value_modifier.h"

namespace ostrel {

IntAttribute ParseIntAttribute(std::string_view data, const ParseParms& parms);
FloatAttribute ParseFloatAttribute(std::string_view data, const ParseParms& parms);
ValueModifier ParseValueModifier(std::string_view data, const ParseParms& parms);

// Adds the three to a registry; the shared registry has them whenever the
// attributes are linked in.
void RegisterAttributeParseFuncs(ParseFuncRegistry& registry);

}  // namespace ostrel
