/*
 * Stores a response body block by block, either in a string or in a file. The announced length
 * comes first and clears what an earlier response left; then blocks are appended until one is
 * refused by answering false. The file variant keeps its descriptor open across blocks, and its
 * byte counters are atomic so that progress can be read meanwhile.
 */
#include "engine/web/download_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/web/web_request.h"

namespace engine {

void DownloadHandlerBuffer::ReceiveContentLength(std::uint64_t contentLength) {
  body_.clear();
  // Trust the announced length only so far.
  constexpr std::uint64_t kMaxReserve = 64ull << 20;
  std::uint64_t reserve = contentLength < kMaxReserve ? contentLength : kMaxReserve;
  // An announced 1 GiB reserves 64 MiB, or 1 MiB when maxBytes is 1 MiB; a longer body grows by
  // appending.
  if (maxBytes > 0 && reserve > maxBytes) reserve = maxBytes;
  body_.reserve(static_cast<std::size_t>(reserve));
}

bool DownloadHandlerBuffer::ReceiveData(const std::uint8_t* data, std::size_t length) {
  // Tested before appending, so a refused block leaves body_ unchanged: with maxBytes 100 and 60
  // bytes held, 40 more fit and 41 do not.
  if (maxBytes > 0 && body_.size() + length > maxBytes) {
    set_error("the answer is larger than " + std::to_string(maxBytes) + " bytes");
    return false;
  }
  body_.append(reinterpret_cast<const char*>(data), length);
  return true;
}

DownloadHandlerFile::DownloadHandlerFile(std::filesystem::path path) : path_(std::move(path)) {}

DownloadHandlerFile::~DownloadHandlerFile() { Close(); }

bool DownloadHandlerFile::Open() {
  if (fd_ >= 0) {
    // A new response (after a retry by the client) starts the file again.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
      set_error("cannot truncate " + path_.string() + ": " + std::strerror(errno));
      return false;
    }
    written_.store(0, std::memory_order_relaxed);
    written_back_ = 0;
    return true;
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    set_error("cannot open " + path_.string() + ": " + std::strerror(errno));
    return false;
  }
  opened_once_ = true;
  written_.store(0, std::memory_order_relaxed);
  written_back_ = 0;
  return true;
}

void DownloadHandlerFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void DownloadHandlerFile::ReceiveContentLength(std::uint64_t contentLength) {
  expected_.store(contentLength, std::memory_order_relaxed);
  Open();
}

bool DownloadHandlerFile::ReceiveData(const std::uint8_t* data, std::size_t length) {
  if (fd_ < 0 && !Open()) return false;
  std::size_t done = 0;
  while (done < length) {
    ssize_t w = ::write(fd_, data + done, length - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      set_error("cannot write " + path_.string() + ": " + std::strerror(errno));
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  const std::uint64_t written = written_.fetch_add(length, std::memory_order_relaxed) + length;
  // With writeBackBytes 1000 and blocks of 600, nothing starts at 600; at 1200 the range 0 to 1200
  // is handed over and 1200 becomes the new base. The call starts the writing without making the
  // data durable.
  if (writeBackBytes > 0 && written - written_back_ >= writeBackBytes) {
    ::sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written - written_back_),
                      SYNC_FILE_RANGE_WRITE);
    written_back_ = written;
  }
  return true;
}

void DownloadHandlerFile::CompleteContent() {
  // The client records the result before this call; a handler without a request counts as
  // successful.
  const bool failed = request() && request()->result() != WebRequest::Result::Success;
  // Opening again would truncate a file already written and closed, hence the opened_once_ test.
  if (!failed && fd_ < 0 && !opened_once_) Open();
  Close();
  if (failed && removeFileOnAbort) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

float DownloadHandlerFile::GetProgress() const {
  std::uint64_t total = expected_.load(std::memory_order_relaxed);
  if (total == 0) return -1.0f;
  double p = static_cast<double>(written_.load(std::memory_order_relaxed)) / static_cast<double>(total);
  return static_cast<float>(p > 1.0 ? 1.0 : p);
}

}  // namespace engine
