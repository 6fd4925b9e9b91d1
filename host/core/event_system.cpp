/*
 * Supplies the untemplated parts of the event buses: readable signatures, error reports,
 * subscription ids and the GameEventor bus. GameEventor wraps each handler in a GameSlot and hands
 * its core a type-erased pointer to the arguments, which the slot casts back. Subscribe returns a
 * receipt carrying the event name and id that Unsubscribe needs to remove the same subscription.
 */
#include "host/core/event_system.h"

#include <cxxabi.h>

#include <cstdlib>

#include "host/core/log_system.h"

namespace ostrel {

namespace event_detail {

namespace {

// std::string is named by hand because its demangled form is a long template name. The demangler
// allocates with malloc, hence std::free; if it fails, the raw type name is used.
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

// The types int and std::string give "MyAction<int, string>".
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

// Ids start at 1 and are shared by all callers. The counter has no lock, so calls must not overlap
// between threads.
std::uint64_t NextSubscriptionId() {
  static std::uint64_t next = 0;
  return ++next;
}

// Returns a reference so that callers can raise and lower the one shared depth.
int& PublishDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace event_detail

namespace {

class GameSlot final : public event_detail::Slot {
 public:
  // Borrows the key and the event from the Publish call; a handler that needs them later must copy
  // them.
  struct Args {
    std::string_view key;
    const EventBase* ev;
  };
  explicit GameSlot(GameEventor::Handler handler)
      : Slot(event_detail::SignatureOf<std::string_view, const EventBase&>()), handler_(std::move(handler)) {}
  bool Alive() const override { return handler_.IsAlive(); }
  void Invoke(const void* p) const override {
    // The cast is unchecked: p must point to a GameSlot::Args, as built in GameEventor::Publish.
    const auto& args = *static_cast<const Args*>(p);
    handler_(args.key, *args.ev);
  }

 private:
  GameEventor::Handler handler_;
};

}  // namespace

GameEventor::GameEventor() : core_(std::make_shared<Core>("GameEventor")) {}

Receipt GameEventor::Subscribe(std::string_view evt, Handler d) {
  auto slot = std::make_shared<GameSlot>(std::move(d));
  // Add must come before the move below, which empties slot. The receipt then shares ownership of
  // the slot.
  std::uint64_t id = core_->Add(evt, slot);
  return std::make_shared<ReceiptInfo>(std::string(evt), std::move(slot), id);
}

void GameEventor::Publish(std::string_view key, const EventBase& ev) {
  GameSlot::Args args{key, &ev};
  core_->Publish(key, &args);
}

void GameEventor::Unsubscribe(Core& core, const Receipt& receipt) {
  // A null receipt or one of another type gives null here and is ignored.
  auto* info = dynamic_cast<const ReceiptInfo*>(receipt.get());
  if (!info) return;
  core.Remove(info->name_, info->id_);
}

}  // namespace ostrel
