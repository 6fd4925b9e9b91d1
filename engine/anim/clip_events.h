#pragma once
// Which events of a clip a playhead move crosses (see animation.h for the
// rule). Shared by the clip player, the animator and the timeline.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/anim/animation_curve.h"
#include "engine/assets/asset_types.h"

namespace engine {

// The most crossings one playhead move delivers. A move past it (a looping
// clip with a huge step) delivers the first ones in playhead order, counts
// the rest without visiting them, and logs how many were left out.
inline constexpr std::size_t kMaxClipEventCrossings = 4096;

// Appends to `out` the indices of `events` crossed when a clip's time moves
// from `from` to `to` (seconds, unbounded: a looping clip's time keeps
// growing), in the order the playhead meets them: every crossing of every
// pass. `mode` is Once, ClampForever, Loop or PingPong; event times are held
// inside [0, length]. `clipName` names the clip in the log line. Answers the
// number of crossings left out (0 unless the bound was reached).
std::uint64_t CollectClipEvents(const std::vector<AnimationEvent>& events, double length, WrapMode mode, double from,
                                double to, bool includeFrom, std::vector<int>& out, std::string_view clipName = {});

}  // namespace engine
