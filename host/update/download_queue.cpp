/*
 * Starts the downloads of indexes 0 to count_ - 1 in order, and moves each from starting_ through
 * running_ to finished_. Slots are counted apart from that path: one is taken at the start and
 * freed when the transfer ends, so a download still being checked does not hold up the next.
 * Workers, transfer callbacks and the main thread share this state under mutex_, which is released
 * before the starter or Dispose is called. The queue must be owned by a shared_ptr before Begin.
 */
#include "host/update/download_queue.h"

#include <algorithm>
#include <utility>

namespace ostrel {

// A limit of 0 would leave StartMore without a free slot forever, so it becomes 1.
DownloadQueue::DownloadQueue(engine::Workers& workers, std::size_t count, std::size_t parallel, Starter start)
    : workers_(workers), count_(count), parallel_(parallel < 1 ? 1 : parallel), start_(std::move(start)) {}

void DownloadQueue::Begin() {
  workers_.Post([self = shared_from_this()] { self->StartMore(); });
}

void DownloadQueue::StartMore() {
  while (true) {
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || next_ >= count_ || slots_.size() >= parallel_) return;
      index = next_++;
      // Reserved under the same lock as the check, so concurrent calls cannot take one index twice
      // or exceed the limit.
      slots_.insert(index);
      ++starting_;
    }
    // The queue owns its downloads, so callbacks holding it strongly could keep both alive in a
    // cycle.
    std::weak_ptr<DownloadQueue> weak = weak_from_this();
    auto download = start_(
        index,
        [weak, index] {
          if (auto self = weak.lock()) self->Ended(index);
        },
        [weak, index] {
          if (auto self = weak.lock()) self->TransferEnded(index);
        });
    std::shared_ptr<DownloadReqInfo> late;
    {
      std::lock_guard lock(mutex_);
      --starting_;
      // No download was made: the index is skipped and never reaches finished_.
      if (!download) {
        slots_.erase(index);
        continue;
      }
      if (disposed_ && ended_early_.count(index) == 0) {
        // Everything was disposed while this one started: it goes the same way.
        slots_.erase(index);
        late = std::move(download);
      } else if (ended_early_.erase(index) > 0) {
        slots_.erase(index);
        if (download->HasError()) stopped_ = true;
        finished_.push_back(std::move(download));
      } else {
        running_.emplace(index, std::move(download));
      }
    }
    // Disposed outside the lock, because a callback into Ended on this thread would block on
    // mutex_.
    if (late) {
      late->Dispose();
      return;
    }
  }
}

void DownloadQueue::TransferEnded(std::size_t index) {
  bool freed = false;
  {
    std::lock_guard lock(mutex_);
    // Nothing is erased if Ended or DisposeAll freed the slot first, and then no refill is posted.
    freed = slots_.erase(index) > 0;
  }
  // From the I/O thread: the next start (file checks, a resume's hashing)
  // runs on a worker.
  if (freed) workers_.Post([self = shared_from_this()] { self->StartMore(); });
}

void DownloadQueue::Ended(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    auto it = running_.find(index);
    if (it == running_.end()) {
      // Its start has not returned yet: it is filed as ended there.
      if (starting_ > 0) ended_early_.insert(index);
      return;
    }
    std::shared_ptr<DownloadReqInfo> download = std::move(it->second);
    running_.erase(it);
    // Usually free already, but a download that found its file complete on disk had no transfer to
    // end.
    slots_.erase(index);
    if (download->HasError()) stopped_ = true;
    finished_.push_back(std::move(download));
  }
  StartMore();
}

std::vector<std::shared_ptr<DownloadReqInfo>> DownloadQueue::TakeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

std::int64_t DownloadQueue::RunningBytes() const {
  // The pointers are copied so that mutex_ is not held while each download takes its own lock.
  std::vector<std::shared_ptr<DownloadReqInfo>> running;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [i, d] : running_) running.push_back(d);
  }
  std::int64_t sum = 0;
  for (const auto& d : running) sum += d->downloadedSize();
  return sum;
}

std::size_t DownloadQueue::running() const {
  std::lock_guard lock(mutex_);
  // Can exceed parallel_: with a limit of 2, two transfers and one download in its checks give 3.
  return running_.size() + starting_;
}

bool DownloadQueue::idle() const {
  std::lock_guard lock(mutex_);
  // A start in progress is in neither running_ nor finished_, so without starting_ the queue could
  // look idle too soon.
  return running_.empty() && starting_ == 0 && (stopped_ || next_ >= count_);
}

void DownloadQueue::DisposeAll() {
  std::vector<std::shared_ptr<DownloadReqInfo>> running;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a start still in flight sees it on return and disposes its own
    // download.
    stopped_ = disposed_ = true;
    for (auto& [i, d] : running_) running.push_back(std::move(d));
    running_.clear();
    slots_.clear();
    finished_.clear();
  }
  for (auto& d : running) d->Dispose();
}

}  // namespace ostrel
