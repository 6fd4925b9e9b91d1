/*
 * Turns a table's text into numbered lines and turns reading failures into problems that carry a
 * line, a cell and a message. Failures reach it in two ways: Describe takes an exception thrown
 * for one line, while CollectLogged runs a step and gathers what it logs or throws. Both recover
 * the offending name by searching the message text, so a change to the parsers' wording loses the
 * exact cell.
 */
#include "host/config/pack/table_check.h"

#include "host/core/log_system.h"

namespace ostrel::table_check {

// The views point into `text`, which must outlive them. Empty lines are kept so that numbering
// matches the file: "a\r\n\r\nb" gives "a", "", "b". A final line break adds no extra line.
std::vector<std::string_view> Lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int CellOf(std::string_view line, std::string_view name, char separator) {
  int cell = 1;
  std::size_t start = 0;
  // `<=` lets an empty last cell be compared too; the next start is then past the end, which stops
  // the loop.
  while (start <= line.size()) {
    std::size_t end = line.find(separator, start);
    if (end == std::string_view::npos) end = line.size();
    if (line.substr(start, end - start) == name) return cell;
    ++cell;
    start = end + 1;
  }
  return 1;
}

namespace {

int CellCount(std::string_view line) {
  int n = 1;
  for (char c : line) n += c == '\t';
  return n;
}

// The quoted name after `prefix` in a message, or "".
std::string NameAfter(std::string_view message, std::string_view prefix) {
  const std::size_t at = message.find(prefix);
  if (at == std::string_view::npos) return {};
  std::string_view rest = message.substr(at + prefix.size());
  const std::size_t end = rest.find_first_of(" \n'\"");
  return std::string(rest.substr(0, end));
}

}  // namespace

// "engine::FormatError: 'x' is not ..." without the type's name.
std::string WithoutType(std::string text) {
  const std::size_t colon = text.find(": ");
  // Cuts only when no space comes before the colon, so a sentence that merely starts with
  // "engine::" stays whole.
  if (colon != std::string::npos && text.compare(0, 8, "engine::") == 0 && text.find(' ') > colon) text.erase(0, colon + 2);
  return text;
}

Problem Describe(const std::exception& e, int lineNo, std::string_view line, std::string_view namesLine, bool header) {
  // Tested first because this type carries its own column, counted from 0: column 2 is reported as
  // cell 3.
  if (const auto* cell = dynamic_cast<const TableCellError*>(&e))
    return {lineNo, static_cast<int>(cell->column) + 1,
            "column \"" + cell->columnName + "\": cannot read \"" + cell->value + "\": " + WithoutType(cell->problem)};
  const std::string what = e.what();
  // The cell is looked up in the names line, since the header line that failed may be the second
  // one.
  if (header) {
    // A column name that is no field of the record, or a parse function
    // the record type does not offer.
    if (std::string name = NameAfter(what, "not find property "); !name.empty())
      return {lineNo - 1 < 1 ? 1 : lineNo, CellOf(namesLine, name), "column \"" + name + "\": no such field in the record"};
    return {lineNo, 1, what};
  }
  if (what.find("no cell at col:") != std::string::npos) {
    const std::string name = NameAfter(what, "convert filed '");
    // Points just past the row's end: a row "7\tSword" has 2 cells, so the problem sits at cell 3.
    return {lineNo, CellCount(line) + 1, "the row has " + std::to_string(CellCount(line)) + " cells; column \"" +
                                             name.substr(0, name.find('\'')) + "\" has none"};
  }
  if (what.find("duplicate config id") != std::string::npos) return {lineNo, 1, what.substr(0, what.find(" at row"))};
  return {lineNo, 1, what};
}

namespace {

// Keeps the errors the parser logs while one line is read.
class Capture : public ILogger {
 public:
  std::vector<std::string> errors;
  void Log(std::string_view) override {}
  void Log(LogLvl lv, std::string_view message) override {
    if (lv >= LogLvl::Error) errors.emplace_back(message);
  }
};

}  // namespace

void CollectLogged(const std::function<void()>& step, int lineNo, std::string_view line, Result& out) {
  auto capture = std::make_shared<Capture>();
  const std::shared_ptr<ILogger> previous = LogSystem::logger();
  LogSystem::SetLogger(capture);
  try {
    step();
  } catch (const std::exception& e) {
    // Caught here so the previous logger is put back below even when the step throws.
    capture->errors.emplace_back(e.what());
  }
  LogSystem::SetLogger(previous);
  for (auto& e : capture->errors) {
    if (e.rfind("[Error]:", 0) == 0) e.erase(0, 8);  // the facade's prefix
    if (std::string name = NameAfter(e, "not find property "); !name.empty())
      out.problems.push_back({lineNo, CellOf(line, name), "key \"" + name + "\": no such field in the record"});
    else
      out.problems.push_back({lineNo, 1, WithoutType(e)});
  }
}

}  // namespace ostrel::table_check
