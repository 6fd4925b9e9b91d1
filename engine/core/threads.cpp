/*
 * Remembers one thread id as the main thread; until one is stored, the default id, which no
 * running thread has, lets every thread pass the check.
 */
#include "engine/core/threads.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/base/log.h"

namespace engine {

namespace {
std::atomic<std::thread::id> g_main_thread{};
}

bool IsMainThread() {
  std::thread::id main = g_main_thread.load(std::memory_order_acquire);
  return main == std::thread::id() || main == std::this_thread::get_id();
}

void SetMainThread() { g_main_thread.store(std::this_thread::get_id(), std::memory_order_release); }

namespace detail {
void MainThreadViolation(const char* where) {
  // The log entry comes first because abort ends the process without returning.
  Log::Assert(std::string(where) + " can only be called from the main thread.");
  std::abort();
}
}  // namespace detail

}  // namespace engine
