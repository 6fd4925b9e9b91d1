#pragma once
// Folder rules and small path utilities of the content update.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class PathUtil {
 public:
  // The platform name in folder names and server paths.
  static std::string GetCurPlatformName() { return "android"; }
  // Drops one trailing directory separator.
  static std::string TrimDirectorySeparator(std::string_view directoryPath);
  // The last folder name; a trailing "/" does not count. Backslashes count as "/".
  static std::string GetLastFolderName(std::string_view path);
  // `targetPath` relative to the folder `curPath`, ending with "/"; nullopt
  // when either is empty or they share no leading part.
  static std::optional<std::string> GetRelativePath(std::string_view targetPath, std::string_view curPath);
  // Copies a folder tree. An existing file is replaced (by rename) only with
  // `canOverwrite`, otherwise left as it is. Throws engine::ArgumentError
  // "source directory is not find." when `sourceDir` does not exist.
  static void CopyDirectory(const std::string& sourceDir, const std::string& destDir, bool canOverwrite);
};

}  // namespace ostrel
