#pragma once
// A clip's curves bound to the properties they animate below one object:
// resolved once per clip version (a name that finds nothing is logged once,
// naming the clip and the property, and the rest plays), then applied at a
// time without looking anything up.
#include <boost/container/small_vector.hpp>
#include <cstdint>

#include "engine/core/ref.h"

namespace engine {

class AnimationClip;
class Component;
class GameObject;
struct FieldInfo;

struct BoundProperty {
  enum class Kind : std::uint8_t { LocalPosition, LocalScale, LocalEuler, Float, Double, Vec2, Vec3, Vec4 };
  Kind kind = Kind::Float;
  std::uint8_t width = 1;
  bool partial = false;  // some elements are not animated: read them first
  Ref<Component> target;
  const FieldInfo* field = nullptr;
  void* fieldObject = nullptr;
  int curve[4] = {-1, -1, -1, -1};  // index into the clip's curves per element
};

struct ClipBinding {
  const AnimationClip* clip = nullptr;
  unsigned version = 0;
  const GameObject* root = nullptr;
  // Most clips animate one or two properties: kept inline, beside the player.
  boost::container::small_vector<BoundProperty, 2> properties;

  bool IsFor(const AnimationClip& c, const GameObject& r) const;
  void Bind(GameObject& root, const AnimationClip& clip);
  // Sets every bound property to the curves' values at `time`; with a weight
  // below 1, moves each value that far from what it is towards them.
  void Apply(const AnimationClip& clip, float time, float weight = 1) const;
};

}  // namespace engine
