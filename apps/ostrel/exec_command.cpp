/*
 * Runs one Lua script inside a full engine Application and turns the way it ended into an exit
 * status. Parse fills ExecOptions, the game folder may add module folders, and ExecCommand then
 * builds the application, the Lua environment and the ScriptRunner before it attaches an
 * ExecRunner to a persistent game object. That component resumes the script once per Update and
 * quits the application when the script is over. Signals only set g_stop, which both the Lua
 * environment and ExecRunner watch. After the run, the stop cause, the runner's state and a
 * destroyed-host flag together select the message and the status.
 */
#include "apps/ostrel/exec_command.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "apps/ostrel/boot_resources.h"
#include "apps/ostrel/run_options.h"
#include "engine/assets/resources.h"
#include "engine/base/errors.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/io/data_paths.h"
#include "engine/io/game_folder.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "host/platform/sdk_boot.h"
#include "host/boot/ab_settings.h"
#include "host/boot/boot_services.h"
#include "host/boot/boot_types.h"
#include "host/audio/audio_system.h"
#include "host/ui/popup_mask.h"
#include "host/core/tick_manager.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/script/script_runner.h"
#include "lua/lua.h"
#include "lua/modules.h"

namespace ostrel::cli {

const char* const kExecHelp =
    "usage: ostrel exec SCRIPT.lua [ARGS...] [options]\n"
    "\n"
    "Runs SCRIPT.lua inside the host, with every class scripts see and the built-in modules\n"
    "(rapidjson, lpeg, pb). `arg` is set as the lua program sets it, and ARGS are also the\n"
    "chunk's `...`. The script runs as a coroutine resumed once a frame (30 a second), so\n"
    "coroutine.yield() waits one frame while callbacks arrive; `require` finds modules beside\n"
    "the script (a.b is a/b.lua), then in each --lua-path folder.\n"
    "\n"
    "options (before or after SCRIPT; words after SCRIPT that are none of these go to the\n"
    "script, and everything after -- does):\n"
    "  --game DIR       open a packed game folder first, for its resources and bundles\n"
    "  --data-dir DIR   the writable data folder\n"
    "  --seconds S      stop the run after S seconds (wall-clock), also a script that never yields\n"
    "  --lua-path DIR   another folder `require` looks in (repeatable), for tests kept apart\n"
    "                   from the game's scripts; the game's app.json may list more in \"luaPath\"\n"
    "                   (folders relative to the game folder)\n"
    "  --watchdog S     end a resume of the script that runs longer than S seconds without\n"
    "                   yielding (default 5; 0 turns it off)\n"
    "  -h, --help       show this help\n"
    "\n"
    "exit status: 0 when the script ends, the status given to os.exit, 1 after a script error\n"
    "(the error and its traceback go to stderr, also when the watchdog or SIGINT/SIGTERM ended it),\n"
    "124 when --seconds ran out first, 2 for a bad command line, 3 for a game folder that does not\n"
    "open.\n";

namespace {

// Matches the status the coreutils `timeout` command uses for an expired limit.
constexpr int kExitTimedOut = 124;

// The folders a game's app.json lists under "luaPath" (a string or a list of
// strings, relative to the game folder), for its script tests.
std::vector<std::string> GameLuaPaths(const std::string& gameDir) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(gameDir) / "app.json";
  const std::optional<std::string> text = lua::ReadFile(file.string());
  // An absent app.json means no extra folders. It is not an error here.
  if (!text) return {};
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) return {};  // opening the folder reported it
  auto it = doc.FindMember("luaPath");
  if (it == doc.MemberEnd()) return {};
  std::vector<std::string> out;
  auto add = [&](const rapidjson::Value& v) {
    // Thrown as engine::Error so that ExecCommand reports it like a game folder that does not
    // open.
    if (!v.IsString()) throw engine::Error(file.string() + ": field \"luaPath\" must be a string or a list of strings");
    fs::path dir(std::string(v.GetString(), v.GetStringLength()));
    // With the game in games/demo, "tests" becomes games/demo/tests, while an absolute path stays
    // as written.
    if (dir.is_relative()) dir = fs::path(gameDir) / dir;
    if (!fs::is_directory(dir))
      throw engine::Error(file.string() + ": \"luaPath\" names " + dir.string() + ", which is no folder");
    out.push_back(dir.string());
  };
  // ["a", "b"] adds two folders in that order, and a plain "a" adds one. An empty list adds none.
  if (it->value.IsArray()) {
    for (const auto& v : it->value.GetArray()) add(v);
  } else {
    add(it->value);
  }
  return out;
}

// Shared between the signal handler and the run. The handler does nothing but this atomic store,
// since little else is allowed inside a signal handler.
std::atomic<bool> g_stop{false};
extern "C" void OnExecStop(int) { g_stop.store(true); }

