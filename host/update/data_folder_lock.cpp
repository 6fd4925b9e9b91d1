/*
 * Gives one process at a time a data folder by taking a flock on a file inside it. A non-negative
 * fd_ is the only record of holding the lock, so a move hands over the descriptor and leaves -1
 * behind. The winner writes its process id into the file, and a loser reads it back for its error
 * text.
 */
#include "host/update/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace ostrel {

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    // Overwriting fd_ without this would leak the descriptor and keep the old folder locked.
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool DataFolderLock::TryAcquire(const std::string& folder) {
  if (held()) return true;
  error_.clear();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / kFileName).string();
  // A planted link must not make us lock, or truncate, someone else's file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since pread and close below may change errno.
    const int err = errno;
    if (err == EWOULDBLOCK) {
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
      while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
      error_ = "another run is updating the data folder " + folder + (pid.empty() ? "" : " (process " + pid + ")");
    } else {
      error_ = "cannot lock " + path + ": " + std::strerror(err);
    }
    ::close(fd);
    return false;
  }
  // The holder's process id, for the message another run shows.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Done only with the lock held, or a loser would wipe the holder's id. Without truncation,
  // "678\n" over "12345\n" would leave "678\n5\n".
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t w = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  fd_ = fd;
  return true;
}

void DataFolderLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ostrel
