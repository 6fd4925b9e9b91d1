/*
 * Wraps POSIX file calls so that written data and changed names reach the disk, with failures
 * thrown as engine::IOError. File data is synced through the file itself, while a rename or a new
 * folder is synced through the folder that holds its name. Descriptors are held in Fd, which
 * closes them on every way out, including a throw.
 */
#include "host/update/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/base/errors.h"

namespace fs = std::filesystem;

namespace ostrel::durable_file {

namespace {

// Reads errno, so it must directly follow the failing call; callers that do something in between
// set errno again first.
[[noreturn]] void Fail(const std::string& what, const fs::path& p) {
  throw engine::IOError(what + " " + p.string() + ": " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view data, const fs::path& p) {
  std::size_t done = 0;
  // write may take only part of the data: if 4 of 10 bytes go out, the next call starts at offset
  // 4 with 6 left. EINTR means nothing was written, so the same range is tried again.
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
  // The parent of a bare file name is an empty path, which open would reject; it stands for the
  // current folder.
  const fs::path p = dir.empty() ? fs::path(".") : dir;
  Fd d{::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) Fail("cannot open folder", p);
  if (::fsync(d.fd) != 0) Fail("cannot sync folder", p);
}

void SyncFile(const fs::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return;
    Fail("cannot open", file);
  }
  if (::fsync(f.fd) != 0) Fail("cannot sync", file);
}

void CreateDirectories(const fs::path& dir) {
  std::vector<fs::path> created;  // deepest first
  std::error_code ec;
  // For /d/a/b where only /d exists, this collects /d/a/b and then /d/a; the loop below creates
  // them in reverse, parents first.
  for (fs::path p = dir; !p.empty() && !fs::is_directory(p, ec); p = p.parent_path()) {
    created.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    // False without an error means the folder already exists, perhaps made by another thread
    // meanwhile, and is accepted.
    if (!fs::create_directory(*it, ec) && ec) {
      errno = ec.value();
      Fail("cannot create folder", *it);
    }
  }
  for (const fs::path& p : created) SyncDir(p.has_parent_path() ? p.parent_path() : fs::path("."));
}

void RefuseLinks(const fs::path& path, const fs::path& root) {
  // The comparison is on text alone: /d/u/x under /d gives u/x, and a path outside gives a leading
  // "..". The root itself is not checked.
  const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return;  // not inside root: nothing of ours to check
  fs::path p = root;
  for (const auto& part : rel) {
    if (part == ".") continue;
    p /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
      errno = ELOOP;
      Fail("a link stands where the data folder needs a real entry:", p);
    }
  }
}

void CreateDirectories(const fs::path& dir, const fs::path& root) {
  RefuseLinks(dir, root);
  CreateDirectories(dir);
}

void SyncParents(const fs::path& path, const fs::path& root) {
  fs::path stop = root.lexically_normal();
  // A root written as "/d/" keeps its trailing slash when normalised; dropping it lets the
  // comparison below match "/d".
  if (stop.filename().empty()) stop = stop.parent_path();
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    SyncDir(p);
    if (p.lexically_normal() == stop || p == p.parent_path()) break;
  }
}

void Replace(const fs::path& file, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  // The process id and counter keep concurrent replacements of one file apart. The temporary file
  // sits in the same folder, so the rename stays within one file system.
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (f.fd < 0) Fail("cannot create", tmp);
    try {
      WriteAll(f.fd, content, tmp);
      // Synced before the rename, or a crash could leave the final name on incomplete data.
      if (::fsync(f.fd) != 0) Fail("cannot sync", tmp);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    // unlink may overwrite errno, and Fail must report the rename's error.
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    Fail("cannot replace", file);
  }
  SyncDir(file.parent_path());
}

void Append(const fs::path& file, std::string_view text) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) Fail("cannot open", file);
  WriteAll(f.fd, text, file);
  if (::fsync(f.fd) != 0) Fail("cannot sync", file);
}

void Rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("cannot move " + from.string() + " to", to);
  SyncDir(to.parent_path());
}

}  // namespace ostrel::durable_file
