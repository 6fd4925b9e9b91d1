/*
 * Brings the scripts into memory, creates the Lua machine and passes the life-cycle calls on to
 * the script table Main. The order is SetConfig, then InitAsync, which fills lua_files_ in bundle
 * mode, then Start, whose `require` calls come back to LuaFileLoader for those entries or for
 * loose files. Until Start has set lua_main_, the forwarding calls do nothing. ScriptHost at the
 * end gives start-up access to the same single instance.
 */
#include "host/script/lua_manager.h"

#include <filesystem>

#include "engine/io/data_paths.h"
#include "host/resource/ab_loader.h"

#include "engine/assets/text_asset.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/runtime/time.h"
#include "host/boot/boot_services.h"
#include "host/core/instances.h"
#include "host/core/time_profiler.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/resource_manager.h"
#include "lua/modules.h"

namespace ostrel {

namespace {

// Turns a module name into a path, "ui.Window" into "ui/Window". It works on its own copy, so the
// caller's name stays as it was.
std::string Slashed(std::string name) {
  for (char& c : name)
    if (c == '.') c = '/';
  return name;
}

// Raises a named error for a missing configuration, so InitAsync and the module loader can use the
// settings without testing for null.
const ABSettings& SettingsOf(const std::shared_ptr<ABSettings>& s) {
  if (!s) throw engine::InvalidOperationError("LuaManager.SetConfig has not been called");
  return *s;
}

// The resource manager, which takes the asset hold, and the reference
// manager, which gives it back.
class ResourceManagerSource : public ILuaScriptSource {
 public:
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset) override {
    return ResourceManager::instance().LoadAssetAsync(ab, asset, engine::AssetType::Of<engine::TextAsset>());
  }
  void DecAssetRef(const std::string& ab, const std::string& asset) override {
    ABRefManager::instance().DecAssetRef(ab, asset);
  }
};

}  // namespace

LuaManager& LuaManager::instance() { return InstanceSlot<LuaManager>::Get(); }

void LuaManager::SetConfig(std::shared_ptr<ABSettings> config) { instance().settings_ = std::move(config); }

void LuaManager::SetScriptSource(std::shared_ptr<ILuaScriptSource> source) { instance().source_ = std::move(source); }

std::string LuaManager::ResName(const ABSettings& settings) {
  // With LuaResName "LuaRes" and IS_ENCODE_LUA set, a process with 8-byte pointers asks for
  // "LuaRes64". The suffixes must stay the ones the archives are packed under.
  std::string name = settings.LuaResName;
  if (settings.IS_ENCODE_LUA) name += sizeof(void*) == 4 ? "32" : "64";
  return name;
}

std::string LuaManager::ArchivePassword(const std::string& key) {
  // An eight-character key "abcdefgh" gives substr(3, 3), that is "def". A key of five characters
  // or fewer gives an empty password, which the unpacking takes as no password.
  return key.size() > 5 ? key.substr(3, key.size() - 5) : std::string();
}

engine::Routine LuaManager::InitAsync(std::shared_ptr<SimpleProgress> progress, float start, float percent) {
  // This reference lives across the waits below, so the configuration must not be replaced while
  // the routine is suspended.
  const ABSettings& settings = SettingsOf(settings_);
  if (settings.IS_LUA_USE_FILE) {
    progress->SetValue(start + percent);
    co_return;
  }
  // Splits the progress span between loading and unpacking. With percent 0.5, precompiled scripts
  // get 0.1 for the load and 0.4 for the unpacking, plain ones the reverse.
  const float loadPercent = settings.IS_ENCODE_LUA ? 0.2f * percent : 0.8f * percent;
  const float decryptPercent = percent - loadPercent;
  const std::string resName = ResName(settings);
  if (settings.IS_ENCODE_LUA)
    engine::Log::Info(sizeof(void*) == 4 ? "lua: use 32 bit lua res." : "lua: use 64 bit lua res.");
  std::shared_ptr<ILuaScriptSource> source = source_ ? source_ : std::make_shared<ResourceManagerSource>();

  auto load = source->LoadAssetAsync(settings.LuaABName, resName);
  while (!load->isDone()) {
    // start does not move until the load is done, so each frame computes its value from the same
    // base.
    progress->SetValue(start + load->progress() * loadPercent);
    co_await engine::NextFrame{};
  }
  start += loadPercent;
  TimeProfiler::instance().Record("lua load all assets complete!");
  auto text = std::dynamic_pointer_cast<engine::TextAsset>(load->asset());
  if (!text) {
    // The hold is given back on this path too, and start-up stops with a
    // defined error instead of a null dereference.
    source->DecAssetRef(settings.LuaABName, resName);
    throw engine::NullReferenceError("the script archive " + settings.LuaABName + "/" + resName + " did not load");
  }
  // The view points into the asset that `text` holds, so the unpacking has to end before the
  // asset's hold is given back.
  const std::string_view bytes = text->bytes();
  LuaUnzipCallback callback;
  const bool ok = ZipUtil::UnzipFile(
      ZipUtil::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), lua_files_,
      ArchivePassword(settings.LuaEncryptKey), &callback);
  // A damaged archive leaves no partial script set behind: the start then
  // fails cleanly at the first missing script.
  if (!ok) lua_files_.clear();
  // The two shares add up to percent, so progress ends at the original start + percent, also when
  // the archive could not be unpacked.
  start += decryptPercent;
  source->DecAssetRef(settings.LuaABName, resName);
  progress->SetValue(start);
  TimeProfiler::instance().Record("LoadAllLuaComplete");
}

