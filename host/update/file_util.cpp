/*
 * Prunes a folder down to a set of kept paths, and finds old entries that block a new one. Delete
 * records the kept paths and their parent folders in a Pruner, whose Walk enters only folders that
 * lead to something kept and removes the others whole. Paths are matched as text, so both sides go
 * through Normal first. A failed deletion is logged and the walk goes on.
 */
#include "host/update/file_util.h"

#include <filesystem>
#include <unordered_set>

#include "host/update/update_log.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

std::string Normal(const fs::path& p) {
  std::string s = p.lexically_normal().generic_string();
  for (char& c : s)
    if (c == '\\') c = '/';
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

struct Pruner {
  std::unordered_set<std::string> keep;
  std::unordered_set<std::string> ancestors;  // folders that lead to a kept path
  bool just_print;

  void AddKept(const std::string& full) {
    keep.insert(full);
    // For "/d/a/b" this adds "/d/a" and then "/d". It stops at a folder already known, whose own
    // parents were added along with it.
    for (std::size_t at = full.rfind('/'); at != std::string::npos && at > 0; at = full.rfind('/', at - 1))
      if (!ancestors.insert(full.substr(0, at)).second) break;
  }

  void Remove(const fs::path& p, bool whole) {
    if (just_print) {
      update_log::Info(Normal(p));
      return;
    }
    std::error_code ec;
    if (whole)
      fs::remove_all(p, ec);
    else
      fs::remove(p, ec);
    if (ec) update_log::Error("delete failed: " + Normal(p) + ": " + ec.message());
  }

  void Walk(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The entries are collected first so that deleting does not disturb a running directory
    // iteration.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    for (const auto& entry : entries) {
      const std::string path = Normal(entry.path());
      std::error_code sec;
      auto status = entry.symlink_status(sec);
      if (fs::is_directory(status)) {
        // A kept folder keeps its whole content, as it is not entered.
        if (keep.contains(path)) continue;
        if (ancestors.contains(path))
          Walk(entry.path());
        else
          Remove(entry.path(), true);
      } else if (!keep.contains(path)) {
        Remove(entry.path(), false);
      }
    }
  }
};

}  // namespace

std::vector<std::string> FileUtil::InTheWay(const std::string& dir, std::string_view relPath) {
  std::vector<std::string> out;
  const fs::path root(dir);
  std::error_code ec;
  for (std::size_t slash = relPath.find('/'); slash != std::string_view::npos; slash = relPath.find('/', slash + 1)) {
    const std::string folder(relPath.substr(0, slash));
    const auto status = fs::symlink_status(root / folder, ec);
    if (!fs::exists(status)) return out;  // nothing deeper can exist
    if (!fs::is_directory(status)) {
      out.push_back(folder);
      return out;
    }
  }
  // A plain file at relPath itself is not reported, because a rename simply replaces it.
  if (fs::is_directory(fs::symlink_status(root / std::string(relPath), ec))) out.emplace_back(relPath);
  return out;
}

void FileUtil::Delete(const std::string& dir, const std::vector<std::string>& exceptFiles, bool justPrint) {
  Pruner pruner{.keep = {}, .ancestors = {}, .just_print = justPrint};
  const fs::path root(dir);
  for (const auto& f : exceptFiles) {
    fs::path p(f);
    std::string full = Normal(p.is_absolute() ? p : root / p);
    std::error_code ec;
    // A kept path that does not exist is skipped, so folders that would lead only to it are
    // removed too.
    if (fs::exists(fs::symlink_status(full, ec))) {
      pruner.AddKept(full);
    }
  }
  pruner.Walk(root);
}

}  // namespace ostrel
