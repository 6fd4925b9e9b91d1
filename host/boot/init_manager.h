#pragma once
// Initialises the services in their fixed order once the content is current.
#include <memory>

#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "host/boot/ab_settings.h"

namespace gameplay {

class InitManager {
 public:
  static InitManager& instance();

  // Resource loader and unload policies, script host settings, table
  // loading, the pool root, then the SDKs. Services not plugged in are skipped.
  void Init(std::shared_ptr<ostrel::ABSettings> abSettings);
  // Creates "PoolRoot" with an identity transform and makes it the pool root.
  void InitPoolManager();
  // Loads the table "AudioConfig" and starts the audio system (the scripts call it).
  void InitAudioManager();

  // Set once Init ran.
  const std::shared_ptr<ostrel::ABSettings>& settings() const { return settings_; }
  engine::GameObject* poolRoot() const { return pool_root_.get(); }

 private:
  std::shared_ptr<ostrel::ABSettings> settings_;
  engine::Ref<engine::GameObject> pool_root_;
};

}  // namespace gameplay
