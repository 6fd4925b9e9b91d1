/*
 * Turns the failures ConfigParser meets into exceptions whose messages carry the position. Being
 * plain functions, they serve every record type with one copy; only the ID test and the lookup log
 * return to their caller.
 */
#include "host/config/config_parser.h"

#include <charconv>

namespace ostrel::parser_detail {

// Rows arrive as the parser's line index plus 1, and that index skips comments and blank lines:
// the first data row is row 3, wherever it stands in the text.
void ThrowCellError(std::string_view name, std::string_view value, std::string_view line, int row, std::size_t col,
                    const std::exception& cause) {
  const std::string problem = engine::DescribeException(cause);
  // Name and value are copied into strings because the views point into the table text, which the
  // exception may outlive.
  throw TableCellError(engine::Format("convert filed '{0}' from value '{1}' failed! line: '{2}' row:{3} col: {4} \n{5}",
                                      name, value, line, row, col, problem),
                       col, std::string(name), std::string(value), problem);
}

// The parser passes the same number for col and cells: a row cut into 3 cells lacks the one at col
// 3.
void ThrowMissingCell(std::string_view name, std::string_view line, int row, std::size_t col, std::size_t cells) {
  throw std::out_of_range(engine::Format("convert filed '{0}' failed! the line has {1} cells, no cell at col: {2} line: '{3}' row:{4}",
                                         name, cells, col, line, row));
}

void ThrowDuplicateId(int id, int row, std::string_view line) {
  throw engine::ArgumentError(engine::Format("duplicate config id {0} at row {1}: '{2}'", id, row, line));
}

// Even an empty extra cell ends here, unlike in data rows, where trailing separators pass as
// padding.
void ThrowExtraSetting(std::size_t col, std::size_t columns) {
  throw std::out_of_range(engine::Format("the settings line has a cell at col: {0} but only {1} columns are named",
                                         col, columns));
}

void ThrowExtraCell(std::string_view line, int row, std::size_t col, std::size_t columns) {
  throw engine::FormatError(engine::Format("the line has a cell at col: {0} but only {1} columns are named, line: '{2}' row:{3}",
                                           col, columns, line, row));
}

void ThrowRepeatedColumn(std::string_view name, std::size_t first, std::size_t col) {
  throw engine::FormatError(engine::Format("column name '{0}' repeated at col: {1} (first at col: {2})", name, col, first));
}

void ThrowSettingsAsData(std::string_view cell, std::size_t col) {
  throw engine::FormatError(engine::Format("the column settings line holds the ID '{0}' at col: {1}: a data row, "
                                           "is the settings line missing?", cell, col));
}

void ThrowNoNames() {
  throw engine::FormatError("the table is empty: no column names line");
}

bool LooksLikeId(std::string_view cell) {
  int v = 0;
  auto [p, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  // The whole cell must be consumed: "12" and "-5" count as IDs, while "12a", "+5", " 12" and a
  // number too large for int do not.
  return !cell.empty() && ec == std::errc() && p == cell.data() + cell.size();
}

void LogNotFound(const std::string& typeName, int id) {
  LogSystem::Error("not find config " + typeName + " id:" + std::to_string(id));
}

}  // namespace ostrel::parser_detail
