#pragma once
// An animation player as data: its default clip.
#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class Animation : public Component {
 public:
  // The default clip.
  Ref<AnimationClip> clip;
  bool playAutomatically = true;

  BOOST_DESCRIBE_CLASS(Animation, (), (clip, playAutomatically), (), ())
};

}  // namespace engine
