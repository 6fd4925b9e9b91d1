/*
 * Boots a packed game, runs its frames and turns the way it ended into an exit status. RunCommand
 * parses the options, opens the game folder, creates the application, installs the services, loads
 * the first scene, applies the switches and then runs to a limit or a quit. A signal or a failed
 * start-up reaches the running game through a component that polls for them each frame. Log lines
 * are counted from before the application exists until after it is gone, so that --strict and the
 * summary see errors from shutdown too.
 */
#include "apps/ostrel/run_command.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "apps/ostrel/boot_resources.h"
#include "apps/ostrel/content_update.h"
#include "host/boot/boot_localization.h"
#include "apps/ostrel/first_scene.h"
#include "apps/ostrel/run_options.h"
#include "apps/ostrel/screen_output.h"
#include "apps/ostrel/saved_data.h"
#include "engine/audio/audio_output.h"
#include "engine/audio/sdl/sdl_audio_backend.h"
#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "engine/io/game_folder.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/application.h"
#include "host/boot/boot_monitor.h"
#include "host/boot/config_manager.h"
#include "host/ui/ui_system.h"
#include "host/boot/boot_types.h"
#include "host/boot/dynamic_config.h"
#include "host/core/log_system.h"
#include "host/script/lua_manager.h"
#include "host/platform/sdk_boot.h"

namespace ostrel::cli {

namespace {

// Written by the signal handler and read by the frame loop, which the handler can interrupt at any
// point; hence atomic.
std::atomic<bool> g_stop_requested{false};

// The first signal asks the run to end as a quitting game does; a second one
// ends the process at once, whatever shutdown is waiting for.
extern "C" void OnStopSignal(int sig) {
  // exchange answers the old value: false for the first signal, true for the second. _Exit then
  // skips destructors and exit handlers, and the status follows the shell's custom, such as 130
  // for SIGINT (128 + 2).
  if (g_stop_requested.exchange(true)) std::_Exit(128 + sig);
}

// Ends the run when the user interrupts it or start-up fails.
class RunWatch : public engine::Component {
 public:
  // The condition stays true once it is met, so quitting_ keeps Quit from being called again in
  // each frame that follows.
  void Update() override {
    if (g_stop_requested.load() || gameplay::BootMonitor::instance().failed()) {
      if (!quitting_) {
        quitting_ = true;
        engine::Application::current()->Quit();
      }
    }
  }

