#pragma once
// Pruning of the update folders.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class FileUtil {
 public:
  // Deletes everything below `dir` except the listed paths (relative to
  // `dir`, or absolute) and the folders that lead to them; with `justPrint`
  // only logs what it would delete. Symbolic links are removed, never followed.
  static void Delete(const std::string& dir, const std::vector<std::string>& exceptFiles, bool justPrint);
  // What below `dir` stops a file from being placed at `relPath` (a safe
  // relative path): a file or link where one of its folders must be, or a
  // folder where the file must be. Relative paths, outermost first. A bundle
  // that became a folder of bundles between versions (or the other way)
  // leaves such things behind.
  static std::vector<std::string> InTheWay(const std::string& dir, std::string_view relPath);
};

}  // namespace ostrel
