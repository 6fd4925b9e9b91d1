#pragma once
// Publish/subscribe buses keyed by strings (SEventSystem, GameEventor) or by
// a value type (SubscribeSystem<EventT>), and the registers that drop one
// owner's subscriptions at once.
//
// A key's handlers share one signature and run in subscription order over
// the list taken when the publish began: a handler added meanwhile first runs
// in the next publish. A handler unsubscribed meanwhile, or whose target
// (an object with a life token) was destroyed, is not called any more, even
// in the publish that is running. A handler that throws, or whose parameters
// do not match the published arguments, ends that publish; the error is
// logged and never reaches the publisher. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "host/core/instances.h"

namespace ostrel {

// Handlers of the dynamically typed buses: 0 to 8 parameters, no result.
template <class... Ts>
using MyAction = engine::Delegate<void(Ts...)>;

// What Subscribe returns and Unsubscribe takes; opaque to its holder.
class EventReceipt {
 public:
  virtual ~EventReceipt() = default;
};
using Receipt = std::shared_ptr<const EventReceipt>;

namespace event_detail {

// The text that names a handler signature, "MyAction<int, std::string>".
std::string SignatureName(const std::type_info* const* types, std::size_t count);

struct SignatureInfo {
  const std::type_info* const* types;
  std::size_t count;
  std::string Name() const { return SignatureName(types, count); }
};

template <class... Ts>
const SignatureInfo& SignatureOf() {
  static const std::type_info* const types[] = {&typeid(std::decay_t<Ts>)..., nullptr};
  static const SignatureInfo info{types, sizeof...(Ts)};
  return info;
}

// The published arguments, by position.
struct ArgPack {
  std::size_t count;
  const std::type_info* const* types;
  const void* const* values;
};

[[noreturn]] void ThrowMismatch(const SignatureInfo& handler, const ArgPack& args);

class Slot {
 public:
  explicit Slot(const SignatureInfo& sig) : sig_(&sig) {}
  virtual ~Slot() = default;
  virtual bool Alive() const = 0;
  // Whether the arguments fit the handler; checked once per publish, since
  // a key's handlers share one signature.
  virtual bool Accepts(const void* args) const { (void)args; return true; }
  // Throws when the handler throws.
  virtual void Invoke(const void* args) const = 0;
  // Throws the error that says why the arguments do not fit.
  [[noreturn]] virtual void Refuse(const void* args) const;

  const SignatureInfo& signature() const { return *sig_; }
  std::uint64_t id = 0;
  bool removed = false;

 private:
  const SignatureInfo* sig_;
};

template <class... Ts>
class ActionSlot final : public Slot {
 public:
  // Signatures compare by decayed types, as publishing matches them: a
  // handler of `std::string` and one of `const std::string&` share a key.
  explicit ActionSlot(MyAction<Ts...> handler)
      : Slot(SignatureOf<std::decay_t<Ts>...>()), handler_(std::move(handler)) {}
  bool Alive() const override { return handler_.IsAlive(); }
  bool Accepts(const void* p) const override {
    return Fits(*static_cast<const ArgPack*>(p), std::index_sequence_for<Ts...>{});
  }
  void Invoke(const void* p) const override { Call(*static_cast<const ArgPack*>(p), std::index_sequence_for<Ts...>{}); }
  [[noreturn]] void Refuse(const void* p) const override { ThrowMismatch(signature(), *static_cast<const ArgPack*>(p)); }
  const MyAction<Ts...>& handler() const { return handler_; }

