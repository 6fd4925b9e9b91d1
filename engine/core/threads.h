#pragma once
// The main thread runs frames, components, routines, timers and every call
// into host code. Entry points that must run there assert it in debug builds.

namespace engine {

// True on the main thread (and on any thread before one was chosen).
bool IsMainThread();
// Makes the calling thread the main thread; the application does this.
void SetMainThread();

namespace detail {
[[noreturn]] void MainThreadViolation(const char* where);
}

}  // namespace engine

#ifndef NDEBUG
#define ENGINE_ASSERT_MAIN_THREAD()                                      \
  do {                                                                   \
    if (!::engine::IsMainThread()) ::engine::detail::MainThreadViolation(__func__); \
  } while (0)
#else
#define ENGINE_ASSERT_MAIN_THREAD() \
  do {                              \
  } while (0)
#endif
