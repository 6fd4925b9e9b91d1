#include "host/config/config_parser.h"

namespace ostrel::parser_detail {

void ThrowCellError(std::string_view name, std::string_view value, std::string_view line, int row, std::size_t col,
                    const std::exception& cause) {
  const std::string problem = engine::DescribeException(cause);
  throw TableCellError(engine::Format("convert filed '{0}' from value '{1}' failed! line: '{2}' row:{3} col: {4} \n{5}",
                                      name, value, line, row, col, problem),
                       col, std::string(name), std::string(value), problem);
}

void ThrowMissingCell(std::string_view name, std::string_view line, int row, std::size_t col, std::size_t cells) {
  throw std::out_of_range(engine::Format("convert filed '{0}' failed! the line has {1} cells, no cell at col: {2} line: '{3}' row:{4}",
                                         name, cells, col, line, row));
}

void ThrowDuplicateId(int id, int row, std::string_view line) {
  throw engine::ArgumentError(engine::Format("duplicate config id {0} at row {1}: '{2}'", id, row, line));
}

void ThrowExtraSetting(std::size_t col, std::size_t columns) {
  throw std::out_of_range(engine::Format("the settings line has a cell at col: {0} but only {1} columns are named",
                                         col, columns));
}

void LogNotFound(const std::string& typeName, int id) {
  LogSystem::Error("not find config " + typeName + " id:" + std::to_string(id));
}

}  // namespace ostrel::parser_detail
