/*
 * Runs the host from its first frame to quit. Start checks the settings asset and DynamicConfig,
 * sets up logging, error collection and the loading screen, then either launches a content update
 * or goes straight on; both ways meet in StartInitRoutine, which starts the StartInit coroutine
 * once. That coroutine spreads the service set-up over several frames and at the end sets
 * is_lua_inited_, the flag that lets Update tick the scripts. The members of BootServices may be
 * null, so each use tests them first. Start-up errors end in Fail, which tells the boot monitor.
 */
#include "host/boot/main.h"

#include <exception>

#include "engine/assets/resources.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/ref.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/time.h"
#include "host/boot/boot_monitor.h"
#include "host/boot/dynamic_config.h"
#include "host/boot/exception_handler.h"
#include "host/boot/init_manager.h"
#include "host/core/engine_logger.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "host/core/time_profiler.h"

namespace gameplay {

namespace {
// Reports every value it takes to the boot monitor.
class InitProgress : public ostrel::SimpleProgress {
 protected:
  void set_value(float v) override {
    ostrel::SimpleProgress::set_value(v);
    BootMonitor::instance().ReportProgress(v);
  }
};

// The full text of the exception being handled, as an error in the engine log.
void LogCurrentError(const char* where) {
  // std::current_exception() is null outside a handler, so this may be called only from inside a
  // catch block.
  const std::string text = std::string(where) + ": " + ostrel::DescribeError(std::current_exception());
  engine::Log::Write(engine::LogType::Error, text, engine::CurrentStackTrace(2));
}

// The separator goes in front of each name but the first: {"a", "b"} gives "a, b", and an empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
}  // namespace

void Main::Fail(const std::string& message) {
  engine::Log::Error("start-up failed: " + message);
  BootMonitor::instance().Fail(message);
}

void Main::Start() {
  try {
    engine::Log::Info("game start!");
    // Loaded before anything else because StartUpdate reads IsUseAAB from it and StartInit hands
    // it to InitManager.
    settings_ = engine::Resources::Load<ostrel::ABSettings>(ostrel::ABSettings::kAssetName);
    if (!settings_) {
      Fail("the settings asset \"ABSettings\" is missing from the built-in resources or unreadable");
      return;
    }
    DynamicConfig* dc = DynamicConfig::instance();
    if (!dc) {
      Fail("the first scene has no DynamicConfig");
      return;
    }
    if (!dc->isPrintLog) engine::Log::SetMinimum(engine::LogType::Error);
    ostrel::LogSystem::SetLogger(std::make_shared<ostrel::EngineLogger>());
    auto& services = BootServices::instance();
    if (ostrel::ExceptionHandler* eh = ostrel::ExceptionHandler::instance()) {
      if (services.sdk) {
        // Held weakly so that the subscription does not keep the SDK alive; once it is gone,
        // lock() gives null and the text is dropped.
        std::weak_ptr<IBootSdk> sdk = services.sdk;
        eh->onExceptionCollect.Add(engine::Delegate<void(const std::string&)>::Keyed(
            this, [sdk](const std::string& text) {
              if (auto s = sdk.lock()) s->ReportException(text);
            }));
      }
    } else {
      engine::Log::Warning("the first scene has no ExceptionHandler: errors are not collected");
    }
    ostrel::TimeProfiler::instance().Start("host init");
    if (dc->isDebugMode && services.fpsOverlay) {
      services.fpsOverlay->Attach(gameObject());
      // Remembers that the overlay was attached, so that StartInit starts the recorder only in
      // that case.
      fps_drawer_ = true;
    }
    if (services.localization) {
      services.localization->LoadLanguages("InitConfig", "LanguageConfig");
      if (dc->isDebugMode && !dc->testLanguageId.empty()) services.localization->ChangeLanguage(dc->testLanguageId);
    }
    if (services.loadingScreen) {
      services.loadingScreen->Open();
      if (dc->canSkipUpdate) {
        // The callback can be called after this component is gone, so it holds a Ref and tests it
        // on each call instead of capturing a bare this.
        engine::Ref<Main> self(this);
        services.loadingScreen->SetSkipUpdateCB([self] {
          if (Main* m = self.get()) m->SkipABUpdate();
        });
      }
    }
    if (auto missing = services.Missing(); !missing.empty())
      engine::Log::Warning("start-up: services not present yet: " + Join(missing));
    // Set before StartUpdate, which moves the phase on to UPDATING or INITIALISING; set later, it
    // would overwrite the newer phase.
    BootMonitor::instance().SetPhase(EnumBootPhase::STARTED);
    StartUpdate();
  } catch (...) {
    LogCurrentError("start-up");
    Fail(ostrel::DescribeError(std::current_exception()));
  }
}

// Picks one of three ways. With IsUseAAB set, neither update runs, whatever the switches say.
// Otherwise enableABUpdate wins over testABUpdate: with both true, versionUrl is used and
// testVersionUrl is ignored.
void Main::StartUpdate() {
  const DynamicConfig* dc = DynamicConfig::instance();
  const bool aab = settings_ && settings_->IsUseAAB;
  if (dc && !aab && dc->enableABUpdate) {
    StartABUpdate(dc->versionUrl);
  } else if (dc && !aab && dc->testABUpdate) {
    StartABUpdate(dc->testVersionUrl);
  } else {
    // No check: content downloaded by an earlier update still counts.
    if (auto& device = BootServices::instance().deviceContent; device && !aab) device();
    StartInitRoutine();
  }
}

void Main::StartABUpdate(const std::string& versionUrl) {
  auto& starter = BootServices::instance().contentUpdate;
  // Without an updater the start-up still goes on, with the content already there, and the phase
  // never becomes UPDATING.
  if (!starter) {
    engine::Log::Warning("content update is not available");
    StartInitRoutine();
    return;
  }
  BootMonitor::instance().SetPhase(EnumBootPhase::UPDATING);
  engine::Ref<Main> self(this);
  // The handle is kept so that SkipABUpdate can reach the running update.
  ab_updater_ = starter(versionUrl, [self] {
    if (Main* m = self.get()) m->StartInitRoutine();
  });
}

void Main::StartInitRoutine() {
  // The update driver calls back once; a second call must not run start-up twice.
  if (init_started_) return;
  // Set before the routine starts, so that a call made while it runs already returns above.
  // Nothing resets it, so a failed start-up is not tried again.
  init_started_ = true;
  StartRoutine(StartInit());
}

void Main::SkipABUpdate() {
  if (ab_updater_) ab_updater_->Skip();
}

// Runs as a coroutine, so after the first co_await it is no longer under the catch in Start and
// needs its own. Update goes on being called between its steps.
engine::Routine Main::StartInit() {
  auto& monitor = BootMonitor::instance();
  monitor.SetPhase(EnumBootPhase::INITIALISING);
  auto& services = BootServices::instance();
  try {
    init_progress_ = std::make_shared<InitProgress>();
    init_progress_->SetValue(0.1f);
    if (services.loadingScreen) services.loadingScreen->ShowInitProgress(init_progress_);
    engine::Time::SetTargetFrameRate(60);
    // The wipe must come before savedData loads, or the load could still read preferences that are
    // about to be deleted.
    if (DynamicConfig* dc = DynamicConfig::instance(); dc && dc->isDeleteAll) engine::PlayerPrefs::DeleteAll();
    if (services.savedData) services.savedData->Load();
    // Gives up the rest of this frame, so the loading screen can be drawn before the heavier steps
    // below.
    co_await engine::NextFrame{};

    InitManager::instance().Init(settings_);
    init_progress_->SetValue(0.2f);
    if (services.localization) services.localization->ReloadLanguage("config", "LanguageConfig");
    if (services.configTables) services.configTables->ParseConfig();
    if (services.uiInit) services.uiInit();
    engine::Resources::UnloadUnusedAssets();
    init_progress_->SetValue(0.3f);
    co_await engine::NextFrame{};

    ostrel::TimeProfiler::instance().Record("before init lua");
    // The routine waits here until the script host is ready; is_lua_inited_ is still false, so
    // Update does not tick it half set up.
    if (services.scriptHost) co_await services.scriptHost->InitAsync(init_progress_, 0.3f, 0.4f);

    if (services.loadingScreen) services.loadingScreen->Close();
    if (services.scriptHost) services.scriptHost->Start();
    ostrel::TimeProfiler::instance().Check("init over", 0);
    // Set only after Start() has returned, so the first script tick follows it. It is also set
    // when there is no script host, which is why Update tests both.
    is_lua_inited_ = true;
    // Fetched again rather than kept from before the waits, since the object may have gone in the
    // meantime.
    const DynamicConfig* dc = DynamicConfig::instance();
    if (dc && dc->isDebugMode && fps_drawer_ && services.fpsOverlay) services.fpsOverlay->StartRecorder();
    monitor.SetPhase(EnumBootPhase::RUNNING);
  } catch (...) {
    // An exception before is_lua_inited_ is set leaves the scripts unticked for good, while the
    // other ticks in Update carry on.
    LogCurrentError("start-up routine");
    Fail(ostrel::DescribeError(std::current_exception()));
  }
}

void Main::Update() {
  auto& services = BootServices::instance();
  if (is_lua_inited_ && services.scriptHost) {
    try {
      services.scriptHost->Tick();
    } catch (...) {
      LogCurrentError("script tick");
    }
  }
  if (services.effectsTick) {
    try {
      services.effectsTick();
    } catch (...) {
      LogCurrentError("effect tick");
    }
  }
  try {
    ostrel::TickManager::instance().Tick();
  } catch (...) {
    LogCurrentError("tick");
  }
  // Comes last, so that changes made by the scripts, effects and tick manager in this frame are
  // already in place.
  if (services.savedData) {
    try {
      services.savedData->Tick();
    } catch (...) {
      LogCurrentError("saved data tick");
    }
  }
}

// Shared by pause and quit. An exception from Save is logged and goes no further, so it cannot
// break out of those handlers.
void Main::SaveData() {
  if (auto& s = BootServices::instance().savedData) {
    try {
      s->Save();
    } catch (...) {
      LogCurrentError("saving data");
    }
  }
}

void Main::OnApplicationPause(bool hasPaused) {
  if (auto& s = BootServices::instance().scriptHost) s->OnApplicationPause(hasPaused);
  if (hasPaused) SaveData();  // the scripts' last changes included
}

void Main::OnApplicationFocus(bool hasFocus) {
  if (auto& s = BootServices::instance().scriptHost) s->OnApplicationFocus(hasFocus);
}

void Main::OnApplicationQuit() {
  if (auto& s = BootServices::instance().scriptHost) s->OnApplicationQuit();
  // Saved after the scripts' quit handler, so that what it changes is written too.
  SaveData();
}

}  // namespace gameplay

