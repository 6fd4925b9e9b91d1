#pragma once
// The root of every engine object: a name, an instance id and a life token.
// Whoever owns the object holds it by unique_ptr (scenes, game objects) or
// shared_ptr (assets); everyone else holds a Ref<T>, which goes null once the
// token is reset.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/life.h"

namespace engine {

class Object {
 public:
  virtual ~Object();
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Unique for the process, never reused (64 bits: a game that makes objects
  // all day never wraps into an id still in use).
  std::int64_t GetInstanceID() const { return instance_id_; }

  // False once the object was destroyed (Destroy takes effect at the end of
  // the frame, DestroyImmediate at once).
  bool IsAlive() const { return life_ != nullptr; }
  WeakLife Life() const { return life_; }

  // Destroys the object at the end of the current frame, or at the end of the
  // first frame whose game time is at least `delaySeconds` later. Without a
  // scene manager the object is destroyed at once.
  static void Destroy(Object* obj, float delaySeconds = 0);
  static void DestroyImmediate(Object* obj);
  // Destroys an asset (an object no scene owns, a template tree included)
  // at once and without life-cycle calls: every handle to it reads null.
  // Its owner still holds and frees the memory.
  static void DestroyAsset(Object* obj);
  // Moves a root game object (or the game object of a component) to the
  // scene that survives scene unloads.
  static void DontDestroyOnLoad(Object* obj);

 protected:
  Object();
  explicit Object(std::string name);
  // A copy has the same name and a fresh identity.
  Object(const Object& other);

  // Kind-specific destruction; the default only resets the life token.
  virtual void DestroyNow();
  // Resets the life token: every Ref to this object reads null from now on.
  void MarkDestroyed();

 private:
  std::string name_;
  std::int64_t instance_id_;
  LifeToken life_;
};

}  // namespace engine
