#pragma once
// Messages from the platform (a native SDK, the device) to a named object:
// SendMessage(object, method, text) may be called from any thread; the
// message is queued on the application's delivery queue and handed, in the
// delivery step of a later frame on the main thread, to the first component
// of the first active object of that name that receives messages and lists
// that method. Receivers name their methods in a fixed table; nothing is
// looked up by reflection. An unknown object or method is logged and
// dropped; a handler that throws is logged and later messages still arrive.
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class Delivery;

// A component that takes platform messages. Handlers are plain functions of
// the receiver, listed once per type.
class MessageReceiver {
 public:
  using Handler = void (*)(MessageReceiver& self, const std::string& text);
  struct Method {
    std::string_view name;
    Handler handler;
  };
  virtual ~MessageReceiver() = default;
  virtual std::span<const Method> messageMethods() const = 0;
};

class PlatformMessages {
 public:
  // Any thread, through the current application's queue; false (and the
  // message dropped) without an application.
  static bool SendMessage(std::string object, std::string method, std::string text);
  // Any thread, through a queue kept by a thread that may outlive the application.
  static void SendMessage(const std::shared_ptr<Delivery>& queue, std::string object, std::string method,
                          std::string text);
  // Main thread: hands the message over now. False when nobody took it (or
  // the handler failed; both are logged).
  static bool Deliver(std::string_view object, std::string_view method, const std::string& text);
};

}  // namespace engine
