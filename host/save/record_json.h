#pragma once
// Reading saved records over their current values, field by field: a field
// whose JSON has the wrong kind keeps its value and is reported, the others
// are still read (fields the JSON does not name keep their values, unknown
// names are ignored). Nested described records are read the same way.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"
#include "engine/reflect/reflect.h"

namespace ostrel {

// One field that did not fit: its path ("gold", "a.b") and the reader's message.
struct RecordProblem {
  std::string field;
  std::string message;
};

namespace record_detail {

template <class T>
void ReadOver(const boost::json::value& json, T& out, const engine::JsonPath& at, std::vector<RecordProblem>& problems) {
  if constexpr (engine::IsDescribed<T> && !engine::json_detail::HasTraits<T>) {
    if (!json.is_object()) {
      problems.push_back({at.ToString(), std::string("expected object, got ") + engine::json_detail::KindName(json)});
      return;
    }
    const auto& o = json.get_object();
    engine::ForEachFieldDescriptor<T>([&](auto d) {
      if (const auto* field = o.if_contains(d.name)) ReadOver(*field, out.*d.pointer, at.Field(d.name), problems);
    });
  } else {
    // Read into a copy so a value that fails half-way leaves the field as it was.
    T value = out;
    try {
      engine::json_detail::Read(json, value, at);
    } catch (const engine::FormatError& e) {
      problems.push_back({at.ToString(), e.what()});
      return;
    }
    out = std::move(value);
  }
}

}  // namespace record_detail

// Reads `json` over `out`; answers the fields that did not fit (empty when all did).
template <class T>
std::vector<RecordProblem> ReadRecordOver(const boost::json::value& json, T& out) {
  std::vector<RecordProblem> problems;
  record_detail::ReadOver(json, out, engine::JsonPath{}, problems);
  return problems;
}

// The field paths of `problems`, joined by ", ".
std::string ProblemFields(const std::vector<RecordProblem>& problems);

}  // namespace ostrel
