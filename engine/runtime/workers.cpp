/*
 * Feeds posted jobs from one queue to a fixed set of threads, with a single mutex guarding the
 * queue, the running count and the stop flag but released while a job runs, so a job may itself
 * post.
 */
#include "engine/runtime/workers.h"

#include <algorithm>

#include "engine/base/log.h"

namespace engine {

Workers::Workers(int threads) : thread_count_(std::max(1, threads)) {}

Workers::~Workers() {
  // Declared outside the lock, so unstarted jobs and their captures are destroyed only after the
  // threads are joined.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Workers::Post(std::function<void()> job) {
  if (!job) return;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (threads_.empty())
      for (int i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { Loop(); });
  }
  wake_.notify_one();
}

std::size_t Workers::busy() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_;
}

void Workers::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    try {
      job();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
    // Destroys the captures before locking, while the job still counts as busy.
    job = nullptr;
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace engine
