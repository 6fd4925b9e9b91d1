#pragma once
// The services the start-up sequence drives that live in other subsystems.
// Each is plugged in when its subsystem exists; the sequence runs the steps
// whose service is present and reports the absent ones once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/routine.h"
#include "host/boot/ab_settings.h"
#include "host/resource/progress.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace gameplay {

// The script host's part in start-up and in the frame.
class IBootScriptHost {
 public:
  virtual ~IBootScriptHost() = default;
  virtual void SetConfig(const ostrel::ABSettings& settings) = 0;
  // Loads the scripts, moving progress from start up by span (0.3 + 0.4).
  virtual engine::Routine InitAsync(std::shared_ptr<ostrel::SimpleProgress> progress, float start, float span) = 0;
  // The scripts' entry: require 'Main' and Main.Start.
  virtual void Start() = 0;
  virtual void Tick() = 0;
  // Accepted in every state, also before the scripts started.
  virtual void OnApplicationPause(bool hasPaused) = 0;
  virtual void OnApplicationFocus(bool hasFocus) = 0;
  virtual void OnApplicationQuit() = 0;
};

// The first loading screen.
class IBootLoadingScreen {
 public:
  virtual ~IBootLoadingScreen() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void ShowInitProgress(std::shared_ptr<ostrel::Progress> progress) = 0;
  virtual void SetSkipUpdateCB(std::function<void()> skip) = 0;
};

// Localization: the small built-in language set, the full one from a bundle.
class IBootLocalization {
 public:
  virtual ~IBootLocalization() = default;
  // From the built-in resources.
  virtual void LoadLanguages(const std::string& folder, const std::string& table) = 0;
  // Through the resource manager.
  virtual void ReloadLanguage(const std::string& bundle, const std::string& table) = 0;
  virtual void ChangeLanguage(const std::string& languageId) = 0;
};

// What InitManager.Init sets up in other subsystems, in its order.
class IBootResources {
 public:
  virtual ~IBootResources() = default;
  // Resource loader on bundles or built-in resources, unload policies (the
  // script bundle at once, the rest after 5 s), automatic unloading off.
  virtual void Configure(const ostrel::ABSettings& settings) = 0;
};
class IBootConfigTables {
 public:
  virtual ~IBootConfigTables() = default;
  virtual void Configure(const std::string& configABName, bool encrypt, const std::string& key,
                         const std::string& iv) = 0;
  // Loads the game-wide tables; runs once the resource manager can read the
  // configuration bundle and before anything reads a table.
  virtual void ParseConfig() = 0;
};
class IBootPools {
 public:
  virtual ~IBootPools() = default;
  virtual void SetPoolRoot(engine::Transform* root) = 0;
};
// The audio system, started when the scripts ask for it (InitAudioManager).
class IBootAudio {
 public:
  virtual ~IBootAudio() = default;
  // Loads the table "AudioConfig" and initialises the audio system with it.
  virtual void InitAudioManager() = 0;
};
class IBootSdk {
 public:
  virtual ~IBootSdk() = default;
  // The publisher SDK bridge, analytics (reporting "sdk_init_complete") and the wrappers.
  virtual void Init() = 0;
  // Every collected exception text; may be called from any thread.
  virtual void ReportException(const std::string& text) = 0;
};
// A running content update (the update driver).
class IBootContentUpdate {
 public:
  virtual ~IBootContentUpdate() = default;
  // Completes the update at once (the loading screen's skip control).
  virtual void Skip() = 0;
};

// The game's saved data: loaded early in the start-up routine (before any
// service reads it), ticked every frame for its delayed writes, and written
// out when the application pauses or quits.
class IBootSavedData {
 public:
  virtual ~IBootSavedData() = default;
  virtual void Load() = 0;
  virtual void Tick() = 0;
  // Writes every pending change and asks the store to reach the disk.
  virtual void Save() = 0;
};

// The frame-rate overlay, present in debug mode.
class IBootFpsOverlay {
 public:
  virtual ~IBootFpsOverlay() = default;
  virtual void Attach(engine::GameObject* host) = 0;
  virtual void StartRecorder() = 0;
};

struct BootServices {
  static BootServices& instance();

  std::shared_ptr<IBootScriptHost> scriptHost;
  std::shared_ptr<IBootLoadingScreen> loadingScreen;
  std::shared_ptr<IBootLocalization> localization;
  std::shared_ptr<IBootResources> resources;
  std::shared_ptr<IBootConfigTables> configTables;
  std::shared_ptr<IBootPools> pools;
  std::shared_ptr<IBootAudio> audio;
  std::shared_ptr<IBootSdk> sdk;
  std::shared_ptr<IBootFpsOverlay> fpsOverlay;
  std::shared_ptr<IBootSavedData> savedData;
  // Creates and runs the update driver against versionUrl; it calls
  // onComplete once the update completed or was skipped. Unset: content
  // update is not available and start-up goes on directly.
  std::function<std::shared_ptr<IBootContentUpdate>(const std::string& versionUrl, std::function<void()> onComplete)>
      contentUpdate;
  // Points the bundle opener at the newest copy of each bundle already on
  // the device; run when a start makes no update check (no version address,
  // IsUseAAB off). Unset: bundles open from the packaged folder.
  std::function<void()> deviceContent;
  // The effect manager's per-frame tick.
  std::function<void()> effectsTick;
  // The window manager's start (its host windows come from the table
  // "UIConfig"), once the game-wide tables are loaded.
  std::function<void()> uiInit;

  // Names of the services not plugged in, in start-up order.
  std::vector<std::string> Missing() const;
};

// Plugs the scene-object pools in (PoolManager's root).
void InstallPools();
// Plugs the audio system in.
void InstallAudio();

}  // namespace gameplay