void LuaManager::Start() {
  TimeProfiler::instance().Record("lua begin start");
  is_inited_ = true;
  static const ABSettings kDefaults;
  // Only the machine's options fall back to defaults; the module loader still insists on a
  // configuration through SettingsOf.
  const ABSettings& settings = settings_ ? *settings_ : kDefaults;
  // Development (scripts as loose files) gets the whole debug library.
  lua_ = std::make_unique<lua::LuaEnv>(lua::LuaEnvOptions{.development = settings.IS_LUA_USE_FILE});
  lua_->SetCallTimeLimit(settings.LuaCallTimeLimit);
  WarnOfUnsignedBytecode(settings);
  lua::AddBuiltinModules(*lua_);
  // Must come before the next line, whose `require` looks for the module Main through this loader.
  lua_->AddLoader(&LuaManager::LuaFileLoader);
  lua_->DoString("require 'Main'", "chunk");
  TimeProfiler::instance().Record("lua require main over");
  // An empty table gives a null lua_main_. The game then runs without script callbacks, as each
  // forwarding call tests the pointer.
  lua_main_ = LuaMainOf(lua_->GetGlobalTable("Main"));
  if (lua_main_) lua_main_->Start();
  TimeProfiler::instance().Record("lua start over");
}

void LuaManager::Tick() {
  // Start sets is_inited_ before it creates the machine, so the machine is tested as well.
  if (!is_inited_ || !lua_) return;
  // The housekeeping runs also when Update fails (every frame, say), so
  // dropped references do not pile up.
  struct Housekeeping {
    LuaManager& self;
    // Runs when Tick returns and also while an exception from Update unwinds. Nothing may be
    // thrown out of it, since a destructor that throws ends the process.
    ~Housekeeping() {
      const double now = engine::Time::time();
      // The comparison is strict: after a run at 10.0 a frame at exactly 11.0 does nothing, and
      // one at 11.02 runs and counts the next second from 11.02.
      if (now - self.last_gc_time_ > gc_interval_) {
        self.last_gc_time_ = now;
        self.lua_->Tick();
      }
    }
  } housekeeping{*this};
  if (lua_main_) lua_main_->Update();
}

bool LuaManager::RunsUnsignedBytecode(const ABSettings& settings, const ZipUtil::EntryMap& files) {
  if (settings.IS_LUA_USE_FILE || !settings.ContentPublicKey.empty()) return false;
  // Packaged scripts come with the program itself; only downloaded ones can
  // be altered on their way.
  std::shared_ptr<IABLoader> loader = ABLoader::loader();
  if (!loader || !loader->IsDownloaded(settings.LuaABName)) return false;
  // One precompiled entry is enough for a true answer. The test for empty entries has to come
  // before the first byte is read.
  for (const auto& [name, bytes] : files)
    if (!bytes.empty() && bytes[0] == 0x1b) return true;  // "\x1bLua": a precompiled chunk
  return false;
}

void LuaManager::WarnOfUnsignedBytecode(const ABSettings& settings) {
  if (!RunsUnsignedBytecode(settings, lua_files_)) return;
  engine::Log::Warning(
      "lua: the scripts are precompiled bytecode downloaded in bundles whose signatures are not checked (no "
      "ContentPublicKey). Lua does not verify bytecode, so an altered bundle could run any code: sign the content "
      "(docs/signed-content.md).");
}

