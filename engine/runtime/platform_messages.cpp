/*
 * Carries a text message from any thread to a component's handler. Both SendMessage overloads only
 * queue a closure; the object and method are looked up in Deliver when the queue is drained, so
 * the target need not exist yet at the time of sending. Nobody reads Deliver's result on that
 * path, which leaves the log as the only trace of a dropped message.
 */
#include "engine/runtime/platform_messages.h"

#include <exception>

#include "engine/base/log.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/delivery.h"

namespace engine {

namespace {

// The first entry wins if a name is listed twice. The result points into the receiver's table,
// which must therefore outlive the call to the handler.
const MessageReceiver::Method* FindMethod(const MessageReceiver& r, std::string_view method) {
  for (const auto& m : r.messageMethods())
    if (m.name == method) return &m;
  return nullptr;
}

std::string What(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// True means queued, not handled.
bool PlatformMessages::SendMessage(std::string object, std::string method, std::string text) {
  Application* app = Application::current();
  if (!app) return false;
  SendMessage(app->deliveryQueue(), std::move(object), std::move(method), std::move(text));
  return true;
}

void PlatformMessages::SendMessage(const std::shared_ptr<Delivery>& queue, std::string object, std::string method,
                                   std::string text) {
  if (!queue) return;
  // The closure owns its strings, because the caller's are gone by the time it runs.
  queue->Post([object = std::move(object), method = std::move(method), text = std::move(text)] {
    Deliver(object, method, text);
  });
}

bool PlatformMessages::Deliver(std::string_view object, std::string_view method, const std::string& text) {
  // A plain name only: a path would reach into other objects' children.
  GameObject* go = object.find('/') == std::string_view::npos ? GameObject::Find(object) : nullptr;
  if (!go) {
    Log::Warning("SendMessage: no object named \"" + std::string(object) + "\" for " + std::string(method) +
                 "; dropped");
    return false;
  }
  const MessageReceiver::Method* found = nullptr;
  MessageReceiver* receiver = nullptr;
  go->FindComponent([&](const Component& c) {
    auto* r = dynamic_cast<const MessageReceiver*>(&c);
    if (!r) return false;
    // A receiver without this method does not end the search, so several receivers on one object
    // can split the methods between them.
    found = FindMethod(*r, method);
    if (found) receiver = const_cast<MessageReceiver*>(r);
    return found != nullptr;
  });
  if (!found) {
    Log::Warning("SendMessage: \"" + std::string(object) + "\" has no message " + std::string(method) + "; dropped");
    return false;
  }
  // Caught here rather than in Drain so that the log can name the object and method.
  try {
    found->handler(*receiver, text);
  } catch (...) {
    Log::Error("SendMessage: " + std::string(object) + "." + std::string(method) + " failed: " +
               What(std::current_exception()));
    return false;
  }
  return true;
}

}  // namespace engine
