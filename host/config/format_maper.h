#pragma once
// Reads template blocks for the table authors' tooling: the text between two
// occurrences of a registered marker, per marker.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class FormatMaper {
 public:
  // Registers a marker with an empty block; a registered one is not touched.
  void AddKey(const std::string& key);
  // The marker's block, or null for an unregistered marker.
  std::optional<std::string> Get(const std::string& key) const;
  // Fills the blocks from a UTF-8 file; an unfinished block at the end is
  // dropped. Throws engine::IOError when the file cannot be read.
  void ReadFormator(const std::string& filename);
  // The same over a text in memory.
  void ReadText(std::string_view text);

  const std::map<std::string, std::string>& mapper() const { return dict_; }

  // The first registered marker the line contains, or null.
  std::optional<std::string> GetKeyInLine(std::string_view line) const;
  static std::string GetStringAfterKey(std::string_view line, std::string_view key);
  static std::string GetStringBeforeKey(std::string_view line, std::string_view key);
  static bool IsHasKey(std::string_view line, std::string_view key);

 private:
  std::map<std::string, std::string> dict_;
  std::vector<std::string> order_;  // markers in registration order
};

}  // namespace ostrel
