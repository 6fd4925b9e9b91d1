#pragma once
// A packed game folder: "app.json", "Resources/" and "StreamingAssets/".
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct GameFolder {
  std::filesystem::path dir;
  std::string productName;
  std::string version;
  std::string platform;
  std::string firstScene;
  // Optional: "layers" {"8": "Ground", ...} names user layers (8-31; the
  // built-in ones may be renamed too) and "tags" ["Enemy", ...] adds tags.
  std::vector<std::pair<int, std::string>> layers;
  std::vector<std::string> tags;

  // Reads and checks dir/"app.json". Throws IOError when it cannot be read
  // and FormatError when it is not valid; the message is "path: problem".
  static GameFolder Read(const std::filesystem::path& dir);
  // Read, then Apply.
  static GameFolder Open(const std::filesystem::path& dir);
  // Makes this the running game: data paths and application facts.
  void Apply() const;
  // The layer names and tags alone (what the content builder needs).
  void ApplyLayersAndTags() const;
};

}  // namespace engine
