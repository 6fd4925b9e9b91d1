/*
 * Appends a response body to a file, taking the file's size at construction as the resume offset.
 * The constructor puts that offset in the request; ReceiveContentLength then checks the answer
 * against it and continues, empties the file or refuses the body. ReceiveData passes each chunk
 * through the guard, the file, the hash and the counters, in that order. The sizes are atomics, so
 * progress can be read while data arrives.
 */
#include "host/update/download_handler_file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/runtime/delivery.h"
#include "host/update/update_log.h"

namespace ostrel {

DownloadHandlerFileRange::DownloadHandlerFileRange(std::string path, engine::WebRequest& request)
    : engine::DownloadHandlerScript(kBufferSize), path_(std::move(path)), request_(&request) {
  // O_APPEND puts each write at the current end, so after a restart truncates the file, writing
  // begins at byte 0 without a seek.
  file_stream_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  std::int64_t size = 0;
  struct stat st {};
  if (file_stream_ >= 0 && ::fstat(file_stream_, &st) == 0) size = st.st_size;
  if (file_stream_ < 0) set_error("cannot open " + path_ + ": " + std::strerror(errno));
  local_file_size_ = size;
  cur_file_size_ = size;
  written_back_ = size;
  // Offsets count from zero: a file of 1000 bytes asks for "bytes=1000-", its first missing byte.
  // An empty file asks for everything.
  request.SetRequestHeader("Range", "bytes=" + std::to_string(size) + "-");
}

DownloadHandlerFileRange::~DownloadHandlerFileRange() { Clean(); }

double DownloadHandlerFileRange::Now() {
  using namespace std::chrono;
  // Seconds since the first call, on a steady clock, so a change of the system time cannot distort
  // the speed.
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

void DownloadHandlerFileRange::ReceiveContentLength(std::uint64_t contentLength) {
  std::int64_t length = static_cast<std::int64_t>(contentLength);
  const std::string header = request_->GetResponseHeader("Content-Length");
  if (!header.empty()) {
    std::int64_t parsed = 0;
    auto [ptr, ec] = std::from_chars(header.data(), header.data() + header.size(), parsed);
    // The header wins only if all of it is a number. "12a" parses as 12 but stops before the end,
    // so the length passed in is kept.
    if (ec == std::errc() && ptr == header.data() + header.size())
      length = parsed;
    else
      update_log::Error("获取文件长度失败,contentLengthStr:" + update_log::Quote(header) + "," +
                        (ec == std::errc::result_out_of_range ? "value was too large" : "input string was not in a correct format"));
  }
  const long code = request_->responseCode();
  refuse_all_ = false;
  // With nothing on disk a 200 needs no restart, as the whole body belongs at byte 0 anyway.
  if (code == 200 && local_file_size_ > 0 && file_stream_ >= 0) {
    // The server sent the whole file: start it again instead of appending.
    if (::ftruncate(file_stream_, 0) == 0) {
      update_log::Warn("==============tmp: range not honoured, restart " + path_);
      local_file_size_ = 0;
      cur_file_size_ = 0;
      written_back_ = 0;
      restarted_ = true;
      // The digest already covers the discarded part, and would otherwise count those bytes ahead
      // of the new ones.
      if (hash_) hash_->Reset();
    } else {
      set_error("cannot restart " + path_ + ": " + std::strerror(errno));
      // Letting the body through would append a whole file behind the old part.
      refuse_all_ = true;
    }
  } else if (code == 206) {
    // "bytes START-END/TOTAL" must start where the file ends.
    const std::string range = request_->GetResponseHeader("Content-Range");
    // No file size equals -1, so a missing or unreadable header is refused too. "bytes
    // 1000-4999/5000" gives 1000, which fits only a file of 1000 bytes.
    std::int64_t start = -1;
    if (auto sp = range.find(' '); sp != std::string::npos) {
      auto dash = range.find('-', sp);
      if (dash != std::string::npos) std::from_chars(range.data() + sp + 1, range.data() + dash, start);
    }
    if (start != local_file_size_) {
      set_error("range answer does not continue the file: \"" + range + "\"");
      refuse_all_ = true;
    }
  }
  // The length covers this response alone: 1000 bytes on disk and 4000 to come make 5000. After a
  // restart the first term is 0.
  total_file_size_ = local_file_size_ + length;
  last_time_ = Now();
  if (guard_) guard_->Restart(last_time_);
  last_data_size_ = static_cast<double>(cur_file_size_.load());
  if (!StartDownloadEvent.empty()) {
    std::weak_ptr<engine::DownloadHandler> weak = request_->sharedDownloadHandler();
    engine::PostToMainThread([weak] {
      if (auto self = weak.lock()) static_cast<DownloadHandlerFileRange&>(*self).StartDownloadEvent.Invoke();
    });
  }
}

bool DownloadHandlerFileRange::ReceiveData(const std::uint8_t* data, std::size_t length) {
  if (data == nullptr || length == 0 || refuse_all_) return false;
  // An error page must not end up in the partial file.
  if (request_->responseCode() >= 400) return false;
  if (file_stream_ < 0) return false;
  if (guard_) {
    std::string why;
    // The guard judges the size the file would have with this chunk, before any of it is written,
    // so a refused chunk leaves the file as it was.
    if (!guard_->Accept(cur_file_size_.load() + static_cast<std::int64_t>(length), length, Now(), why)) {
      set_error(why);
      return false;
    }
  }
  std::size_t done = 0;
  while (done < length) {
    // A write may take only part of the chunk, so the loop goes on from what was accepted.
    ssize_t w = ::write(file_stream_, data + done, length - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      set_error("cannot write " + path_ + ": " + std::strerror(errno));
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  if (hash_) hash_->Push(data, length);
  const std::int64_t cur = cur_file_size_ += static_cast<std::int64_t>(length);
  // This only starts the write-out and does not wait, so it is no replacement for a sync. It
  // spreads the disk work over the transfer.
  if (writeBackBytes > 0 && cur - written_back_ >= static_cast<std::int64_t>(writeBackBytes)) {
    ::sync_file_range(file_stream_, written_back_, cur - written_back_, SYNC_FILE_RANGE_WRITE);
    written_back_ = cur;
  }
  const double now = Now();
  // Averaged over at least a second: 3145728 bytes in 1.5 seconds give 2097152 per second, which
  // Speed() returns as 2048. Between samples the last value stands.
  if (now - last_time_ >= 1.0) {
    const double cur = static_cast<double>(cur_file_size_.load());
    download_speed_ = static_cast<float>((cur - last_data_size_) / (now - last_time_));
    last_time_ = now;
    last_data_size_ = cur;
  }
  return true;
}

float DownloadHandlerFileRange::Speed() const {
  return std::trunc(download_speed_.load() / 1024.0f * 100.0f) / 100.0f;
}

float DownloadHandlerFileRange::DownloadProgress() const {
  const std::int64_t total = total_file_size_.load(std::memory_order_relaxed);
  // The total is 0 until the response starts. A resumed part counts as progress: 1000 of 5000
  // bytes begins at 0.2.
  if (total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(cur_file_size_.load(std::memory_order_relaxed)) /
                            static_cast<double>(total));
}

// May run several times, from completion, disposal and the destructor; the -1 makes later calls
// skip the close and makes ReceiveData refuse further chunks.
void DownloadHandlerFileRange::Clean() {
  download_speed_ = 0;
  if (file_stream_ >= 0) {
    ::close(file_stream_);
    file_stream_ = -1;
    update_log::Info("==============tmp: file stream close " + path_);
  }
}

}  // namespace ostrel
