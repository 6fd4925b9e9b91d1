#pragma once
// Owns the one Lua machine of the process: loads the scripts (from the
// script archive in the script bundle, or as loose files in development),
// creates the machine with the built-in modules and the host's module
// loader, runs `require 'Main'` and forwards the life-cycle calls to the
// script table `Main`. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime/routine.h"
#include "host/boot/ab_settings.h"
#include "host/resource/action_progress.h"
#include "host/resource/progress.h"
#include "host/script/lua_interfaces.h"
#include "host/script/zip_util.h"
#include "lua/lua_env.h"

namespace ostrel {

// Where bundle mode gets the script archive: an asynchronous asset load that
// takes a hold, and the release of that hold.
class ILuaScriptSource {
 public:
  virtual ~ILuaScriptSource() = default;
  virtual std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset) = 0;
  virtual void DecAssetRef(const std::string& ab, const std::string& asset) = 0;
};

class LuaManager {
 public:
  static LuaManager& instance();

  // The build settings; set before anything else.
  static void SetConfig(std::shared_ptr<ABSettings> config);
  // Replaces where bundle mode reads the archive from (the resource manager
  // by default).
  static void SetScriptSource(std::shared_ptr<ILuaScriptSource> source);

  // Loads the script archive into memory, moving progress from start to
  // start + percent. Nothing to load in file mode.
  engine::Routine InitAsync(std::shared_ptr<SimpleProgress> progress, float start, float percent);
  // Creates the machine, runs `require 'Main'` and Main:Start(). A script
  // error reaches the caller as lua::LuaError.
  void Start();
  // Main:Update(), and the binding's housekeeping once a second of game time.
  void Tick();

  void OnApplicationPause(bool hasPaused);
  void OnApplicationFocus(bool hasFocus);
  void OnApplicationQuit();
  void OnEvent(const std::string& ev);
  void Release();

  // A script task from the scripts' LuaTaskCreator (looked up once).
  // NullReferenceError when the scripts define none.
  std::shared_ptr<ILuaTask> NewLuaTask(const std::string& name, const std::string& paramTable,
                                       const lua::AnyValue& task);
  void Init() {}

  // The module loader: the module's bytes, or nothing. `filepath` becomes
  // the chunk's name (the file path in file mode, the slashed module path in
  // bundle mode).
  static std::optional<std::string> LuaFileLoader(std::string& filepath);

  // The machine; null before Start.
  lua::LuaEnv* env() const { return lua_.get(); }
  bool isInited() const { return is_inited_; }
  const ZipUtil::EntryMap& luaFiles() const { return lua_files_; }
  // "LuaRes", with "32" or "64" by pointer width when the scripts are precompiled.
  static std::string ResName(const ABSettings& settings);
  // The archive password: the key without its first three and last two characters.
  static std::string ArchivePassword(const std::string& key);
  // Whether the scripts are bytecode that came without a checked signature.
  static bool RunsUnsignedBytecode(const ABSettings& settings, const ZipUtil::EntryMap& files);

 private:
  void WarnOfUnsignedBytecode(const ABSettings& settings);

  std::shared_ptr<ABSettings> settings_;
  std::shared_ptr<ILuaScriptSource> source_;
  ZipUtil::EntryMap lua_files_;
  double last_gc_time_ = 0;
  static constexpr double gc_interval_ = 1.0;
  std::unique_ptr<lua::LuaEnv> lua_;
  std::shared_ptr<ILuaMain> lua_main_;
  bool is_inited_ = false;
  std::shared_ptr<ILuaTaskCreator> lua_task_creator_;
  bool is_lua_task_inited_ = false;
};

// Plugs LuaManager into start-up (BootServices::scriptHost).
void InstallScriptHost();

}  // namespace ostrel