void LuaManager::OnApplicationPause(bool hasPaused) {
  if (lua_main_) lua_main_->OnApplicationPause(hasPaused);
}
void LuaManager::OnApplicationFocus(bool hasFocus) {
  if (lua_main_) lua_main_->OnApplicationFocus(hasFocus);
}
void LuaManager::OnApplicationQuit() {
  if (lua_main_) lua_main_->OnApplicationQuit();
}
void LuaManager::OnEvent(const std::string& ev) {
  if (lua_main_) lua_main_->OnEvent(ev);
}
void LuaManager::Release() {
  if (lua_main_) lua_main_->Release();
}

std::shared_ptr<ILuaTask> LuaManager::NewLuaTask(const std::string& name, const std::string& paramTable,
                                                const lua::AnyValue& task) {
  // The flag is set whatever the lookup finds, so a null creator is kept as well. The scripts must
  // have defined LuaTaskCreator before the first script task is asked for.
  if (!is_lua_task_inited_) {
    is_lua_task_inited_ = true;
    if (lua_) lua_task_creator_ = LuaTaskCreatorOf(lua_->GetGlobalTable("LuaTaskCreator"));
  }
  if (!lua_task_creator_)
    throw engine::NullReferenceError("the scripts define no LuaTaskCreator, so no script task '" + name +
                                     "' can be made");
  return lua_task_creator_->NewTask(name, paramTable, task);
}

std::optional<std::string> LuaManager::LuaFileLoader(std::string& filepath) {
  LuaManager& self = instance();
  const ABSettings& settings = SettingsOf(self.settings_);
  if (settings.IS_LUA_USE_FILE) {
    // The chunk is named by its path also when the file is missing.
    std::string name = filepath;
    // Works on the copy in `name`, because the next line still needs the module name in filepath.
    auto bytes = lua::ReadModuleFile(settings.FullLuaPath(), name);
    filepath = settings.FullLuaPath() + Slashed(filepath) + ".lua";
    // Errors name the script from the game folder ("Lua/Main.lua:12"), the
    // way an editor opens it there.
    const std::filesystem::path rel =
        std::filesystem::path(filepath).lexically_normal().lexically_relative(
            std::filesystem::path(engine::DataPaths::dataPath()).lexically_normal());
    // With the data folder "/game", "/game/Lua/ui/Window.lua" becomes "Lua/ui/Window.lua". A file
    // outside that folder gives an empty path or one starting with "..", and keeps its full name.
    if (!rel.empty() && *rel.begin() != "..") filepath = rel.generic_string();
    return bytes;
  }
  filepath = Slashed(filepath);
  // With LuaExt ".bytes" the module "ui.Window" is looked up as "ui/Window.bytes", the form the
  // archive's entries are named in.
  const std::string key = filepath + settings.LuaExt;
  auto it = self.lua_files_.find(key);
  if (it == self.lua_files_.end()) {
    engine::Log::Error("not find lua file: " + key);
    return std::nullopt;
  }
  return std::string(it->second.begin(), it->second.end());
}

// ---- start-up ----

namespace {

class ScriptHost : public gameplay::IBootScriptHost {
 public:
  void SetConfig(const ABSettings& settings) override {
    // Start-up's settings are copied, so later changes to its object do not reach the scripts'
    // side.
    LuaManager::SetConfig(std::make_shared<ABSettings>(settings));
  }
  engine::Routine InitAsync(std::shared_ptr<SimpleProgress> progress, float start, float span) override {
    return LuaManager::instance().InitAsync(std::move(progress), start, span);
  }
  void Start() override { LuaManager::instance().Start(); }
  void Tick() override { LuaManager::instance().Tick(); }
  void OnApplicationPause(bool hasPaused) override { LuaManager::instance().OnApplicationPause(hasPaused); }
  void OnApplicationFocus(bool hasFocus) override { LuaManager::instance().OnApplicationFocus(hasFocus); }
  void OnApplicationQuit() override { LuaManager::instance().OnApplicationQuit(); }
};

}  // namespace

void InstallScriptHost() { gameplay::BootServices::instance().scriptHost = std::make_shared<ScriptHost>(); }

}  // namespace ostrel