 private:
  template <std::size_t... I>
  static bool Fits(const ArgPack& args, std::index_sequence<I...>) {
    return args.count == sizeof...(Ts) && ((*args.types[I] == typeid(std::decay_t<Ts>)) && ...);
  }
  template <std::size_t... I>
  void Call(const ArgPack& args, std::index_sequence<I...>) const {
    handler_(*static_cast<const std::decay_t<Ts>*>(args.values[I])...);
  }
  MyAction<Ts...> handler_;
};

// Strings arrive as std::string whatever form the publisher used.
template <class A>
decltype(auto) Normalize(const A& a) {
  if constexpr (std::is_convertible_v<const A&, std::string_view> && !std::is_same_v<A, std::string>) {
    return std::string(std::string_view(a));
  } else {
    return (a);
  }
}

// Publishes nested deeper than this are refused (a handler that republishes
// its own key would otherwise overflow the stack).
constexpr int kMaxPublishDepth = 32;

void LogPublishError(std::string_view bus, std::string_view key, std::string_view message);
void LogCombineError(const SignatureInfo& existing, const SignatureInfo& added, std::string_view key);
std::uint64_t NextSubscriptionId();
int& PublishDepth();

template <class Key>
std::string KeyText(const Key& key) {
  return engine::FormatValue(key);
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One bus: a handler list per key, replaced (never changed) on every
// subscription change, so a publish walks the list it took.
template <class Key, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class BusCore {
 public:
  using List = std::vector<std::shared_ptr<Slot>>;

  explicit BusCore(const char* name) : name_(name) {}

  // Returns the new subscription's id, or 0 when the signature clashes.
  template <class K>
  std::uint64_t Add(const K& key, std::shared_ptr<Slot> slot) {
    auto it = subscribers_.find(key);
    std::shared_ptr<List> next;
    if (it == subscribers_.end() || !it->second || it->second->empty()) {
      next = std::make_shared<List>();
    } else {
      const auto& existing = it->second->front()->signature();
      if (&existing != &slot->signature()) {
        LogCombineError(existing, slot->signature(), KeyText(key));
        return 0;
      }
      next = std::make_shared<List>(*it->second);
    }
    slot->id = NextSubscriptionId();
    std::uint64_t id = slot->id;
    next->push_back(std::move(slot));
    if (it == subscribers_.end()) {
      subscribers_.emplace(Key(key), std::move(next));
    } else {
      it->second = std::move(next);
    }
    return id;
  }

  // Removes the subscription with that id; a key left without handlers is
  // dropped at once.
  template <class K>
  void Remove(const K& key, std::uint64_t id) {
    if (id == 0) return;
    auto it = subscribers_.find(key);
    if (it == subscribers_.end() || !it->second) return;
    const List& list = *it->second;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i]->id != id) continue;
      list[i]->removed = true;
      if (list.size() == 1) {
        subscribers_.erase(it);
        return;
      }
      auto next = std::make_shared<List>();
      next->reserve(list.size() - 1);
      for (std::size_t j = 0; j < list.size(); ++j)
        if (j != i) next->push_back(list[j]);
      it->second = std::move(next);
      return;
    }
  }

  // Nothing of the bus is touched once the walk has begun, so a handler may
  // even destroy the bus. The key becomes text only for an error message.
  template <class K>
  void Publish(const K& key, const void* args) {
    auto it = subscribers_.find(key);
    if (it == subscribers_.end()) return;
    if (!it->second) {
      subscribers_.erase(it);
      return;
    }
    std::shared_ptr<const List> list = it->second;
    const char* bus = name_;
    int& depth = PublishDepth();
    if (depth >= kMaxPublishDepth) {
      LogPublishError(bus, KeyText(key), "publish nested too deeply");
      return;
    }
    ++depth;
    bool checked = false;
    for (const auto& slot : *list) {
      if (slot->removed || !slot->Alive()) continue;
      try {
        if (!checked && !slot->Accepts(args)) slot->Refuse(args);
        checked = true;
        slot->Invoke(args);
      } catch (const std::exception& e) {
        LogPublishError(bus, KeyText(key), e.what());
        break;
      } catch (...) {
        LogPublishError(bus, KeyText(key), "unknown error");
        break;
      }
    }
    --depth;
  }

  template <class K>
  std::size_t Count(const K& key) const {
    auto it = subscribers_.find(key);
    return it == subscribers_.end() || !it->second ? 0 : it->second->size();
  }
  std::size_t KeyCount() const { return subscribers_.size(); }

