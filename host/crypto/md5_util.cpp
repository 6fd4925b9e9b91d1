#include "host/crypto/md5_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/base/errors.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/md5_stream.h"
#include "host/crypto/openssl_util.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

constexpr std::string_view kMd5FilePrefix = "MD5file() fail, error:";

[[noreturn]] void Md5FileFail(const std::string& why) { throw engine::Error(std::string(kMd5FilePrefix) + why); }

// Runs a file digest so that every failure carries the fixed prefix once.
template <class F>
std::string Md5FileGuarded(F&& digest) {
  try {
    return digest();
  } catch (const engine::Error& e) {
    if (std::string_view(e.what()).starts_with(kMd5FilePrefix)) throw;
    Md5FileFail(e.what());
  } catch (const std::exception& e) {
    Md5FileFail(e.what());
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string MD5Util::MD5(std::string_view source) { return MD5(AsBytes(source)); }

std::string MD5Util::MD5(ByteView source) {
  Md5Stream md5;
  md5.Update(source.data(), source.size());
  return md5.Finish();
}

std::string MD5Util::MD5file(const fs::path& file) {
  return Md5FileGuarded([&] {
    // Read access is all hashing needs, so read-only copies hash too.
    Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) Md5FileFail("Could not open file '" + file.string() + "': " + std::strerror(errno));
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buf(kChunk);
    Md5Stream md5;
    for (;;) {
      ssize_t n = ::read(f.fd, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        Md5FileFail("Could not read file '" + file.string() + "': " + std::strerror(errno));
      }
      md5.Update(buf.data(), static_cast<std::size_t>(n));
    }
    return md5.Finish();
  });
}

std::string MD5Util::MD5file(std::istream& fs) {
  return Md5FileGuarded([&] {
    // A stream that never opened (or already failed) would otherwise hash as empty.
    if (!fs) Md5FileFail("The stream is not readable");
    std::vector<char> buf(kChunk);
    Md5Stream md5;
    while (fs) {
      fs.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      std::streamsize n = fs.gcount();
      if (n > 0) md5.Update(buf.data(), static_cast<std::size_t>(n));
    }
    if (fs.bad()) Md5FileFail("Could not read the stream");
    return md5.Finish();
  });
}

namespace {

// Copy to a temporary name beside the target, flush it to disk, then rename
// over the target: a crash never leaves a torn file under the final name.
void CopyIntoPlace(const fs::path& from, const fs::path& to, bool overwrite) {
  std::error_code ec;
  if (!overwrite && fs::exists(to, ec))
    throw engine::IOError("The file '" + to.string() + "' already exists.");
  fs::path tmp = to;
  tmp += ".moving";
  auto fail = [&](const std::string& what) {
    fs::remove(tmp, ec);
    throw engine::IOError("Could not copy '" + from.string() + "' to '" + to.string() + "': " + what);
  };
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail(std::strerror(errno));
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) fail(std::strerror(errno));
  std::vector<char> buf(kChunk);
  for (;;) {
    ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(std::strerror(errno));
      }
      done += w;
    }
  }
  if (::fsync(out.fd) != 0) fail(std::strerror(errno));
  if (::close(out.fd) != 0) {
    out.fd = -1;
    fail(std::strerror(errno));
  }
  out.fd = -1;
  if (::rename(tmp.c_str(), to.c_str()) != 0) fail(std::strerror(errno));
}

// Flushes a folder's entries; a folder that was never created (nothing was
// copied below it) is skipped.
void SyncFolder(const fs::path& folder) {
  Fd d{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) {
    if (errno == ENOENT) return;
    throw engine::IOError("Could not open '" + folder.string() + "': " + std::strerror(errno));
  }
  if (::fsync(d.fd) != 0) throw engine::IOError("Could not flush '" + folder.string() + "': " + std::strerror(errno));
}

}  // namespace

void MD5Util::MoveDirFile(const fs::path& sourcedir, const fs::path& destdir, bool overwrite) {
  MoveDirFileImpl(sourcedir, sourcedir, destdir, overwrite);
  std::error_code ec;
  fs::remove_all(sourcedir, ec);
  if (ec) throw engine::IOError("Could not delete '" + sourcedir.string() + "': " + ec.message());
  fs::create_directories(sourcedir, ec);
  if (ec) throw engine::IOError("Could not create '" + sourcedir.string() + "': " + ec.message());
}

void MD5Util::MoveDirFileImpl(const fs::path& curdir, const fs::path& sourcedir, const fs::path& destdir,
                              bool overwrite) {
  std::vector<fs::path> files, dirs;
  std::error_code ec;
  for (fs::directory_iterator it(curdir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec))
      dirs.push_back(it->path());
    else
      files.push_back(it->path());
  }
  if (ec) throw engine::IOError("Could not list '" + curdir.string() + "': " + ec.message());
  for (const auto& file : files) {
    // The place under destdir is the file's place relative to sourcedir.
    const fs::path target = destdir / file.lexically_relative(sourcedir);
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw engine::IOError("Could not create '" + target.parent_path().string() + "': " + ec.message());
    CopyIntoPlace(file, target, overwrite);
  }
  for (const auto& dir : dirs) MoveDirFileImpl(dir, sourcedir, destdir, overwrite);
  // The renames and new sub-folders are entries of this folder: make them
  // durable before the caller deletes the sources.
  const fs::path here = destdir / curdir.lexically_relative(sourcedir);
  if (!files.empty() || !dirs.empty()) SyncFolder(here);
}

}  // namespace ostrel
