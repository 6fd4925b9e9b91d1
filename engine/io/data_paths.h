#pragma once
// The folders a game sees: the writable data folder, the game folder, its
// packaged data folder and a cache folder. Settings, read from any thread.
#include <string>

namespace engine {

class DataPaths {
 public:
  // The writable data folder; created when read. Default:
  // $XDG_DATA_HOME/ostrel/<productName>, else ~/.local/share/ostrel/<productName>.
  static std::string persistentDataPath();
  // Empty restores the default.
  static void SetPersistentDataPath(std::string path);

  // The game folder; the current folder until set.
  static std::string dataPath();
  static void SetDataPath(std::string path);
  // The packaged data folder: dataPath() + "/StreamingAssets".
  static std::string streamingAssetsPath();

  // A cache folder the system may clear; created when read. Default:
  // $XDG_CACHE_HOME/ostrel/<productName>, else ~/.cache/ostrel/<productName>.
  static std::string temporaryCachePath();
  static void SetTemporaryCachePath(std::string path);

  // Back to the defaults.
  static void Reset();
};

}  // namespace engine
