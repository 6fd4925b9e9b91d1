/*
 * Holds the non-template helpers of the vertical table loader: error logging, the short-line
 * exception and the lenient reading of bools.
 */
#include "host/config/vertical_config_parser.h"

namespace ostrel::vertical_detail {

void LogError(const std::string& text) { LogSystem::Error(text); }

void ThrowShortLine(std::string_view line, std::size_t cells, int column) {
  throw std::out_of_range("vertical table line '" + std::string(line) + "' has " + std::to_string(cells) +
                          " cells and does not reach column " + std::to_string(column));
}

bool VerticalBool(std::string_view value) {
  if (value == "0") return false;
  bool b = true;
  // Text that ParseBool rejects is no error: it falls through to true.
  if (cell_detail::ParseBool(value, b)) return b;
  return true;
}

}  // namespace ostrel::vertical_detail
