/*
 * Works on paths as text and copies folder trees. The name and relative-path functions turn
 * backslashes into "/" and split there, so a trailing separator shows up as an empty last part
 * that they have to discount. Only the copy touches the disk.
 */
#include "host/update/path_util.h"

#include <filesystem>
#include <vector>

#include "engine/base/errors.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

std::string Slashes(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Keeps empty parts: "a//b/" gives "a", "", "b", "". Even "" gives one empty part, so callers may
// use back() unchecked.
std::vector<std::string> SplitSlash(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find('/', start);
    if (at == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::string PathUtil::TrimDirectorySeparator(std::string_view directoryPath) {
  if (!directoryPath.empty() && directoryPath.back() == '/') directoryPath.remove_suffix(1);
  return std::string(directoryPath);
}

std::string PathUtil::GetLastFolderName(std::string_view path) {
  auto parts = SplitSlash(Slashes(path));
  if (parts.size() == 1) return parts[0];
  // "a/b/" ends in an empty part, so the name is the one before it; the size check above keeps the
  // index from going below zero.
  if (parts.back().empty()) return parts[parts.size() - 2];
  return parts.back();
}

std::optional<std::string> PathUtil::GetRelativePath(std::string_view targetPath, std::string_view curPath) {
  auto target = SplitSlash(Slashes(targetPath));
  auto cur = SplitSlash(Slashes(curPath));
  std::size_t target_n = target.size() - (target.back().empty() ? 1 : 0);
  std::size_t cur_n = cur.size() - (cur.back().empty() ? 1 : 0);
  if (target_n == 0 || cur_n == 0) return std::nullopt;
  std::size_t common = 0;
  while (common < target_n && common < cur_n && target[common] == cur[common]) ++common;
  // Two absolute paths share at least the empty part before their leading "/", so "/b" seen from
  // "/a" is "../b/".
  if (common == 0) return std::nullopt;
  std::string out;
  // One "../" for each folder of `curPath` past the shared part: "a/b/c" seen from "a/d" is
  // "../b/c/", and seen from "a" it is "./b/c/".
  for (std::size_t i = common; i < cur_n; ++i) out += "../";
  if (common == cur_n) out += "./";
  for (std::size_t i = common; i < target_n; ++i) {
    out += target[i];
    out += '/';
  }
  return out;
}

namespace {
void CopyTree(const fs::path& src, const fs::path& dst, bool overwrite) {
  fs::create_directories(dst);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(src)) {
    // is_directory() follows links, so without the second test a link to a parent folder would
    // recurse without end.
    if (entry.is_directory() && !entry.is_symlink())
      CopyTree(entry.path(), dst / entry.path().filename(), overwrite);
    else if (entry.is_regular_file())
      files.push_back(entry.path());
  }
  for (const auto& f : files) {
    fs::path target = dst / f.filename();
    if (fs::exists(target) && !overwrite) continue;
    // Replaced by rename, never rewritten in place: an open bundle may have
    // the old file mapped.
    fs::path tmp = target;
    // The temporary lies beside the target, which keeps the rename inside one folder; a leftover
    // from an interrupted copy is overwritten.
    tmp += ".tmp";
    fs::copy_file(f, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, target);
  }
}
}  // namespace

void PathUtil::CopyDirectory(const std::string& sourceDir, const std::string& destDir, bool canOverwrite) {
  if (!fs::is_directory(sourceDir)) throw engine::ArgumentError("source directory is not find.");
  CopyTree(sourceDir, destDir, canOverwrite);
}

}  // namespace ostrel
