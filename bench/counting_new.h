#pragma once
// Replaces the global allocation functions with ones that count, so a
// benchmark can report allocations per iteration. Include it in exactly one
// source file of a benchmark program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace benchsupport {
inline std::atomic<long> g_allocations{0};
}  // namespace benchsupport

// GCC cannot tell that these two pair with each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  benchsupport::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
