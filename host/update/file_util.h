#pragma once
// Pruning of the update folders.
#include <string>
#include <vector>

namespace ostrel {

class FileUtil {
 public:
  // Deletes everything below `dir` except the listed paths (relative to
  // `dir`, or absolute) and the folders that lead to them; with `justPrint`
  // only logs what it would delete. Symbolic links are removed, never followed.
  static void Delete(const std::string& dir, const std::vector<std::string>& exceptFiles, bool justPrint);
};

}  // namespace ostrel
