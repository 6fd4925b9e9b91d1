/*
 * Turns an exception or the current call stack into text; the buffers from the runtime are
 * malloc'd, so unique_ptr releases them with free.
 */
#include "engine/base/errors.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace engine {

namespace {
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  // A name that cannot be demangled is returned as it came.
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}
}  // namespace

std::string DescribeException(const std::exception& e) {
  return Demangle(typeid(e).name()) + ": " + e.what();
}

std::string CurrentStackTrace(int skip) {
  void* frames[48];
  int n = backtrace(frames, 48);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
  std::string out;
  if (!symbols) return out;
  // Frame 0 is this function itself, so a skip of 1 starts at the caller.
  for (int i = skip; i < n; ++i) {
    out += symbols.get()[i];
    out += '\n';
  }
  return out;
}

}  // namespace engine
