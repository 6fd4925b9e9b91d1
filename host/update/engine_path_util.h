#pragma once
// The platform-dependent data folders.
#include <string>

namespace ostrel {

class EnginePathUtil {
 public:
  // The packaged data folder.
  static std::string GenerateABPath();
  // Android: the writable data folder, "/" and the product name; iOS: the
  // same with spaces removed from the product name; elsewhere the writable
  // data folder.
  static std::string PersistentDataPath();
  // Where the packaged content is read from: "jar:file://<data>!/assets" on
  // Android, "<data>/Raw" on iOS, else the packaged data folder.
  static std::string AppContentPath();
};

}  // namespace ostrel
