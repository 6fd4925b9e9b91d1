#pragma once
// Writes content-server trees and packaged folders for tests and benchmarks:
// bundles of given sizes with deterministic bytes, their "files.txt", and the
// version service's answer file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/crypto/md5_util.h"
#include "host/update/ab_file_info.h"
#include "host/update/ab_index_info.h"

namespace ostrel::testing {

struct TreeBundle {
  std::string path;
  std::size_t size = 0;
  std::uint64_t seed = 1;  // different seeds give different bytes
};

// Deterministic bytes for a bundle.
inline std::string BundleBytes(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  std::size_t i = 0;
  while (i < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int b = 0; b < 8 && i < size; ++b, ++i) out[i] = static_cast<char>((x >> (8 * b)) & 0xff);
  }
  return out;
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline ABFileInfo EntryOf(const TreeBundle& bundle) {
  const std::string bytes = BundleBytes(bundle.size, bundle.seed);
  return ABFileInfo(bundle.path, MD5Util::MD5(bytes), static_cast<std::int64_t>(bundle.size));
}

// Writes the bundles under `dir` and `dir`/"files.txt"; returns the entries.
inline std::vector<ABFileInfo> WriteBundleFolder(const std::filesystem::path& dir, const std::string& resVersion,
                                                 const std::vector<TreeBundle>& bundles) {
  std::vector<ABFileInfo> entries;
  for (const auto& b : bundles) {
    const std::string bytes = BundleBytes(b.size, b.seed);
    WriteBytes(dir / b.path, bytes);
    entries.emplace_back(b.path, MD5Util::MD5(bytes), static_cast<std::int64_t>(b.size));
  }
  WriteBytes(dir / "files.txt", ABIndexInfo::ToText(resVersion, entries));
  return entries;
}

// The tree of one resource version on a content server:
// root/<platform>/<resVersion>/<path> and its "files.txt".
inline std::vector<ABFileInfo> WriteServerVersion(const std::filesystem::path& root, const std::string& resVersion,
                                                  const std::vector<TreeBundle>& bundles,
                                                  const std::string& platform = "android") {
  return WriteBundleFolder(root / platform / resVersion, resVersion, bundles);
}

// The version service's answer: "<app> <res> <baseUrl>".
inline void WriteVersionAnswer(const std::filesystem::path& file, const std::string& appVersion,
                               const std::string& resVersion, const std::string& baseUrl) {
  WriteBytes(file, appVersion + " " + resVersion + " " + baseUrl + "\n");
}

}  // namespace ostrel::testing
