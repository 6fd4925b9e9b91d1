/*
 * Collects the text between two occurrences of a marker into a map entry for that marker. AddKey
 * has to come first, since only registered markers open a block. ReadFormator decodes a file and
 * passes it to ReadText, which walks the lines in two states: looking for an opening marker, or
 * filling the block of the current one.
 */
#include "host/config/format_maper.h"

#include <fstream>
#include <sstream>

#include "engine/base/errors.h"
#include "host/config/file_line_reader.h"

namespace ostrel {

void FormatMaper::AddKey(const std::string& key) {
  if (dict_.emplace(key, std::string()).second) order_.push_back(key);
}

std::optional<std::string> FormatMaper::Get(const std::string& key) const {
  auto it = dict_.find(key);
  if (it == dict_.end()) return std::nullopt;
  return it->second;
}

void FormatMaper::ReadFormator(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) throw engine::IOError("could not open template file '" + filename + "'");
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string bytes = std::move(ss).str();
  std::string buffer;
  ReadText(DecodeText(bytes, TextEncoding::UTF8, buffer));
}

void FormatMaper::ReadText(std::string_view text) {
  std::string buffer;
  std::optional<std::string> current;
  ForEachLine(text, [&](std::string_view line) {
    if (!current) {
      current = GetKeyInLine(line);
      if (!current) return;
      // Goes on with the text behind the opening marker, so a block may close on the same line:
      // with marker #A, "#A x #A" gives " x ".
      line = line.substr(line.find(*current) + current->size());
    }
    std::size_t at = line.find(*current);
    if (at != std::string_view::npos) {
      buffer.append(line.substr(0, at));
      // A later block of the same marker replaces the earlier one. Text behind the closing marker
      // is ignored.
      dict_[*current] = std::move(buffer);
      buffer.clear();
      current.reset();
      return;
    }
    // Other markers inside an open block are kept as plain text.
    buffer.append(line).push_back('\n');
  });
}

std::optional<std::string> FormatMaper::GetKeyInLine(std::string_view line) const {
  // Registration order decides, not the position in the line, so register a marker before any
  // shorter one it contains.
  for (const auto& key : order_)
    if (line.find(key) != std::string_view::npos) return key;
  return std::nullopt;
}

std::string FormatMaper::GetStringAfterKey(std::string_view line, std::string_view key) {
  std::size_t at = line.find(key);
  return at == std::string_view::npos ? std::string() : std::string(line.substr(at + key.size()));
}

std::string FormatMaper::GetStringBeforeKey(std::string_view line, std::string_view key) {
  std::size_t at = line.find(key);
  return at == std::string_view::npos ? std::string(line) : std::string(line.substr(0, at));
}

bool FormatMaper::IsHasKey(std::string_view line, std::string_view key) { return line.find(key) != std::string_view::npos; }

}  // namespace ostrel