// Empty strings mean "not given". seconds is optional because no limit differs from any number,
// while watchdog uses 0 for off.
struct ExecOptions {
  std::string script;
  std::vector<std::string> scriptArgs;
  std::string gameDir;
  std::string dataDir;
  std::optional<double> seconds;
  std::vector<std::string> luaPaths;
  double watchdog = 5.0;
  bool help = false;
};

// Sorts words into options, the script and its arguments in one pass, and throws
// std::invalid_argument with the message to print. Known options are recognised on both sides of
// the script until "--" appears. For example, `t.lua -v --seconds 3` gives script t.lua, argument
// -v and a limit of 3.
ExecOptions Parse(const std::vector<std::string>& args) {
  ExecOptions o;
  bool rest = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word whatever it looks like and moves i past it, so a value may start with
    // '-'.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(std::string(name) + " needs a value");
      return args[++i];
    };
    if (rest) {
      o.scriptArgs.push_back(a);
    } else if (a == "--") {
      rest = true;
      // Before a script is named, the word after "--" becomes the script, which allows a name
      // starting with '-'. The separator itself is not passed on.
      if (o.script.empty() && i + 1 < args.size()) o.script = args[++i];
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--game") {
      o.gameDir = value("--game");
    } else if (a == "--data-dir") {
      o.dataDir = value("--data-dir");
    } else if (a == "--lua-path") {
      o.luaPaths.push_back(value("--lua-path"));
    } else if (a == "--watchdog") {
      const std::string v = value("--watchdog");
      try {
        std::size_t used = 0;
        const double s = std::stod(v, &used);
        // stod stops at the first character it cannot use: "5s" yields 5 with used at 1 of 2 and
        // is refused. Writing !(s >= 0) also refuses NaN, for which every comparison is false.
        if (used != v.size() || !(s >= 0) || !std::isfinite(s)) throw std::invalid_argument(v);
        o.watchdog = s;
      } catch (const std::exception&) {
        throw std::invalid_argument("--watchdog takes a number of seconds (0 for none), not '" + v + "'");
      }
    } else if (a == "--seconds") {
      const std::string v = value("--seconds");
      try {
        std::size_t used = 0;
        const double s = std::stod(v, &used);
        // Zero is refused here, unlike for --watchdog, because this limit is switched off by
        // leaving it out.
        if (used != v.size() || !(s > 0)) throw std::invalid_argument(v);
        o.seconds = s;
      } catch (const std::exception&) {
        throw std::invalid_argument("--seconds takes a positive number of seconds, not '" + v + "'");
      }
    } else if (o.script.empty()) {
      // Reached only before the script is named. After it, an unknown option belongs to the
      // script.
      if (a.size() > 1 && a[0] == '-') throw std::invalid_argument("unknown option '" + a + "'");
      o.script = a;
    } else {
      o.scriptArgs.push_back(a);
    }
  }
  if (!o.help && o.script.empty()) throw std::invalid_argument("no script given");
  return o;
}

// Resumes the script once a frame and ends the run with it.
class ExecRunner : public engine::Component {
 public:
  // Not owned. These pointers refer to locals of ExecCommand, which sets them after AddComponent
  // and before the application runs.
  ScriptRunner* runner = nullptr;
  lua::LuaEnv* env = nullptr;
  bool ended = false;
  // Lives outside the component, so the flag can still be set when the script has destroyed the
  // component itself.
  bool* hostDestroyed = nullptr;
  void Update() override {
    if (ended) return;
    // The per-frame tickers, as the game's entry component runs them: the TCP
    // clients' notifications arrive through them.
    TickManager::instance().Tick();
    // The script may destroy this component's object: only locals after it.
    ScriptRunner* r = runner;
    bool* destroyed = hostDestroyed;
    // Becomes false when the object is destroyed, which is how the code after Resume learns
    // whether its members may still be used.
    const engine::Ref<ExecRunner> self(this);
    // The order matters: a pending signal prevents another resume, and exitRequested is asked only
    // after a resume that returned true.
    const bool goOn = !g_stop.load() && r->Resume() && !r->exitRequested();
    if (!self) {
      *destroyed = true;
      engine::Application::current()->Quit();
      return;
    }
    if (!goOn) {
      ended = true;
      engine::Application::current()->Quit();
      return;
    }
    // Releases the script references the host dropped (finished tweens'
    // callbacks, say), as the game's script host does.
    if (engine::Time::time() - last_housekeeping_ >= 1.0) {
      // At 30 frames a second this is reached about once in thirty updates.
      last_housekeeping_ = engine::Time::time();
      env->Tick();
    }
  }

 private:
  double last_housekeeping_ = 0;
};

}  // namespace

