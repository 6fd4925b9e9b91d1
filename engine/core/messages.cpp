/*
 * Keeps one table for the whole process, from a message name to the component types that answer
 * it, and delivers messages through it. Registration fills the table under a mutex. SendMessage
 * picks its receivers under the same mutex, copies what it needs, and calls them only after
 * letting go of it.
 */
#include "engine/core/messages.h"

#include <boost/container/small_vector.hpp>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/base/log.h"
#include "engine/core/game_object.h"

namespace engine {

namespace {

struct Entry {
  const std::type_info* type;
  bool (*matches)(const Component&);
  MessageMethods::Takes takes;
  // Shared, so a send in progress keeps its callable alive when a new registration replaces it.
  std::shared_ptr<const MessageMethods::Call> call;
};

// With is_transparent and std::equal_to<>, a string_view can be looked up without building a
// std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string, std::vector<Entry>, NameHash, std::equal_to<>> byName;
};

Table& Methods() {
  // Built on first use, so a static initializer in another source file can register before this
  // one's statics are set up.
  static Table t;
  return t;
}

// The entry answering `name` for this component: its own type's first, else
// the first registered base's.
const Entry* Find(const std::vector<Entry>& entries, const Component& c) {
  const Entry* base = nullptr;
  for (const auto& e : entries) {
    // An exact match wins wherever it stands: with entries for Base and then Derived, a Derived
    // component passes over Base and gets its own.
    if (*e.type == typeid(c)) return &e;
    if (!base && e.matches(c)) base = &e;
  }
  return base;
}

// A method that takes nothing accepts every message, and an Any argument carries all three values,
// so it suits each kind.
bool Accepts(MessageMethods::Takes takes, MessageArgument::Kind kind) {
  using K = MessageArgument::Kind;
  switch (takes) {
    case MessageMethods::Takes::Nothing:
      return true;
    case MessageMethods::Takes::String:
      return kind == K::String || kind == K::Any;
    case MessageMethods::Takes::Int:
      return kind == K::Int || kind == K::Any;
    case MessageMethods::Takes::Float:
      return kind == K::Float || kind == K::Any || kind == K::Int;
  }
  return false;
}

const char* TakesName(MessageMethods::Takes takes) {
  switch (takes) {
    case MessageMethods::Takes::String:
      return "a string";
    case MessageMethods::Takes::Int:
      return "an int";
    case MessageMethods::Takes::Float:
      return "a float";
    default:
      return "nothing";
  }
}

}  // namespace

void MessageMethods::RegisterCall(std::string_view name, const std::type_info& type,
                                  bool (*matches)(const Component&), Takes takes, Call call) {
  Table& t = Methods();
  std::lock_guard lock(t.mutex);
  auto it = t.byName.find(name);
  if (it == t.byName.end()) it = t.byName.emplace(std::string(name), std::vector<Entry>{}).first;
  auto shared = std::make_shared<const Call>(std::move(call));
  // The same type registered again keeps its place in the list, which matters to Find when it
  // falls back on the first matching base.
  for (auto& e : it->second) {
    if (*e.type == type) {
      e.takes = takes;
      e.call = std::move(shared);
      return;
    }
  }
  it->second.push_back(Entry{&type, matches, takes, std::move(shared)});
}

bool MessageMethods::Has(const Component& component, std::string_view name) {
  Table& t = Methods();
  std::lock_guard lock(t.mutex);
  auto it = t.byName.find(name);
  return it != t.byName.end() && Find(it->second, component) != nullptr;
}

int SendMessage(GameObject& go, std::string_view name, const MessageArgument& arg, SendMessageOptions options) {
  struct Target {
    Ref<Component> component;
    MessageMethods::Takes takes;
    std::shared_ptr<const MessageMethods::Call> call;
  };
  boost::container::small_vector<Target, 4> targets;
  if (go.activeInHierarchy()) {
    Table& t = Methods();
    // The lock ends with this block, before any call. The mutex is not recursive, so a receiver
    // that registers or sends a message would otherwise block on it.
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(name);
    if (it != t.byName.end()) {
      // The receivers are chosen before any is called, so one that adds or
      // removes components changes nothing in this send.
      for (int i = 0; i < go.componentCount(); ++i) {
        Component* c = go.GetComponentAt(i);
        if (!c) continue;
        if (const Entry* e = Find(it->second, *c)) targets.push_back(Target{Ref<Component>(c), e->takes, e->call});
      }
    }
  }
  int called = 0;
  for (auto& target : targets) {
    Component* c = target.component.get();
    // An earlier receiver in this send may have destroyed this one.
    if (!c) continue;
    if (!Accepts(target.takes, arg.kind)) {
      Log::Error("SendMessage " + std::string(name) + ": the method of " + c->name() + " takes " +
                 TakesName(target.takes));
      continue;
    }
    // Counted before the call, so a receiver that throws counts as called.
    ++called;
    try {
      (*target.call)(*c, arg);
    } catch (const std::exception& e) {
      Log::Exception(e);
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  if (called == 0 && options == SendMessageOptions::RequireReceiver)
    Log::Error("SendMessage " + std::string(name) + " has no receiver on \"" + go.name() + "\"");
  return called;
}

}  // namespace engine
