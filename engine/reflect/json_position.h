#pragma once
// Error messages about a JSON document as "LINE:COLUMN: problem", the form
// editors jump to. The readers report where a value sits as a path ("field
// 'objects[0].components[2].type': ..."); the position is found again in the
// document's text only when an error is reported.
#include <string>
#include <string_view>

namespace engine {

// 1-based line and column (in characters) of a byte offset of `text`.
struct TextPosition {
  int line = 1;
  int column = 1;
};
TextPosition PositionOf(std::string_view text, std::size_t offset);

// For a message of the JSON readers ("field 'PATH': problem", "invalid JSON
// at offset N: reason", or "problem" about the whole document) answers
// "LINE:COLUMN: problem" (the path stays when the problem needs it: an
// unknown key points at the key itself). Empty when the place is not in
// `text`.
std::string JsonMessageAt(std::string_view text, std::string_view message);

// "SOURCE: MESSAGE" as "SOURCE:LINE:COLUMN: problem" when `error` is such a
// message about `source` and its place is found in `text`; else unchanged.
std::string WithJsonPosition(std::string_view source, std::string_view text, std::string_view error);

}  // namespace engine
