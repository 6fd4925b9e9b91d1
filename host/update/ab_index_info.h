#pragma once
// A bundle index: a resource version and the bundle entries, in the order they
// were first read. Text form: the version on line 1, then "path|md5|size" per
// line, every line ended by a line feed.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/update/ab_file_info.h"
#include "host/update/version.h"

namespace ostrel {

// Entries by path, iterated in insertion order.
class ABFileMap {
 public:
  using const_iterator = std::vector<ABFileInfo>::const_iterator;

  const ABFileInfo* Find(std::string_view path) const;
  bool Contains(std::string_view path) const { return Find(path) != nullptr; }
  // False (and nothing changes) when the path is present already.
  bool Add(ABFileInfo info);
  void Clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<ABFileInfo> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> by_path_;
};

class ABIndexInfo {
 public:
  ABIndexInfo();

  // Reads index text given as lines. An entry whose path is not a safe
  // relative path, whose digest is not 32 hex digits, whose size is not a
  // non-negative integer or whose path repeats an earlier one is left out and
  // noted in parseError(); so is an unreadable or missing version line,
  // which also leaves the index empty. A version line alone is an index
  // with no entries.
  void ParseFrom(const std::vector<std::string>& allLines);
  // Splits at line feeds (as reading a file line by line would) and parses.
  void ParseText(std::string_view text);
  // Reads a file; false (index untouched) when it cannot be read.
  bool ParseFile(const std::string& path);

  // Holds an entry that is the same bundle as `targetInfo`.
  bool Has(const ABFileInfo& targetInfo) const;

  const ABFileMap& abFiles() const { return ab_files_; }
  const Version& resVersion() const { return res_version_; }
  bool isInited() const { return is_inited_; }
  // Empty when the last parse met nothing unreadable; else the first problem.
  const std::string& parseError() const { return parse_error_; }

  // The index as text, in entry order.
  std::string ToText() const;
  static std::string ToText(const std::string& resVersion, const std::vector<ABFileInfo>& fileInfos);

  // Lines as a file read line by line gives them: no extra empty line after
  // the final line feed; a carriage return before a line feed is dropped.
  static std::vector<std::string> SplitLines(std::string_view text);

 private:
  ABFileMap ab_files_;
  Version res_version_;
  bool is_inited_ = false;
  std::string parse_error_;
};

}  // namespace ostrel
