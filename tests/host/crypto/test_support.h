/*
 * Lets a test hand files to an external command and compare what comes back. TempDir owns the
 * folder, WriteFile and ReadFile move bytes through it, Quote makes a path fit for the command
 * line, and Shell collects the result for Trim or the hex functions to bring into comparable form.
 * Bad files and bad hex digits throw, while Shell reports trouble only through its status, which
 * the caller has to check.
 */
#pragma once
// Helpers for tests that check our output against command-line peers
// (openssl, zip, unzip): a fresh temporary folder, file helpers, hex, and a
// shell runner.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // One counter per process, atomic so that threads get different numbers; with the process id
    // it gives names such as t1234_0 and t1234_1.
    static std::atomic<int> counter{0};
    const char* root = std::getenv("OSTREL_TEST_TMP");
    fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path();
    path_ = base / ("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids are reused, so a folder left by an earlier run may have this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, perhaps while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void WriteFile(const fs::path& p, std::string_view data) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Bytes of a text and back, for short literals.
inline std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string S(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

inline std::string Hex(std::string_view b) {
  static constexpr char k[] = "0123456789abcdef";
  std::string out;
  // With a signed char, bytes from 0x80 up would be negative and index before the table.
  for (unsigned char c : b) {
    out.push_back(k[c >> 4]);
    out.push_back(k[c & 15]);
  }
  return out;
}
inline std::string Hex(const std::vector<std::uint8_t>& b) {
  return Hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

inline std::string Unhex(std::string_view h) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("bad hex");
  };
  std::string out;
  // "4a" gives 4 << 4 | 10 = 74, one byte.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(nib(h[i]) << 4 | nib(h[i + 1])));
  return out;
}
inline std::vector<std::uint8_t> UnhexBytes(std::string_view h) {
  std::string s = Unhex(h);
  return {s.begin(), s.end()};
}

struct RunResult {
  int status = -1;  // exit code, or -1 when the shell could not run
  std::string out;  // stdout
};

// Runs `cmd` with /bin/sh; stderr goes to the test's stderr.
inline RunResult Shell(const std::string& cmd) {
  RunResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  // A shell ended by a signal has no exit code, so it gives -1 as well.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string Quote(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) {
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace test_support
