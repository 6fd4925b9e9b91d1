/*
 * Supplies the vertical parser template with its logging, throwing and bool reading, none of which
 * depends on the record type.
 */
#include "host/config/vertical_config_parser.h"

namespace ostrel::vertical_detail {

void LogError(const std::string& text) { LogSystem::Error(text); }

void ThrowShortLine(std::string_view line, std::size_t cells, int column) {
  throw std::out_of_range("vertical table line '" + std::string(line) + "' has " + std::to_string(cells) +
                          " cells and does not reach column " + std::to_string(column));
}

std::optional<bool> VerticalBool(std::string_view value) {
  if (value == "0") return false;
  if (value == "1") return true;
  bool b = true;
  // ParseBool's result says whether the text was readable and b holds the value, so "false" and an
  // unreadable cell stay distinct.
  if (cell_detail::ParseBool(value, b)) return b;
  return std::nullopt;
}

void ThrowRepeatedKey(std::string_view key, int line, int first) {
  throw engine::FormatError(engine::Format("key '{0}' is set again at row:{1} (first at row:{2})", key, line, first));
}

}  // namespace ostrel::vertical_detail
