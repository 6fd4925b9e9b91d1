// Unpacking untrusted bytes: into memory with and without a password, and into
// a folder, checking that nothing is ever written beside the output folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/log.h"
#include "host/script/zip_util.h"

namespace fs = std::filesystem;
using ostrel::ZipUtil;

namespace {
fs::path Box() {
  static const fs::path box = fs::temp_directory_path() / ("fuzz_unzip_" + std::to_string(::getpid()));
  return box;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  std::error_code ec;
  fs::remove_all(Box(), ec);
  fs::create_directories(Box() / "out");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kEmpty = 0;
  const ZipUtil::ByteView bytes(size ? data : &kEmpty, size);
  for (const char* password : {"", "pw"}) {
    ZipUtil::EntryMap map;
    ZipUtil::UnzipFile(bytes, map, password);
  }

  const fs::path out = Box() / "out";
  ZipUtil::UnzipFile(bytes, out, "pw");
  for (const auto& e : fs::directory_iterator(Box()))
    if (e.path().filename() != "out") std::abort();  // an entry escaped the output folder
  if (!fs::is_empty(out)) {
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
  }

  // The name check on the raw text: never absolute, never climbing.
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (auto safe = ZipUtil::SafeEntryPath(name)) {
    if (!safe->empty() && (*safe)[0] == '/') std::abort();
    const fs::path p(*safe);
    for (const auto& part : p)
      if (part == ".." || part == ".") std::abort();
  }
  return 0;
}
