#pragma once
// Which events of a clip a playhead move crosses (see animation.h for the
// rule). Shared by the clip player, the animator and the timeline.
#include <vector>

#include "engine/anim/animation_curve.h"
#include "engine/assets/asset_types.h"

namespace engine {

// Appends to `out` the indices of `events` crossed when a clip's time moves
// from `from` to `to` (seconds, unbounded: a looping clip's time keeps
// growing), in the order the playhead meets them. `mode` is Once,
// ClampForever, Loop or PingPong; event times are held inside [0, length].
// One call covers at most 16 whole passes of a looping clip.
void CollectClipEvents(const std::vector<AnimationEvent>& events, double length, WrapMode mode, double from, double to,
                       bool includeFrom, std::vector<int>& out);

}  // namespace engine
