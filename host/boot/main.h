#pragma once
// The entry component of the first scene: installs logging, opens the first
// loading screen, brings the content up to date (or skips that), initialises
// the services in their order, starts the scripts and then drives the
// per-frame ticks of the host.
#include <memory>
#include <string>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"
#include "engine/runtime/routine.h"
#include "host/boot/ab_settings.h"
#include "host/boot/boot_services.h"
#include "host/resource/progress.h"

namespace gameplay {

class Main : public engine::Component {
 public:
  // The start-up sequence.
  void Start() override;
  // The script tick (once the scripts started), the effect manager, then the
  // tick manager; each in its own catch, so a failing one does not stop the others.
  void Update() override;
  void OnApplicationPause(bool hasPaused) override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnApplicationQuit() override;

  // The content update against versionUrl or testVersionUrl, or the direct start-up.
  void StartUpdate();
  void StartABUpdate(const std::string& versionUrl);
  // Called by the update driver when the update completed or was skipped.
  void StartInitRoutine();
  // The loading screen's skip control; nothing when no update runs.
  void SkipABUpdate();
  // The start-up routine: services, full language set, scripts, entry.
  engine::Routine StartInit();

  bool isLuaInited() const { return is_lua_inited_; }
  const std::shared_ptr<ostrel::ABSettings>& settings() const { return settings_; }
  std::shared_ptr<ostrel::SimpleProgress> initProgress() const { return init_progress_; }

  BOOST_DESCRIBE_CLASS(Main, (), (), (), ())

 private:
  void Fail(const std::string& message);
  void SaveData();

  std::shared_ptr<ostrel::ABSettings> settings_;
  std::shared_ptr<ostrel::SimpleProgress> init_progress_;
  bool fps_drawer_ = false;
  bool is_lua_inited_ = false;
  bool init_started_ = false;
  std::shared_ptr<IBootContentUpdate> ab_updater_;
};


}  // namespace gameplay
