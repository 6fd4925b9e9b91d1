#pragma once
// One bundle entry of an index: path relative to the bundle root, MD5 digest
// as lower-case hex, size in bytes. The path is the entry's key.
#include <cstdint>
#include <string>

namespace ostrel {

struct ABFileInfo {
  std::string file_path;
  std::string md5;
  std::int64_t size = 0;

  ABFileInfo() = default;
  ABFileInfo(std::string file, std::int64_t size) : file_path(std::move(file)), size(size) {}
  ABFileInfo(std::string file, std::string md5, std::int64_t size)
      : file_path(std::move(file)), md5(std::move(md5)), size(size) {}

  // The same bundle: equal path, digest (as exact text) and size.
  bool IsSameBundle(const ABFileInfo& other) const {
    return file_path == other.file_path && md5 == other.md5 && size == other.size;
  }
  friend bool operator==(const ABFileInfo&, const ABFileInfo&) = default;
};

}  // namespace ostrel
