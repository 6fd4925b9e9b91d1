#include "host/update/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/base/errors.h"

namespace fs = std::filesystem;

namespace ostrel::durable_file {

namespace {

[[noreturn]] void Fail(const std::string& what, const fs::path& p) {
  throw engine::IOError(what + " " + p.string() + ": " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view data, const fs::path& p) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", p);
    }
    done += static_cast<std::size_t>(w);
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void SyncDir(const fs::path& dir) {
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

void SyncFile(const fs::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd >= 0) ::fsync(f.fd);
}

void Replace(const fs::path& file, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (f.fd < 0) Fail("cannot create", tmp);
    try {
      WriteAll(f.fd, content, tmp);
      if (::fsync(f.fd) != 0) Fail("cannot sync", tmp);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    Fail("cannot replace", file);
  }
  SyncDir(file.parent_path());
}

void Append(const fs::path& file, std::string_view text) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (f.fd < 0) Fail("cannot open", file);
  WriteAll(f.fd, text, file);
  if (::fsync(f.fd) != 0) Fail("cannot sync", file);
}

void Rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("cannot move " + from.string() + " to", to);
  SyncDir(to.parent_path());
}

}  // namespace ostrel::durable_file