 private:
  const char* name_;
  std::unordered_map<Key, std::shared_ptr<const List>, Hash, Eq> subscribers_;
};

// The receipt of one bus type (Tag): the key and the handler's subscription.
template <class Key, class Tag>
class BusReceipt final : public EventReceipt {
 public:
  BusReceipt(Key name, std::shared_ptr<const Slot> slot, std::uint64_t id)
      : name_(std::move(name)), delegate_(std::move(slot)), id_(id) {}
  Key name_;
  std::shared_ptr<const Slot> delegate_;
  std::uint64_t id_;  // 0: nothing was subscribed
};

}  // namespace event_detail

// The dynamically typed buses: SEventSystem (string keys) and
// SubscribeSystem<EventT> (keys of type EventT, one bus per key type).
template <class Key, class Hash, class Eq>
class TypedEventBus {
 public:
  using ReceiptInfo = event_detail::BusReceipt<Key, TypedEventBus>;

  // Subscribe(key, MyAction<...>) or Subscribe<T1, ...>(key, callable).
  template <class... Ts, class K>
  Receipt Subscribe(const K& ev_name, MyAction<Ts...> subscriber) {
    return AddSubscriber(ev_name, std::move(subscriber));
  }
  template <class... Ts, class K, class F>
    requires(std::is_invocable_v<F&, const std::decay_t<Ts>&...> &&
             !std::is_base_of_v<engine::Delegate<void(Ts...)>, std::decay_t<F>>)
  Receipt Subscribe(const K& ev_name, F&& subscriber) {
    return AddSubscriber(ev_name, MyAction<Ts...>(std::forward<F>(subscriber)));
  }

  template <class K, class... Ts>
  Receipt AddSubscriber(const K& evt, MyAction<Ts...> d) {
    static_assert(sizeof...(Ts) <= 8, "handlers take at most 8 parameters");
    static_assert((!(std::is_lvalue_reference_v<Ts> && !std::is_const_v<std::remove_reference_t<Ts>>) && ...),
                  "handler parameters are values or const references");
    auto slot = std::make_shared<event_detail::ActionSlot<Ts...>>(std::move(d));
    std::uint64_t id = core_->Add(evt, slot);
    return std::make_shared<ReceiptInfo>(Key(evt), std::move(slot), id);
  }

  // Ignores null receipts and receipts of other bus types.
  void Unsubscribe(const Receipt& receipt) { Unsubscribe(*core_, receipt); }

  // Calls the key's handlers with the arguments.
  template <class K, class... A>
  void Publish(const K& key, const A&... parameters) {
    PublishNormalized(key, event_detail::Normalize(parameters)...);
  }

  std::size_t SubscriberCount(const Key& key) const { return core_->Count(key); }

  using Core = event_detail::BusCore<Key, Hash, Eq>;
  static void Unsubscribe(Core& core, const Receipt& receipt) {
    auto* info = dynamic_cast<const ReceiptInfo*>(receipt.get());
    if (!info) return;
    core.Remove(info->name_, info->id_);
  }
  std::weak_ptr<Core> core() const { return core_; }

 protected:
  explicit TypedEventBus(const char* name) : core_(std::make_shared<Core>(name)) {}

 private:
  template <class K, class... N>
  void PublishNormalized(const K& key, const N&... args) {
    static const std::type_info* const types[] = {&typeid(N)..., nullptr};
    const void* values[] = {static_cast<const void*>(&args)..., nullptr};
    event_detail::ArgPack pack{sizeof...(N), types, values};
    core_->Publish(key, &pack);
  }

  std::shared_ptr<Core> core_;
};

class SEventSystem : public TypedEventBus<std::string, event_detail::StringHash, std::equal_to<>> {
 public:
  SEventSystem() : TypedEventBus("SEventSystem") {}
  static SEventSystem& Instance() { return InstanceSlot<SEventSystem>::Get(); }
};

