#pragma once
// A component lives on a game object and receives the life-cycle calls:
// Awake (created) -> OnEnable -> Start (before its first update) -> Update /
// LateUpdate each frame -> OnDisable -> OnDestroy, plus pause, focus and quit.
// Calls are made only for objects in a scene; components of templates are
// inert. An exception thrown by a call is logged and does not stop the others.
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"

namespace engine {

class Component;
class GameObject;
class Transform;
class ObjectRemap;
class Routine;
class RoutineHandle;
class SceneManager;

// What the engine knows of a component's concrete type: how to copy it for
// instantiation and which per-frame calls it overrides.
struct ComponentType {
  std::unique_ptr<Component> (*clone)(const Component&) = nullptr;
  bool hasStart = true;
  bool hasUpdate = true;
  bool hasLateUpdate = true;
  bool hasFixedUpdate = true;
};

template <class T>
const ComponentType& ComponentTypeOf();

// The scheduler of frame routines, as the object model sees it: a component
// that started a routine ends them through it when it is destroyed. The
// runtime's Routines implements it.
class RoutineHost {
 public:
  virtual void EndRoutinesOf(const Component& owner) = 0;
  virtual void StopRoutine(const RoutineHandle& handle) = 0;

 protected:
  ~RoutineHost() = default;
  static void Attach(Component& owner, RoutineHost* host);
  static RoutineHost* HostOf(const Component& owner);
};

namespace detail {
// What Component's own copy constructor copies (the enabled flag and the type
// information), for copies made field by field.
void CopyComponentState(Component& to, const Component& from);
}  // namespace detail

class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return game_object_; }
  Transform* transform() const;

  // Only behaviours use it; a disabled component gets no updates.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Enabled and its game object active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Life-cycle calls. Public so the engine can tell at compile time whether a
  // type overrides Update / LateUpdate (those that do not are never called).
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  // Once per fixed step of game time (Time::fixedDeltaTime), before the
  // frame's update, after Start.
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

  // A copy with fresh identity for Instantiate. The default uses the copy
  // constructor of the concrete type given to AddComponent<T> / NewComponent<T>;
  // a type without one is copied field by field through its description. A
  // type with neither has no copy (null: Instantiate reports it).
  virtual std::unique_ptr<Component> Clone() const;
  // Called on each copy after a whole tree was copied and before any creation
  // call: point references into the original tree at the copies.
  virtual void RemapReferences(const ObjectRemap& /*remap*/) {}

  // Frame routines run on the current application (engine/runtime/routine.h
  // defines Routine and StartRoutineOn). They end when this component is
  // destroyed, at once (their frames go before the component's memory), or
  // when its game object is deactivated.
  template <class R>
  auto StartRoutine(R routine) {
    return StartRoutineOn(*this, std::move(routine));
  }
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  const ComponentType& componentType() const;

 protected:
  Component();
  // Copies the enabled flag and the type information only.
  Component(const Component& other);

  void DestroyNow() override;

 private:
  friend class RoutineHost;
  // Ends this component's routines now (destroys their frames).
  void EndRoutines();

  friend class GameObject;
  friend class SceneManager;
  friend class Transform;
  friend class Instantiator;
  template <class T, class... A>
  friend std::unique_ptr<T> NewComponent(A&&... args);
  friend void detail::CopyComponentState(Component& to, const Component& from);

  GameObject* game_object_ = nullptr;
  const ComponentType* type_ = nullptr;
  RoutineHost* routine_host_ = nullptr;  // the scheduler of its routines, once it started one
  SceneManager* manager_ = nullptr;  // set while it takes part in the frame loop
  bool enabled_ = true;
  bool awoken_ = false;
  bool on_enabled_ = false;  // OnEnable delivered, OnDisable not yet
  bool started_ = false;
  bool destroying_ = false;
  int start_index_ = -1;  // in the pending-start queue
  int update_index_ = -1;
  int late_index_ = -1;
  int fixed_index_ = -1;
};

inline void RoutineHost::Attach(Component& owner, RoutineHost* host) { owner.routine_host_ = host; }
inline RoutineHost* RoutineHost::HostOf(const Component& owner) { return owner.routine_host_; }

// Creates a component of type T with its type information (copying, which
// per-frame calls it has). Registries that build components by type name
// should create them this way.
template <class T, class... A>
std::unique_ptr<T> NewComponent(A&&... args) {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_unique<T>(std::forward<A>(args)...);
  c->type_ = &ComponentTypeOf<T>();
  return c;
}

namespace detail {
template <class T>
constexpr bool OverridesUpdate() {
  if constexpr (requires { &T::Update; })
    return !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
  else
    return true;  // redeclared with narrower access: an override
}
template <class T>
constexpr bool OverridesStart() {
  if constexpr (requires { &T::Start; })
    return !std::is_same_v<decltype(&T::Start), void (Component::*)()>;
  else
    return true;
}
template <class T>
constexpr bool OverridesFixedUpdate() {
  if constexpr (requires { &T::FixedUpdate; })
    return !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
  else
    return true;
}
template <class T>
constexpr bool OverridesLateUpdate() {
  if constexpr (requires { &T::LateUpdate; })
    return !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>;
  else
    return true;
}
}  // namespace detail

template <class T>
const ComponentType& ComponentTypeOf() {
  static const ComponentType type = [] {
    ComponentType t;
    if constexpr (std::is_copy_constructible_v<T>) {
      t.clone = [](const Component& c) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(c));
      };
    } else if constexpr (std::is_default_constructible_v<T> && IsDescribed<T>) {
      t.clone = [](const Component& c) -> std::unique_ptr<Component> {
        const T& from = static_cast<const T&>(c);
        auto copy = std::make_unique<T>();
        ForEachFieldDescriptor<T>([&](auto d) {
          using F = std::remove_cvref_t<decltype(from.*d.pointer)>;
          static_assert(std::is_copy_assignable_v<F>, "described fields of a component must be copyable");
          (*copy).*d.pointer = from.*d.pointer;
        });
        detail::CopyComponentState(*copy, c);
        return copy;
      };
    }
    t.hasStart = detail::OverridesStart<T>();
    t.hasUpdate = detail::OverridesUpdate<T>();
    t.hasLateUpdate = detail::OverridesLateUpdate<T>();
    t.hasFixedUpdate = detail::OverridesFixedUpdate<T>();
    return t;
  }();
  return type;
}

// Original -> copy for every game object and component of an instantiated
// tree.
class ObjectRemap {
 public:
  virtual ~ObjectRemap() = default;
  // The copy of `original`, or `original` itself when it is outside the tree.
  virtual Object* Map(Object* original) const = 0;

  template <class T>
  T* Map(T* original) const {
    return original ? dynamic_cast<T*>(Map(static_cast<Object*>(original))) : nullptr;
  }
  template <class T>
  Ref<T> Map(const Ref<T>& original) const {
    return Ref<T>(Map(original.get()));
  }
};

}  // namespace engine

// Component's templates need the complete GameObject.
#include "engine/core/game_object.h"
