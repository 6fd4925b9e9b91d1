#pragma once
// Messages by name: a class registers which of its methods answer which
// message, and SendMessage calls the registered method on every component of
// an object that has one. Nothing is looked up by reflection or by symbol:
// a name no class registered reaches nobody. Clip events, timeline signals
// and drag relays are delivered this way.
//
//   engine::MessageMethods::Register<Door>("Open", &Door::Open);  // void Open(int)
//   engine::SendMessage(*go, "Open", engine::MessageArgument::Int(2));
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "engine/core/component.h"

namespace engine {

class GameObject;

// What a message carries: nothing, a text, an int, a float, or all three at
// once (a clip event, whose receiver takes the one its method expects).
struct MessageArgument {
  enum class Kind : std::uint8_t { None, String, Int, Float, Any };
  Kind kind = Kind::None;
  std::string_view text;
  int integer = 0;
  float number = 0;

  static MessageArgument String(std::string_view s) { return {Kind::String, s, 0, 0}; }
  static MessageArgument Int(int i) { return {Kind::Int, {}, i, 0}; }
  static MessageArgument Float(float f) { return {Kind::Float, {}, 0, f}; }
  static MessageArgument Any(std::string_view s, int i, float f) { return {Kind::Any, s, i, f}; }
};

enum class SendMessageOptions { DontRequireReceiver, RequireReceiver };

class MessageMethods {
 public:
  using Call = std::function<void(Component&, const MessageArgument&)>;
  enum class Takes : std::uint8_t { Nothing, String, Int, Float };

  // Registers T's method for `name`: void M(), void M(std::string_view),
  // void M(const std::string&), void M(int) or void M(float). Registering the
  // same type and name again replaces the method. Derived types answer with
  // their base's method unless they register their own. Thread-safe.
  template <class T, class M>
  static void Register(std::string_view name, M T::*method);

  // True when the component's type (or a base) registered `name`.
  static bool Has(const Component& component, std::string_view name);

  // Untyped form for bindings: `call` receives the argument as given.
  static void RegisterCall(std::string_view name, const std::type_info& type, bool (*matches)(const Component&),
                           Takes takes, Call call);

 private:
  friend int SendMessage(GameObject&, std::string_view, const MessageArgument&, SendMessageOptions);
};

// Calls the method registered for `name` on each component of `go` (disabled
// ones too, not on an inactive object), in component order; answers how
// many were called. A receiver whose method takes another kind of argument
// is skipped with an error line; an exception from a receiver is logged and
// the others still run. With RequireReceiver, no receiver is an error line.
int SendMessage(GameObject& go, std::string_view name, const MessageArgument& arg = {},
                SendMessageOptions options = SendMessageOptions::DontRequireReceiver);

// ---- details ----

template <class T, class M>
void MessageMethods::Register(std::string_view name, M T::*method) {
  static_assert(std::is_base_of_v<Component, T>, "messages go to components");
  auto matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
  if constexpr (std::is_invocable_v<M T::*, T&>) {
    RegisterCall(name, typeid(T), matches, Takes::Nothing,
                 [method](Component& c, const MessageArgument&) { (static_cast<T&>(c).*method)(); });
  } else if constexpr (std::is_invocable_v<M T::*, T&, std::string_view>) {
    RegisterCall(name, typeid(T), matches, Takes::String,
                 [method](Component& c, const MessageArgument& a) { (static_cast<T&>(c).*method)(a.text); });
  } else if constexpr (std::is_invocable_v<M T::*, T&, const std::string&>) {
    RegisterCall(name, typeid(T), matches, Takes::String, [method](Component& c, const MessageArgument& a) {
      (static_cast<T&>(c).*method)(std::string(a.text));
    });
  } else if constexpr (std::is_same_v<M, void(int)>) {
    RegisterCall(name, typeid(T), matches, Takes::Int,
                 [method](Component& c, const MessageArgument& a) { (static_cast<T&>(c).*method)(a.integer); });
  } else if constexpr (std::is_same_v<M, void(float)>) {
    RegisterCall(name, typeid(T), matches, Takes::Float,
                 [method](Component& c, const MessageArgument& a) { (static_cast<T&>(c).*method)(a.number); });
  } else {
    static_assert(sizeof(M) == 0, "a message method takes nothing, a text, an int or a float");
  }
}

}  // namespace engine