 private:
  bool quitting_ = false;
};

struct LogCounts {
  std::atomic<int> warnings{0};
  std::atomic<int> errors{0};
};

// --log-level and --verbose. The host's facade drops lines below the level
// before formatting them; the engine's filter drops the rest.
void ApplyLogOptions(const RunOptions& options) {
  // With no level given, or with debug, both filters stay as they are; info raises the facade's
  // level alone.
  engine::Log::SetNativeStacks(options.verbose);
  if (options.logLevel == "info") {
    LogSystem::SetMinimumLevel(LogLvl::Info);
  } else if (options.logLevel == "warn") {
    LogSystem::SetMinimumLevel(LogLvl::Warn);
    engine::Log::SetMinimum(engine::LogType::Warning);
  } else if (options.logLevel == "error") {
    LogSystem::SetMinimumLevel(LogLvl::Error);
    // Assert is the lowest type that counts as an error, here and in the run's log counter.
    engine::Log::SetMinimum(engine::LogType::Assert);
  }
}

// Returns the code it was given, so an error can be printed and returned in one statement.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "ostrel: %s\n", message.c_str());
  return code;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args) {
  RunOptions options;
  try {
    options = ParseRunOptions(args);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "ostrel run: %s (see ostrel run --help)\n", e.what());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kRunHelp, stdout);
    return kExitOk;
  }

  try {
    engine::GameFolder::Open(options.gameDir);
  } catch (const engine::Error& e) {
    return Fail(kExitBadGame, e.what());
  }
  if (!options.dataDir.empty()) engine::DataPaths::SetPersistentDataPath(options.dataDir);
  ApplyLogOptions(options);

  LogCounts counts;
  using LogHandler = engine::Delegate<void(std::string_view, std::string_view, engine::LogType)>;
  const LogHandler counter = LogHandler::Keyed(&counts, [&counts](std::string_view, std::string_view, engine::LogType type) {
    if (type == engine::LogType::Warning) counts.warnings++;
    if (type >= engine::LogType::Assert) counts.errors++;
  });
  engine::Log::messageReceived().Add(counter);
  // Removes the handler on every way out of the function. Declared after counts, it is destroyed
  // first, so the handler cannot reach counters that are already gone.
  struct Unsubscribe {
    const LogHandler& handler;
    ~Unsubscribe() { engine::Log::messageReceived().Remove(handler); }
  } unsubscribe{counter};

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  // These outlive the block below because the summary is printed after the application has been
  // destroyed.
  int code = kExitOk;
  int frames = 0;
  double gameTime = 0;
  std::string phase;
  {
    engine::Application app;
    try {
      InstallScreenOutput(app, options);
    } catch (const engine::Error& e) {
      return Fail(kExitFailed, e.what());
    }
    // Sound reaches the device in windowed runs, or when asked for.
    struct AudioOff {
      // Takes the backend away on the early returns too, and before app is destroyed, since it is
      // declared after app.
      ~AudioOff() { engine::AudioOutput::SetBackend(nullptr); }
    } audioOff;
    // An empty option means the user did not choose: a window then brings sound, while an explicit
    // "null" keeps it silent. Sound that was asked for must work or the run fails; sound that
    // merely came with the window may be missing.
    if (options.audio == "sdl" || (options.audio.empty() && options.window)) {
      try {
        engine::AudioOutput::SetBackend(engine::MakeSdlAudioBackend());
      } catch (const engine::Error& e) {
        if (options.audio == "sdl") return Fail(kExitFailed, std::string("--audio sdl: ") + e.what());
        engine::Log::Warning(std::string("the game runs without sound: ") + e.what());
      }
    }
    auto& monitor = gameplay::BootMonitor::instance();
    // Starts at a value outside the progress range, so that a first report of 0 is printed as
    // well.
    float shown = -1;
    monitor.progressChanged().Add(engine::Delegate<void(float)>::Keyed(&shown, [&shown](float value) {
      if (value == shown) return;
      shown = value;
      std::printf("start-up progress %s\n", engine::Format("{0:0.00}", value).c_str());
      // Output to a pipe is buffered in blocks; without the flush a calling script would see the
      // progress late.
      std::fflush(stdout);
    }));

    // Types and services come before LoadFirstScene, so that they are in place when the scene's
    // components are created.
    gameplay::RegisterBootTypes();
    gameplay::InstallLocalization(options.language);
    InstallConsoleContentUpdate(options);
    InstallBootResources();
    gameplay::InstallConfigTables();
    gameplay::InstallPools();
    gameplay::InstallAudio();
    gameplay::InstallUI();
    InstallScriptHost();
    InstallSavedData();
    try {
      // A desktop run shows the device's toasts and vibrations as log lines.
      gameplay::InstallSdk({options.sdkScenario, true});
    } catch (const engine::Error& e) {
      return Fail(kExitUsage, std::string("--sdk-scenario: ") + e.what());
    }
    try {
      LoadFirstScene(engine::ApplicationInfo::firstScene());
    } catch (const engine::Error& e) {
      return Fail(kExitBadGame, e.what());
    }

    // Null when the loaded scene holds no such component. That matters just to runs that set a
    // switch or an address, so others go on without it.
    gameplay::DynamicConfig* dc = gameplay::DynamicConfig::instance();
    if ((!options.switches.empty() || !options.versionUrl.empty()) && !dc)
      return Fail(kExitBadGame, "the first scene has no DynamicConfig, so --set and --version-url cannot apply");
    try {
      for (const auto& [name, value] : options.switches) dc->SetSwitch(name, value);
    } catch (const engine::Error& e) {
      return Fail(kExitUsage, std::string("--set: ") + e.what());
    }
    // Comes after the --set loop, so the address given here has the last word.
    if (!options.versionUrl.empty()) {
      dc->versionUrl = options.versionUrl;
      dc->enableABUpdate = true;
    }

    engine::GameObject* watch = engine::GameObject::Create("ostrel run");
    // Keeps the watch alive when the game loads another scene; otherwise a signal would no longer
    // end the run.
    engine::Object::DontDestroyOnLoad(watch);
    watch->AddComponent<RunWatch>();

    std::string pictureError;
    engine::RunLimits limits;
    if (options.frames) limits.frames = static_cast<int>(*options.frames);
    if (options.seconds) limits.seconds = *options.seconds;
    if (options.frameTime) limits.frameTime = static_cast<float>(*options.frameTime);
    // With --frames 0 the scene is loaded but no frame runs, so the picture and the quit are
    // skipped too.
    if (options.frames && *options.frames == 0) {
      frames = 0;
    } else {
      frames = app.Run(limits);
      try {
        FinishScreenOutput(app);
      } catch (const engine::Error& e) {
        // Kept for later instead of returned, so that the game still quits and its services save.
        pictureError = e.what();
      }
      // A run that reached its limit ends as a quitting game does, so services save.
      if (!app.isQuitting()) app.Quit();
    }
    gameTime = app.time();
    phase = gameplay::BootPhaseName(monitor.phase());
    // A failed start-up is named before an unfinished one. A run stopped by a signal is not called
    // unfinished, and a picture error replaces whichever code was set.
    if (monitor.failed()) {
      code = Fail(kExitFailed, "start-up failed: " + monitor.failure());
    } else if (!monitor.started() && !g_stop_requested.load()) {
      // "Updated" and "stuck" must not look alike to a calling script.
      code = Fail(kExitUnfinished, "the run's limit came before start-up finished (start-up: " + phase + ")");
    }
    if (!pictureError.empty()) code = Fail(kExitFailed, pictureError);
  }
  // Replaces a successful status alone, so a more precise failure keeps its own code.
  if (options.strict && code == kExitOk && counts.errors.load() > 0)
    code = Fail(kExitErrorsLogged, "--strict: " + std::to_string(counts.errors.load()) + " errors were logged");
  // Closed after the application is gone, so that preferences set while it shuts down are still
  // accepted.
  engine::PlayerPrefs::Close();

  std::printf("%s\n", engine::Format("ran {0} frames, {1:0.00} s of game time; start-up: {2}; {3} warnings, {4} errors",
                                     frames, gameTime, phase, counts.warnings.load(), counts.errors.load())
                          .c_str());
  return code;
}

}  // namespace ostrel::cli
