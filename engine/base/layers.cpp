/*
 * Keeps one process-wide table of layer names and tags, and translates between names, indices and
 * bit masks. Both lists live in a single state object that is built on first use and guarded by
 * one mutex. Building it also registers a hook that restores the built-in names on a process
 * reset. Results are returned by value, so callers hold no reference into the table.
 */
#include "engine/base/layers.h"

#include <array>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace engine {

namespace {

// The position is the layer number; the empty entry keeps layer 3 unnamed.
constexpr std::array<const char*, 6> kBuiltinLayers{"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
constexpr std::array<std::string_view, 7> kBuiltinTags{"Untagged", "Respawn", "Finish", "EditorOnly",
                                                       "MainCamera", "Player", "GameController"};

struct State {
  std::mutex mu;
  std::array<std::string, LayerMask::kLayerCount> layers;
  std::vector<std::string> tags;
  State() { Reset(); }
  // Takes no lock: the constructor needs none, and other callers already hold mu.
  void Reset() {
    for (auto& l : layers) l.clear();
    for (std::size_t i = 0; i < kBuiltinLayers.size(); ++i) layers[i] = kBuiltinLayers[i];
    tags.assign(kBuiltinTags.begin(), kBuiltinTags.end());
  }
};

State& S() {
  // Never deleted, so static destructors can still use it. The hook calls S() again, so it must
  // not run before this initializer finishes.
  static State* s = [] {
    auto* st = new State;
    ProcessReset::AddHook(st, [] {
      std::lock_guard lock(S().mu);
      S().Reset();
    });
    return st;
  }();
  return *s;
}

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed layers store "", so an empty name would otherwise match layer 3.
  if (name.empty()) return -1;
  State& s = S();
  std::lock_guard lock(s.mu);
  for (int i = 0; i < kLayerCount; ++i)
    if (s.layers[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return {};
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.layers[static_cast<std::size_t>(layer)];
}

std::uint32_t LayerMask::GetMask(const std::vector<std::string>& names) {
  std::uint32_t mask = 0;
  // Each lookup locks separately. "Default" and "UI" give bits 0 and 5, a mask of 33.
  for (const auto& n : names)
    if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
  return mask;
}

void LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount)
    throw ArgumentError("layer " + std::to_string(layer) + " is out of range (0-31)");
  State& s = S();
  std::lock_guard lock(s.mu);
  // Several layers may be unnamed, and a layer may be given its own name again. Checking under the
  // lock that covers the write stops two threads claiming one name.
  if (!name.empty())
    for (int i = 0; i < kLayerCount; ++i)
      if (i != layer && s.layers[static_cast<std::size_t>(i)] == name)
        throw ArgumentError("layer name \"" + name + "\" is already layer " + std::to_string(i));
  s.layers[static_cast<std::size_t>(layer)] = std::move(name);
}

void LayerMask::ResetNames() {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.Reset();
}

bool Tags::IsDefined(std::string_view tag) {
  State& s = S();
  std::lock_guard lock(s.mu);
  for (const auto& t : s.tags)
    if (t == tag) return true;
  return false;
}

void Tags::Add(std::string tag) {
  if (tag.empty()) throw ArgumentError("a tag must not be empty");
  State& s = S();
  std::lock_guard lock(s.mu);
  // Adding an existing tag does nothing, which keeps the list free of duplicates.
  for (const auto& t : s.tags)
    if (t == tag) return;
  s.tags.push_back(std::move(tag));
}

std::vector<std::string> Tags::All() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.tags;
}

void Tags::Reset() {
  State& s = S();
  std::lock_guard lock(s.mu);
  // Leaves layer names alone, unlike State::Reset.
  s.tags.assign(kBuiltinTags.begin(), kBuiltinTags.end());
}

}  // namespace engine
