/*
 * Turns index text into checked bundle entries and writes entries back as text. ParseFile and
 * ParseText both end in ParseFrom, which drops a bad entry line, notes the first problem and reads
 * on, so callers have to look at parseError() before they rely on the entries. ABFileMap keeps the
 * entries in a vector for their order and a hash table from path to vector position for lookup.
 */
#include "host/update/ab_index_info.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "host/update/safe_path.h"
#include "host/update/update_log.h"

namespace ostrel {

// The pointer leads into the vector, so a later Add or Clear can invalidate it.
const ABFileInfo* ABFileMap::Find(std::string_view path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : &entries_[it->second];
}

bool ABFileMap::Add(ABFileInfo info) {
  // The size before the push is the position the new entry will get: 0 for the first, 1 for the
  // second. Positions stay right because entries are removed only all together, by Clear. The key
  // is a copy of the path, made before `info` is moved from.
  auto [it, inserted] = by_path_.try_emplace(info.file_path, entries_.size());
  if (!inserted) return false;
  entries_.push_back(std::move(info));
  return true;
}

void ABFileMap::Clear() {
  entries_.clear();
  by_path_.clear();
}

// This version stands until a parse reads a valid version line.
ABIndexInfo::ABIndexInfo() : res_version_("0.0.1") {}

namespace {

bool ParseSize(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be one number: "12a" stops before the "a", "-5" fails the sign test and an
  // overflow sets ec. `out` may be written even on failure.
  return ec == std::errc() && ptr == text.data() + text.size() && out >= 0;
}

}  // namespace

void ABIndexInfo::ParseFrom(const std::vector<std::string>& allLines) {
  if (is_inited_) ab_files_.Clear();
  // Set before any check, so isInited() tells that a parse was run, not that it succeeded.
  is_inited_ = true;
  parse_error_.clear();
  auto note = [this](std::string problem) {
    if (parse_error_.empty()) parse_error_ = std::move(problem);
  };
  // Empty text arrives as no lines, and a lone line feed as one empty line.
  if (allLines.empty() || (allLines.size() == 1 && allLines[0].empty())) {
    update_log::Error("==============tmp: index file is empty");
    note("empty index: no version line");
    return;
  }
  // A version line alone is an index without entries (as ToText writes one).
  std::string_view first = allLines[0];
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  auto version = Version::Parse(first);
  if (!version) {
    note("unreadable resource version \"" + std::string(first) + "\"");
    return;
  }
  res_version_ = *version;
  for (std::size_t i = 1; i < allLines.size(); ++i) {
    std::string_view line = allLines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::size_t a = line.find('|');
    // With no first bar, b takes over npos, so the next test catches zero or one bar as well as a
    // third. "a|b" gives a = 1 and b = npos and is refused.
    std::size_t b = a == std::string_view::npos ? a : line.find('|', a + 1);
    if (b == std::string_view::npos || line.find('|', b + 1) != std::string_view::npos) {
      // A line that is not three fields makes the index unusable: skipping it
      // would prune the bundle it names as no longer listed.
      note("malformed line " + std::to_string(i + 1) + ": \"" + update_log::Quote(line) + "\"");
      continue;
    }
    std::string_view path = line.substr(0, a);
    std::string_view md5 = line.substr(a + 1, b - a - 1);
    std::string_view size_text = line.substr(b + 1);
    std::int64_t size = 0;
    if (!IsSafeRelativePath(path)) {
      note("unsafe path in line " + std::to_string(i + 1) + ": \"" + std::string(path) + "\"");
      continue;
    }
    if (!IsDigestText(md5)) {
      note("bad digest in line " + std::to_string(i + 1) + ": \"" + std::string(md5) + "\"");
      continue;
    }
    if (!ParseSize(size_text, size)) {
      note("bad size in line " + std::to_string(i + 1) + ": \"" + std::string(size_text) + "\"");
      continue;
    }
    // The first entry for a path wins; the repeat is dropped and noted.
    if (!ab_files_.Add(ABFileInfo(std::string(path), std::string(md5), size)))
      note("repeated path in line " + std::to_string(i + 1) + ": \"" + std::string(path) + "\"");
  }
}

std::vector<std::string> ABIndexInfo::SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\n" leaves start equal to the size after one line, so no empty line follows. "a\n\nb" gives
  // "a", "" and "b"; keeping the middle one makes the line numbers in parseError() match the text.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

void ABIndexInfo::ParseText(std::string_view text) { ParseFrom(SplitLines(text)); }

bool ABIndexInfo::ParseFile(const std::string& path) {
  // Binary mode hands over line endings unchanged, and SplitLines deals with carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  ParseText(ss.str());
  // True means the file was read, not that its index is good: an empty file also gets here, with
  // the problem in parseError().
  return true;
}

bool ABIndexInfo::Has(const ABFileInfo& targetInfo) const {
  const ABFileInfo* found = ab_files_.Find(targetInfo.file_path);
  return found && DigestEquals(found->md5, targetInfo.md5) && found->size == targetInfo.size;
}

namespace {
// Shared by both ToText forms so that their lines agree. Nothing is escaped, so a path holding a
// bar would not read back.
void AppendEntry(std::string& out, const ABFileInfo& e) {
  out += e.file_path;
  out += '|';
  out += e.md5;
  out += '|';
  out += std::to_string(e.size);
  out += '\n';
}
}  // namespace

std::string ABIndexInfo::ToText() const {
  std::string out = res_version_.ToString();
  out += '\n';
  for (const auto& e : ab_files_) AppendEntry(out, e);
  return out;
}

// Writes the version and entries as given, without the checks and the duplicate test that parsing
// applies.
std::string ABIndexInfo::ToText(const std::string& resVersion, const std::vector<ABFileInfo>& fileInfos) {
  std::string out = resVersion;
  out += '\n';
  for (const auto& e : fileInfos) AppendEntry(out, e);
  return out;
}

}  // namespace ostrel
