#pragma once
// The default logger, for use outside the engine: lines on the standard output.
#include <cstdio>

#include "host/core/log_system.h"

namespace ostrel {

class ConsoleLogger : public ILogger {
 public:
  // Writes to `out` (the standard output by default). Colours are used only
  // when it is a terminal.
  explicit ConsoleLogger(std::FILE* out = stdout);

  void Log(std::string_view message) override;
  // "{local time yyyy-MM-dd HH:mm:ss.fff} {message}", red for errors and
  // asserts, yellow for warnings.
  void Log(LogLvl lv, std::string_view message) override;

 private:
  std::FILE* out_;
  bool colour_;
};

}  // namespace ostrel
