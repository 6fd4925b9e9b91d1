#pragma once
// Exception types that cross calls inside a subsystem. Failures do not cross
// subsystem boundaries as exceptions; per-frame dispatchers catch and log these.
#include <stdexcept>
#include <string>

namespace engine {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgumentError : public Error { public: using Error::Error; };
class FormatError : public Error { public: using Error::Error; };
class NullReferenceError : public Error { public: using Error::Error; };
class InvalidOperationError : public Error { public: using Error::Error; };
class IOError : public Error { public: using Error::Error; };
class NotFoundError : public Error { public: using Error::Error; };

// "Type: message" for a caught exception, with the demangled dynamic type.
std::string DescribeException(const std::exception& e);
// A short native backtrace of the calling thread, one frame a line.
std::string CurrentStackTrace(int skip = 1);

// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the signal
// and the native stack to stderr, then lets the signal end the process as
// it would have. For programs; call once at start.
void InstallCrashReport();

}  // namespace engine