template <class EventT>
class SubscribeSystem : public TypedEventBus<EventT, std::hash<EventT>, std::equal_to<EventT>> {
 public:
  SubscribeSystem() : TypedEventBus<EventT, std::hash<EventT>, std::equal_to<EventT>>("SubscribeSystem") {}
  static SubscribeSystem& Instance() { return InstanceSlot<SubscribeSystem>::Get(); }
};

// ---- GameEventor: string keys, handlers of (key, payload) ----

class EventBase {
 public:
  virtual ~EventBase() = default;
};
class EventBool : public EventBase { public: bool value = false; };
class EventBoolInt : public EventBase { public: bool bool_value = false; std::int32_t int_value = 0; };
class EventUintUint : public EventBase { public: std::uint32_t u1 = 0; std::uint32_t u2 = 0; };
class EventString : public EventBase { public: std::string value; };
class EventInt : public EventBase { public: std::int32_t value = 0; };
class EventUlong : public EventBase { public: std::uint64_t value = 0; };
class EventFloat : public EventBase { public: float value = 0; };
class EventStringFloat : public EventBase { public: std::string text; float value = 0; };
class EventNotice : public EventBase {
 public:
  std::uint32_t type = 0;
  std::uint32_t channel = 0;
  std::string content;
};

class GameEventor {
 public:
  using Handler = engine::Delegate<void(std::string_view, const EventBase&)>;
  using ReceiptInfo = event_detail::BusReceipt<std::string, GameEventor>;
  using Core = event_detail::BusCore<std::string, event_detail::StringHash, std::equal_to<>>;

  GameEventor();
  static GameEventor& Instance() { return InstanceSlot<GameEventor>::Get(); }

  Receipt Subscribe(std::string_view evt, Handler d);
  void Unsubscribe(const Receipt& receipt) { Unsubscribe(*core_, receipt); }
  void Publish(std::string_view key, const EventBase& ev);
  std::size_t SubscriberCount(std::string_view key) const { return core_->Count(key); }

  static void Unsubscribe(Core& core, const Receipt& receipt);
  std::weak_ptr<Core> core() const { return core_; }

 private:
  std::shared_ptr<Core> core_;
};

// Remembers one owner's receipts on one bus and unsubscribes them all on
// Clear and on destruction. A register outliving its bus does nothing.
template <class Bus>
class EventRegisterOf {
 public:
  EventRegisterOf() : EventRegisterOf(Bus::Instance()) {}
  explicit EventRegisterOf(Bus& system) : system_(&system), alive_(system.core()) {}
  ~EventRegisterOf() { Clear(); }
  EventRegisterOf(const EventRegisterOf&) = delete;
  EventRegisterOf& operator=(const EventRegisterOf&) = delete;

  // The bus's Subscribe forms; the receipt is kept.
  template <class... Ts, class... A>
  Receipt Subscribe(A&&... args) {
    if (alive_.expired()) return nullptr;
    Receipt r;
    if constexpr (sizeof...(Ts) == 0) {
      r = system_->Subscribe(std::forward<A>(args)...);
    } else {
      r = system_->template Subscribe<Ts...>(std::forward<A>(args)...);
    }
    m_Handler.push_back(r);
    return r;
  }

  // Takes over a receipt obtained elsewhere.
  void Add(Receipt obj) { m_Handler.push_back(std::move(obj)); }

  // Unsubscribes every receipt, in the order kept.
  void Clear() {
    auto handlers = std::move(m_Handler);
    m_Handler.clear();
    if (alive_.expired()) return;
    for (const auto& r : handlers) system_->Unsubscribe(r);
  }

  std::size_t size() const { return m_Handler.size(); }

 private:
  Bus* system_;
  std::weak_ptr<typename Bus::Core> alive_;  // expires with the bus
  std::vector<Receipt> m_Handler;
};

using SEventRegister = EventRegisterOf<SEventSystem>;
template <class EventT>
using Subscriber = EventRegisterOf<SubscribeSystem<EventT>>;
using EventRegister = EventRegisterOf<GameEventor>;

}  // namespace ostrel
