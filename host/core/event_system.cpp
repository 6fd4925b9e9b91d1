/*
 * Supplies the non-template parts of the event buses: error texts, counters shared by every bus,
 * the GameEventor bus and the script bindings. A GameEventor publish packs key and payload into
 * one struct on the stack, sends its address through the bus core as an untyped pointer, and
 * GameSlot unpacks it for the handler. Subscription ids and nesting depth are plain statics
 * without a lock, so calls must stay on the main thread. Script handlers of GameEventor get a
 * fresh copy of the payload with each call.
 */
#include "host/core/event_system.h"

#include <cxxabi.h>

#include <cstdlib>
#include <optional>

#include "host/core/log_system.h"
#include "lua/lua.h"

namespace ostrel {

namespace event_detail {

namespace {

// The demangler returns a malloc buffer, hence std::free as the deleter. If demangling fails the
// raw type_info name is used, so an error text still names the type.
std::string TypeName(const std::type_info& t) {
  if (t == typeid(std::string)) return "string";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

std::string ArgNames(const std::type_info* const* types, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ", ";
    text += TypeName(*types[i]);
  }
  return text;
}

}  // namespace

// For int and std::string this gives "MyAction<int, string>"; without parameters there are no
// angle brackets.
std::string SignatureName(const std::type_info* const* types, std::size_t count) {
  if (count == 0) return "MyAction";
  return "MyAction<" + ArgNames(types, count) + ">";
}

void ThrowMismatch(const SignatureInfo& handler, const ArgPack& args) {
  throw engine::ArgumentError("arguments (" + ArgNames(args.types, args.count) + ") do not match the handler " +
                              handler.Name());
}

void Slot::Refuse(const void*) const { throw engine::ArgumentError("the arguments do not match the handler"); }

void LogPublishError(std::string_view bus, std::string_view key, std::string_view message) {
  std::string format(bus);
  format += ".Publish event {0} err: {1} \n {2}";
  LogSystem::Error(format, key, message, engine::CurrentStackTrace(2));
}

void LogCombineError(const SignatureInfo& existing, const SignatureInfo& added, std::string_view key) {
  LogSystem::Error("can't combine two deferent delegate!  source {0} target {1} evt {2}", existing.Name(),
                   added.Name(), key);
}

// The first id is 1, which leaves 0 to mean that nothing was subscribed. One counter serves all
// buses, so an id from one bus matches no subscription on another.
std::uint64_t NextSubscriptionId() {
  static std::uint64_t next = 0;
  return ++next;
}

// One depth for all buses: a handler on one bus that publishes on another adds to the same count,
// so loops across buses also stop at kMaxPublishDepth.
int& PublishDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace event_detail

namespace {

// These slots share one signature object, so BusCore::Add finds no clash between them. Accepts is
// not overridden, so the cast in Invoke is right only while Publish passes a GameSlot::Args.
class GameSlot final : public event_detail::Slot {
 public:
  struct Args {
    std::string_view key;
    const EventBase* ev;
  };
  explicit GameSlot(GameEventor::Handler handler)
      : Slot(event_detail::SignatureOf<std::string_view, const EventBase&>()), handler_(std::move(handler)) {}
  bool Alive() const override { return handler_.IsAlive(); }
  void Invoke(const void* p) const override {
    const auto& args = *static_cast<const Args*>(p);
    handler_(args.key, *args.ev);
  }

