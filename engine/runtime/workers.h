#pragma once
// A small pool of worker threads for blocking work (file reads). Jobs run in
// the order posted across the pool; results go back through the delivery
// queue. The pool starts its threads on first use and joins them when it is
// destroyed, dropping jobs that have not started.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class Workers {
 public:
  explicit Workers(int threads = 2);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Any thread. Exceptions thrown by a job are logged.
  void Post(std::function<void()> job);
  int threadCount() const { return thread_count_; }
  // Jobs queued or running.
  std::size_t busy() const;

 private:
  void Loop();

  int thread_count_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace engine
