#pragma once
// MD5 of texts, byte strings, files and streams as 32 lowercase hex digits
// (the form the bundle index stores), and the tree move that ends a content
// update.
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

class MD5Util {
 public:
  MD5Util() = delete;

  // MD5 of the UTF-8 bytes held in `source`.
  static std::string MD5(std::string_view source);
  static std::string MD5(ByteView source);

  // MD5 of the whole file, opened read-only. Any failure raises engine::Error
  // with the message "MD5file() fail, error:" followed by the cause.
  static std::string MD5file(const std::filesystem::path& file);
  // MD5 of what the stream holds from its current position to its end; the
  // stream is left open. Failures are raised as for the path form.
  static std::string MD5file(std::istream& fs);

  // Copies the tree under `sourcedir` into `destdir` (each file written under a
  // temporary name and renamed into place), then empties `sourcedir`. A file
  // that cannot be copied, or an existing destination with `overwrite` false,
  // raises engine::IOError before anything of `sourcedir` is deleted.
  static void MoveDirFile(const std::filesystem::path& sourcedir, const std::filesystem::path& destdir,
                          bool overwrite);

 private:
  static void MoveDirFileImpl(const std::filesystem::path& curdir, const std::filesystem::path& sourcedir,
                              const std::filesystem::path& destdir, bool overwrite);
};

}  // namespace ostrel