 private:
  GameEventor::Handler handler_;
};

}  // namespace

GameEventor::GameEventor() : core_(std::make_shared<Core>("GameEventor")) {}

// The bus and the receipt share the slot, so a held receipt keeps the handler object in memory
// even after unsubscribing.
Receipt GameEventor::Subscribe(std::string_view evt, Handler d) {
  auto slot = std::make_shared<GameSlot>(std::move(d));
  std::uint64_t id = core_->Add(evt, slot);
  return std::make_shared<ReceiptInfo>(std::string(evt), std::move(slot), id);
}

void GameEventor::Publish(std::string_view key, const EventBase& ev) {
  // Living on this stack frame is enough because the core runs the handlers before it returns; a
  // handler must not keep the payload reference.
  GameSlot::Args args{key, &ev};
  core_->Publish(key, &args);
}

// The cast drops null receipts and those of other bus types, even ones that also use string keys,
// because the bus class is part of the receipt's type. A receipt of another GameEventor passes the
// cast, but its id matches nothing in Remove.
void GameEventor::Unsubscribe(Core& core, const Receipt& receipt) {
  auto* info = dynamic_cast<const ReceiptInfo*>(receipt.get());
  if (!info) return;
  core.Remove(info->name_, info->id_);
}

}  // namespace ostrel

// ---- scripts ----

namespace ostrel {
namespace {

// A payload reaches a script handler as its own copy: the publisher's
// record may live on its stack.
lua::AnyValue PayloadCopy(const EventBase& e) {
  auto copy = [&]<class T>(T*) -> std::optional<lua::AnyValue> {
    if (auto* p = dynamic_cast<const T*>(&e)) return lua::AnyValue::Of(std::make_shared<T>(*p));
    return std::nullopt;
  };
  // The chain stops at the first type that fits. A payload of any other class arrives as an empty
  // EventBase, so a new payload class needs an entry here as well as a binding below.
  std::optional<lua::AnyValue> v;
  (void)((v = copy(static_cast<EventNotice*>(nullptr))) || (v = copy(static_cast<EventStringFloat*>(nullptr))) ||
         (v = copy(static_cast<EventFloat*>(nullptr))) || (v = copy(static_cast<EventUlong*>(nullptr))) ||
         (v = copy(static_cast<EventInt*>(nullptr))) || (v = copy(static_cast<EventString*>(nullptr))) ||
         (v = copy(static_cast<EventUintUint*>(nullptr))) || (v = copy(static_cast<EventBoolInt*>(nullptr))) ||
         (v = copy(static_cast<EventBool*>(nullptr))));
  return v ? *v : lua::AnyValue::Of(std::make_shared<EventBase>());
}

}  // namespace
}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(event_buses) {
  using namespace ostrel;
  using lua::Class;
  Class<EventReceipt>("ostrel", "EventReceipt");
  Class<EventBase>("ostrel", "EventBase").Constructor<>();
  Class<EventBool>("ostrel", "EventBool").Base<EventBase>().Constructor<>().Field("value", &EventBool::value);
  Class<EventBoolInt>("ostrel", "EventBoolInt")
      .Base<EventBase>()
      .Constructor<>()
      .Field("bool_value", &EventBoolInt::bool_value)
      .Field("int_value", &EventBoolInt::int_value);
  Class<EventUintUint>("ostrel", "EventUintUint")
      .Base<EventBase>()
      .Constructor<>()
      .Field("u1", &EventUintUint::u1)
      .Field("u2", &EventUintUint::u2);
  Class<EventString>("ostrel", "EventString").Base<EventBase>().Constructor<>().Field("value", &EventString::value);
  Class<EventInt>("ostrel", "EventInt").Base<EventBase>().Constructor<>().Field("value", &EventInt::value);
  Class<EventUlong>("ostrel", "EventUlong").Base<EventBase>().Constructor<>().Field("value", &EventUlong::value);
  Class<EventFloat>("ostrel", "EventFloat").Base<EventBase>().Constructor<>().Field("value", &EventFloat::value);
  Class<EventStringFloat>("ostrel", "EventStringFloat")
      .Base<EventBase>()
      .Constructor<>()
      .Field("text", &EventStringFloat::text)
      .Field("value", &EventStringFloat::value);
  Class<EventNotice>("ostrel", "EventNotice")
      .Base<EventBase>()
      .Constructor<>()
      .Field("type", &EventNotice::type)
      .Field("channel", &EventNotice::channel)
      .Field("content", &EventNotice::content);

  // Keys and payload records, shared with the host's publishers.
  Class<GameEventor>("ostrel", "GameEventor")
      .StaticProperty("Instance", [] { return &GameEventor::Instance(); })
      .Method("Subscribe",
              [](GameEventor& g, std::string key, std::function<void(std::string, lua::AnyValue)> fn) {
                return g.Subscribe(key, GameEventor::Handler([fn](std::string_view k, const EventBase& e) {
                                     fn(std::string(k), PayloadCopy(e));
                                   }));
              })
      .Method("Unsubscribe", [](GameEventor& g, Receipt r) { g.Unsubscribe(r); })
      .Method("Publish", [](GameEventor& g, std::string key, const EventBase& e) { g.Publish(key, e); })
      .Method("SubscriberCount", [](const GameEventor& g, std::string key) { return g.SubscriberCount(key); });
  // String keys with one value of any kind: scripts publish to scripts (and
  // to host handlers of that signature).
  Class<SEventSystem>("ostrel", "SEventSystem")
      .StaticProperty("Instance", [] { return &SEventSystem::Instance(); })
      .Method("Subscribe",
              [](SEventSystem& s, std::string key, std::function<void(lua::AnyValue)> fn) {
                // The signature is exactly one AnyValue, so the Publish form without a value still
                // passes an empty AnyValue; with no argument at all the count would be 0 and the
                // publish would be refused.
                return s.Subscribe<lua::AnyValue>(key, [fn](const lua::AnyValue& v) { fn(v); });
              })
      .Method("Unsubscribe", [](SEventSystem& s, Receipt r) { s.Unsubscribe(r); })
      .Method("Publish", [](SEventSystem& s, std::string key) { s.Publish(key, lua::AnyValue{}); })
      .Method("Publish", [](SEventSystem& s, std::string key, lua::AnyValue v) { s.Publish(key, v); })
      .Method("SubscriberCount", [](const SEventSystem& s, std::string key) { return s.SubscriberCount(key); });
}
