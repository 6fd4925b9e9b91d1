#pragma once
// The game's 32 named layers and its tags. A game object is on one layer
// (0-31) and carries one tag; physics queries and collisions filter by layer
// masks (bit n is layer n). The names come from the game's settings
// ("layers" and "tags" in app.json); layers 0, 1, 2, 4 and 5 and the tags
// below are built in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class LayerMask {
 public:
  static constexpr int kLayerCount = 32;
  static constexpr int kDefault = 0;
  static constexpr int kIgnoreRaycast = 2;
  // Every layer but "Ignore Raycast": what a query without a mask sees.
  static constexpr std::uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycast);
  static constexpr std::uint32_t kAllLayers = ~0u;

  LayerMask() = default;
  explicit LayerMask(std::uint32_t bits) : value(bits) {}

  // The layer's index, -1 for an unknown name.
  static int NameToLayer(std::string_view name);
  // "" for an unnamed layer or an index out of 0-31.
  static std::string LayerToName(int layer);
  // The mask of the named layers; unknown names add nothing.
  static std::uint32_t GetMask(const std::vector<std::string>& names);

  // Names a layer ("" leaves it unnamed). ArgumentError for an index out of
  // 0-31 or a name another layer has.
  static void SetLayerName(int layer, std::string name);
  // Back to the built-in names only.
  static void ResetNames();

  std::uint32_t value = kDefaultRaycastLayers;
};

class Tags {
 public:
  static constexpr std::string_view kUntagged = "Untagged";
  // Built-in and game tags.
  static bool IsDefined(std::string_view tag);
  // Adds a game tag; ArgumentError for an empty one.
  static void Add(std::string tag);
  static std::vector<std::string> All();
  // Back to the built-in tags only.
  static void Reset();
};

}  // namespace engine