int ExecCommand(const std::vector<std::string>& args) {
  ExecOptions o;
  try {
    o = Parse(args);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "ostrel exec: %s (see ostrel exec --help)\n", e.what());
    return kExitUsage;
  }
  if (o.help) {
    std::fputs(kExecHelp, stdout);
    return kExitOk;
  }
  if (!o.gameDir.empty()) {
    try {
      engine::GameFolder::Open(o.gameDir);
      // Appended after the --lua-path folders, so folders named on the command line are searched
      // first.
      for (std::string& dir : GameLuaPaths(o.gameDir)) o.luaPaths.push_back(std::move(dir));
    } catch (const engine::Error& e) {
      std::fprintf(stderr, "ostrel exec: %s\n", e.what());
      return kExitBadGame;
    }
  }
  if (!o.dataDir.empty()) engine::DataPaths::SetPersistentDataPath(o.dataDir);
  std::signal(SIGINT, OnExecStop);
  std::signal(SIGTERM, OnExecStop);

  int code = kExitOk;
  {
    // Declared first so that it is destroyed last: the runner and the Lua environment go before
    // the application.
    engine::Application app;
    // The game's component types, so scripts and templates can use them.
    gameplay::RegisterBootTypes();
    gameplay::RegisterPlatformTypes();
    ostrel::RegisterAudioTypes();
    ostrel::RegisterUITypes();
    lua::LuaEnv env;
    env.SetCallTimeLimit(o.watchdog);
    // A script that never yields still ends on a signal or when --seconds runs out.
    env.SetInterruptFlag(&g_stop);
    // The limit is given twice. This deadline interrupts a script that never yields, and RunLimits
    // below ends the frame loop for one that does.
    if (o.seconds) env.SetDeadline(*o.seconds);
    lua::AddBuiltinModules(env);
    const std::string base = std::filesystem::path(o.script).parent_path().string();
    // Loaders are added in the order the help promises: the script's own folder, then each entry
    // of luaPaths. The lambdas copy their folder, as they run later during `require`.
    env.AddLoader([base](std::string& name) { return lua::ReadModuleFile(base, name); });
    for (const std::string& dir : o.luaPaths)
      env.AddLoader([dir](std::string& name) { return lua::ReadModuleFile(dir, name); });
    ScriptRunner runner(env);
    if (!runner.Load(o.script, o.scriptArgs)) {
      std::fprintf(stderr, "ostrel exec: %s\n", runner.error().c_str());
      return kExitFailed;
    }
    engine::GameObject* host = engine::GameObject::Create("ostrel exec");
    // Keeps the driver alive when the script loads another scene; otherwise the load would destroy
    // the object that resumes it.
    engine::Object::DontDestroyOnLoad(host);
    if (!o.gameDir.empty()) {
      // The game's bundles through the resource manager, set up as start-up sets it up.
      auto settings = engine::Resources::Load<ABSettings>(ABSettings::kAssetName);
      if (!settings) {
        std::fprintf(stderr, "ostrel exec: the game has no readable settings asset \"ABSettings\"\n");
        return kExitBadGame;
      }
      host->AddComponent<AssetBundleManager>();
      InstallBootResources();
      // Must follow InstallBootResources, which puts the resource service in place.
      gameplay::BootServices::instance().resources->Configure(*settings);
    }
    bool hostDestroyed = false;
    ExecRunner* driver = host->AddComponent<ExecRunner>();
    driver->runner = &runner;
    driver->env = &env;
    driver->hostDestroyed = &hostDestroyed;

    engine::RunLimits limits;
    if (o.seconds) limits.seconds = *o.seconds;
    app.Run(limits);
    // Sends the script's buffered output ahead of the messages below, so the two stay in order
    // when they share a terminal.
    std::fflush(stdout);
    const lua::StopCause stop = env.stopCause();
    // The branches run from the most specific cause to the least. An explicit exit wins over
    // everything; the second test also covers a yielding script whose frame loop hit the limit,
    // where the environment saw no deadline but the state is still Running. Signals and a
    // destroyed host come before Failed and Running so that they are named as the cause. A script
    // that simply ended matches no branch and keeps kExitOk.
    if (runner.exitRequested() || runner.state() == ScriptRunner::State::Exited) {
      code = runner.exitStatus();
    } else if (stop == lua::StopCause::Deadline ||
               (o.seconds && !g_stop.load() && !hostDestroyed && runner.state() == ScriptRunner::State::Running)) {
      std::fprintf(stderr, "ostrel exec: stopped: the script was still running when --seconds ran out\n");
      code = kExitTimedOut;
    } else if (stop == lua::StopCause::Interrupted || g_stop.load()) {
      std::fprintf(stderr, "ostrel exec: interrupted\n");
      code = kExitFailed;
    } else if (hostDestroyed) {
      std::fprintf(stderr, "ostrel exec: the script destroyed the game object \"ostrel exec\" that runs it\n");
      code = kExitFailed;
    } else if (runner.state() == ScriptRunner::State::Failed) {
      std::fprintf(stderr, "ostrel exec: %s\n", runner.error().c_str());
      code = kExitFailed;
    } else if (runner.state() == ScriptRunner::State::Running) {
      std::fprintf(stderr, "ostrel exec: stopped before the script ended\n");
      code = kExitFailed;
    }
  }
  // Comes after the block so that the script environment and the application are already gone when
  // the preferences close.
  engine::PlayerPrefs::Close();
  return code;
}

}  // namespace ostrel::cli
