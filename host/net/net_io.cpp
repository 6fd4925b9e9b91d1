/*
 * Runs one asio context on a background thread, both created by the first IoContext call. The
 * thread publishes its id, which OnIoThread compares with the caller's.
 */
#include "host/net/net_io.h"

#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <thread>

#include "host/core/log_system.h"

namespace ostrel::net {

namespace {

std::atomic<std::thread::id> g_io_thread_id{};

class IoThread {
 public:
  IoThread() : guard_(asio::make_work_guard(context_)) {
    thread_ = std::thread([this] {
      g_io_thread_id.store(std::this_thread::get_id(), std::memory_order_release);
      for (;;) {
        try {
          // An exception from a handler leaves run(), and calling it again continues with the
          // remaining handlers. A normal return ends the thread.
          context_.run();
          return;
        } catch (...) {
          // A handler that throws must not end the thread for every client.
          LogSystem::Error("net I/O error: {0}", DescribeError(std::current_exception()));
        }
      }
    });
  }
  ~IoThread() {
    guard_.reset();
    context_.stop();
    // Joined before the members are destroyed, because the thread still uses context_ until run()
    // returns.
    if (thread_.joinable()) thread_.join();
  }
  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

}  // namespace

asio::io_context& IoContext() {
  static IoThread io;
  return io.context();
}

bool OnIoThread() { return g_io_thread_id.load(std::memory_order_acquire) == std::this_thread::get_id(); }

}  // namespace ostrel::net
