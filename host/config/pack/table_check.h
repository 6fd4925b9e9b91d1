#pragma once
// Checks a table's text against its record type the way the game will read
// it, line by line, so one bad row does not hide the next. Each problem
// names the line of the file and the cell (both from 1).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config_parser.h"
#include "host/config/vertical_config_parser.h"

namespace ostrel::table_check {

struct Problem {
  int line = 1;
  int column = 1;
  std::string text;
};

struct Result {
  std::vector<Problem> problems;
  // Tables this one names, with the check they take ("text" for the text
  // tables of a language list).
  std::vector<std::pair<std::string, std::string>> named;
};

// The physical lines of a table text (a byte-order mark dropped; LF, CR or CRLF).
std::vector<std::string_view> Lines(std::string_view text);

// The cell of `line` (from 1) holding `name`, or 1.
int CellOf(std::string_view line, std::string_view name, char separator = '\t');

// A problem thrown while reading a header or data line, as a message.
Problem Describe(const std::exception& e, int lineNo, std::string_view line, std::string_view namesLine, bool header);

// Runs a horizontal parser over the text, one physical line at a time.
template <class T>
std::shared_ptr<ConfigParser<T>> Horizontal(std::string_view text, Result& out) {
  auto parser = std::make_shared<ConfigParser<T>>();
  int counted = 0;  // lines that are not comments
  int lineNo = 0;
  std::string_view names;
  for (std::string_view line : Lines(text)) {
    ++lineNo;
    const bool comment = !line.empty() && line[0] == '#';
    const bool header = !comment && counted < 2;
    if (!comment && counted == 0) names = line;
    if (!comment) ++counted;
    try {
      parser->HandleLine(line);
    } catch (const std::exception& e) {
      out.problems.push_back(Describe(e, lineNo, line, names, header));
      if (header) return parser;  // without its columns nothing below reads
    }
  }
  try {
    parser->OnReadComplete();
  } catch (const std::exception& e) {
    out.problems.push_back({lineNo < 1 ? 1 : lineNo, 1, e.what()});
  }
  return parser;
}

// Runs a vertical parser; its errors are logged, not thrown, so they are
// caught from the log per line.
void CollectLogged(const std::function<void()>& step, int lineNo, std::string_view line, Result& out);

template <class T>
void Vertical(std::shared_ptr<T> record, int ignoreLines, int keyColumn, int funcColumn, int dataColumn,
              std::string_view text, Result& out) {
  VerticalConfigParser<T> parser(std::move(record), ignoreLines, '\t');
  parser.SetColumn(keyColumn, funcColumn, dataColumn);
  int lineNo = 0;
  for (std::string_view line : Lines(text)) {
    ++lineNo;
    CollectLogged([&] { parser.HandleLine(line); }, lineNo, line, out);
  }
}

using Check = std::function<void(std::string_view text, Result& out)>;

}  // namespace ostrel::table_check

namespace ostrel {

// The check of the table named `table` (its file's name without ".txt");
// a name starting with "*" is a check other tables name ("*text").
void RegisterTableCheck(const std::string& table, table_check::Check check);

}  // namespace ostrel
