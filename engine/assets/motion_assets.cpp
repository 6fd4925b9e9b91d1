/*
 * Looks up animator states and timeline tracks by name or hash, and derives clip lists and
 * durations from them. Hash lookups rely on UpdateHashes having filled the stored hashes.
 */
#include "engine/assets/motion_assets.h"

#include <algorithm>

namespace engine {

// This is 32-bit FNV-1a. Unsigned arithmetic makes the overflow wrap, and the result may be
// negative as an int, so a negative hash is still valid.
int AnimatorStringToHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

int AnimatorControllerLayer::FindState(std::string_view stateName) const {
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string& n = states[i].name;
    if (n == stateName) return static_cast<int>(i);
    // "Layer.State"
    if (stateName.size() == name.size() + 1 + n.size() && stateName.starts_with(name) &&
        stateName[name.size()] == '.' && stateName.ends_with(n))
      return static_cast<int>(i);
  }
  return -1;
}

int AnimatorControllerLayer::FindStateByHash(int hash) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].nameHash == hash || states[i].fullPathHash == hash) return static_cast<int>(i);
  return -1;
}

std::vector<AnimationClip*> AnimatorController::animationClips() const {
  std::vector<AnimationClip*> out;
  for (const auto& l : layers_)
    for (const auto& s : l.states)
      if (s.clip && std::find(out.begin(), out.end(), s.clip.get()) == out.end()) out.push_back(s.clip.get());
  return out;
}

// Run again after renaming a parameter, state or layer; the layer's name is part of fullPathHash.
void AnimatorController::UpdateHashes() {
  for (auto& p : parameters_) p.nameHash = AnimatorStringToHash(p.name);
  for (auto& l : layers_)
    for (auto& s : l.states) {
      s.nameHash = AnimatorStringToHash(s.name);
      s.fullPathHash = AnimatorStringToHash(l.name + "." + s.name);
    }
}

const TimelineTrack* TimelineAsset::FindTrack(std::string_view trackName) const {
  for (const auto& t : tracks_)
    if (t.name == trackName) return &t;
  return nullptr;
}

double TimelineAsset::duration() const {
  // A positive set duration wins. Otherwise the latest clip end or marker counts: a clip ending at
  // 2.5 and a marker at 4 give 4.
  if (duration_ > 0) return duration_;
  double d = 0;
  for (const auto& t : tracks_) {
    for (const auto& c : t.clips) d = std::max(d, c.end());
    for (const auto& m : t.markers) d = std::max(d, double(m.time));
  }
  return d;
}

}  // namespace engine
