#pragma once
// MD5 over bytes that arrive piece by piece (a download as it is written).
#include <cstddef>
#include <memory>
#include <string>

namespace ostrel {

class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  void Update(const void* data, std::size_t size);
  // Hashes a file's first `size` bytes. Throws engine::IOError.
  void UpdateFromFile(const std::string& path, std::size_t size);
  // Starts again with no bytes.
  void Reset();
  // Lower-case hex of what was given; the stream is reset after.
  std::string Finish();
  std::size_t size() const { return size_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t size_ = 0;
};

}  // namespace ostrel
