/*
 * Turns exceptions, call stacks and fatal signals into text. The first two build strings for
 * ordinary callers. The crash path shares none of that code: it uses fixed stack buffers and
 * writes straight to stderr, because the heap may be unusable inside a signal handler.
 */
#include "engine/base/errors.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace engine {

namespace {
std::string Demangle(const char* name) {
  int status = 0;
  // The demangler returns a malloc'ed buffer, hence free as the deleter. On failure the mangled
  // name is used.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}
}  // namespace

std::string DescribeException(const std::exception& e) {
  return Demangle(typeid(e).name()) + ": " + e.what();
}

std::string CurrentStackTrace(int skip) {
  void* frames[48];
  int n = backtrace(frames, 48);
  // One malloc'ed block holds both the pointers and the strings, so a single free releases
  // everything.
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
  std::string out;
  if (!symbols) return out;
  // Frame 0 is this function. A skip of n or more gives an empty string.
  for (int i = skip; i < n; ++i) {
    out += symbols.get()[i];
    out += '\n';
  }
  return out;
}

namespace {
extern "C" void OnCrash(int sig) {
  // Only async-signal-safe calls: write and backtrace_symbols_fd (its
  // library is loaded by InstallCrashReport before any crash).
  const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                     : sig == SIGILL ? "SIGILL" : "SIGABRT";
  const char head[] = "\nfatal signal ";
  (void)!::write(STDERR_FILENO, head, sizeof head - 1);
  (void)!::write(STDERR_FILENO, name, std::strlen(name));
  (void)!::write(STDERR_FILENO, "; native stack:\n", 16);
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}
}  // namespace

void InstallCrashReport() {
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  // The default action is restored on entry, so the same fault inside the handler cannot recurse.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace engine
