/*
 * Writes each message as one line to a C stream; the overload with a level adds a time stamp and,
 * on a terminal, a colour.
 */
#include "host/core/console_logger.h"

#include <unistd.h>

#include <string>

#include "engine/base/clock.h"

namespace ostrel {

namespace {
std::string LocalStamp() { return engine::FormatDateTime(engine::LocalClock::Now(), "yyyy-MM-dd HH:mm:ss.fff"); }
}  // namespace

// Decided once, so output sent to a file or pipe stays free of escape codes.
ConsoleLogger::ConsoleLogger(std::FILE* out) : out_(out), colour_(out && isatty(fileno(out))) {}

void ConsoleLogger::Log(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
}

void ConsoleLogger::Log(LogLvl lv, std::string_view message) {
  const char* colour = nullptr;
  if (colour_) {
    if (lv == LogLvl::Error || lv == LogLvl::Assert)
      colour = "\x1b[31m";
    else if (lv == LogLvl::Warn)
      colour = "\x1b[33m";
  }
  std::string line;
  if (colour) line += colour;
  line += LocalStamp();
  line += ' ';
  line += message;
  // The reset comes before the line end, so the colour can't run on into later output.
  if (colour) line += "\x1b[0m";
  line += '\n';
  // One write per line, so lines from several threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), out_);
}

}  // namespace ostrel
