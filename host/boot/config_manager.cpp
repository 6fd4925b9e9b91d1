/*
 * Loads the three game-wide tables into one shared Tables object and hands them to C++ callers and
 * to scripts. Start-up reaches ParseConfig through the installed service; it sets the loaders'
 * source and keys first, then parses, and throws if a table failed. Separately, checks registered
 * during static initialisation let the same tables be parsed from plain text.
 */
#include "host/boot/config_manager.h"

#include <mutex>
#include <string_view>

#include "engine/base/errors.h"
#include "host/boot/boot_services.h"
#include "host/boot/dynamic_config.h"
#include "host/config/config_loader.h"
#include "host/config/multi_thread_config_parser.h"
#include "host/config/table_text.h"
#include "host/core/instances.h"
#include "host/core/stop_watch.h"
#include "host/crypto/crypto_settings.h"
#include "lua/lua.h"

namespace gameplay {

namespace {

// global is a pointer because ParseConfig builds a new parser each time, so it is null until then.
// ui and audio are values, so references to them can be handed out earlier.
struct Tables {
  std::shared_ptr<ostrel::VerticalConfigParser<GlobalConfig>> global;
  ostrel::ConfigParser<ostrel::UIConfig> ui;
  ostrel::ConfigParser<ostrel::AudioConfig> audio;
};

Tables& State() { return ostrel::InstanceSlot<Tables>::Get(); }

// Both the table check and ParseConfig need these functions before parsing a GlobalConfig; the
// once flag lets either come first without registering twice.
void RegisterGlobalFunctions() {
  static std::once_flag registered;
  std::call_once(registered, [] { GlobalConfig::Register(ostrel::ParseFuncRegistry::instance()); });
}

// The parsed rows are thrown away; only an exception leaving LoadString can signal a bad table.
template <class T>
void CheckHorizontal(std::string_view text) {
  ostrel::ConfigParser<T> p;
  p.LoadString(text);
}

// The content builder parses these tables as start-up will.
const bool kChecksRegistered = [] {
  ostrel::table_text::RegisterTableCheck("GlobalConfig", [](std::string_view text) {
    RegisterGlobalFunctions();
    ostrel::VerticalConfigParser<GlobalConfig> p(std::make_shared<GlobalConfig>(), 0, '\t');
    // Keep these columns and the tab separator equal to those in ParseConfig, or the check tests
    // another layout than the game reads.
    p.SetColumn(1, 3, 4);
    p.LoadString(text);
    // This parser also counts errors, so the first one is turned into an exception to make the
    // check fail.
    if (p.errorCount() > 0) throw engine::FormatError(p.firstError());
  });
  ostrel::table_text::RegisterTableCheck("UIConfig", &CheckHorizontal<ostrel::UIConfig>);
  ostrel::table_text::RegisterTableCheck("AudioConfig", &CheckHorizontal<ostrel::AudioConfig>);
  return true;
}();

class ConfigTablesService : public IBootConfigTables {
 public:
  // Sets ConfigLoader only. ParseConfig later sets it again through Init, from kConfigABName and
  // the current CryptoSettings.
  void Configure(const std::string& configABName, bool encrypt, const std::string& key,
                 const std::string& iv) override {
    ostrel::ConfigLoader::SetLoadFromAsset(configABName);
    ostrel::ConfigLoader::SetEncrypt(encrypt, key, iv);
  }
  void ParseConfig() override { ConfigManager::ParseConfig(); }
};

}  // namespace

void ConfigManager::Init() {
  const DynamicConfig* dc = DynamicConfig::instance();
  // Without a DynamicConfig instance, encryption is off.
  const bool encrypt = dc && dc->isConfigEncrypt;
  const ostrel::CryptoSettings keys = ostrel::CryptoSettings::Current();
  ostrel::MultiThreadConfigParser::SetLoadFromAsset(kConfigABName);
  ostrel::MultiThreadConfigParser::SetEncrypt(encrypt, keys.tableKey, keys.tableIV);
  // ConfigLoader keeps its own settings and serves tables loaded singly, such as the one
  // InitAudioManager reads.
  ostrel::ConfigLoader::SetLoadFromAsset(kConfigABName);
  ostrel::ConfigLoader::SetEncrypt(encrypt, keys.tableKey, keys.tableIV);
}

void ConfigManager::ParseConfig() {
  RegisterGlobalFunctions();

  ostrel::StopWatch watch;
  watch.Start();
  Init();
  Tables& t = State();
  // Stored before loading, so global_config() is non-null even when this call ends by throwing.
  t.global = std::make_shared<ostrel::VerticalConfigParser<GlobalConfig>>(std::make_shared<GlobalConfig>(), 0, '\t');
  t.global->SetColumn(1, 3, 4);
  ostrel::MultiThreadConfigParser loader;
  // The 3 matches the Load calls below; change them together.
  loader.Begin(3);
  loader.Load(*t.global, "GlobalConfig");
  loader.Load(t.ui, "UIConfig");
  loader.Load(t.audio, "AudioConfig");
  loader.Complete();
  watch.Stamp("parse config over!");
  if (const auto failed = loader.failures(); !failed.empty()) {
    std::string text;
    // Joins every failure, so "a" and "b" read "a; b".
    for (const auto& f : failed) text += (text.empty() ? "" : "; ") + f;
    throw engine::Error("the game-wide tables did not load: " + text);
  }
}

const std::shared_ptr<ostrel::VerticalConfigParser<GlobalConfig>>& ConfigManager::global_config() {
  return State().global;
}
ostrel::ConfigParser<ostrel::UIConfig>& ConfigManager::ui_config() { return State().ui; }
ostrel::ConfigParser<ostrel::AudioConfig>& ConfigManager::audio_config() { return State().audio; }

void InstallConfigTables() { BootServices::instance().configTables = std::make_shared<ConfigTablesService>(); }

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(config_manager) {
  using namespace gameplay;
  ostrel::lua::Class<ConfigManager>("gameplay", "ConfigManager")
      .Static("ParseConfig", &ConfigManager::ParseConfig)
      .StaticProperty("ui_config", [] { return &ConfigManager::ui_config(); })
      .StaticProperty("audio_config", [] { return &ConfigManager::audio_config(); })
      // The parsed record of the table "GlobalConfig"; nil before ParseConfig.
      .StaticProperty("global_config", []() -> std::shared_ptr<GlobalConfig> {
        const auto& parser = ConfigManager::global_config();
        return parser ? parser->data() : nullptr;
      });
  // The values are static in C++, so the instance properties ignore their record and agree with
  // the class-level ones.
  ostrel::lua::Class<GlobalConfig>("gameplay", "GlobalConfig")
      .StaticProperty("IS_DEBUG_MODE", [] { return GlobalConfig::IS_DEBUG_MODE; })
      .StaticProperty("IS_DELETE_ARCHIVE", [] { return GlobalConfig::IS_DELETE_ARCHIVE; })
      .Property("IS_DEBUG_MODE", [](const GlobalConfig&) { return GlobalConfig::IS_DEBUG_MODE; })
      .Property("IS_DELETE_ARCHIVE", [](const GlobalConfig&) { return GlobalConfig::IS_DELETE_ARCHIVE; });
}
