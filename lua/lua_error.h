#pragma once
// A Lua error as the host sees it: the error's message and the traceback of
// where it was raised.
#include <stdexcept>
#include <string>

namespace ostrel::lua {

class LuaError : public std::runtime_error {
 public:
  explicit LuaError(std::string message, std::string traceback = {});

  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

}  // namespace ostrel::lua
