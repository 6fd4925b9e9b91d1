/*
 * Gives the tests a scratch folder tied to the life of a TempDir object, plus helpers that write
 * and read whole files as raw bytes. Declare the TempDir before whatever keeps files open in it,
 * so that it is destroyed last.
 */
#pragma once
// A fresh folder per test under $OSTREL_TEST_TMP (or the system temp folder),
// removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace engine::test {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // An empty variable counts as unset.
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "io-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the path is taken from the buffer afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A missing file reads as an empty string, not as an error.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace engine::test
