/*
 * Lets packing fail on mistakes that would otherwise show when the game starts. RegisterPackChecks
 * hooks two kinds of check into the packer: a step that looks through the source folder for the
 * pieces start-up needs, and parsers that try the game-wide tables against their record types. The
 * step reports each problem to the pack context and goes on, while files it cannot parse are left
 * to the steps that own them. The registration has to come before pack::Pack runs.
 */
#include "apps/ostrel/pack_checks.h"

#include <boost/json.hpp>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/resources.h"
#include "engine/io/game_folder.h"
#include "engine/reflect/json.h"
#include "host/boot/ab_settings.h"
#include "host/boot/global_config.h"
#include "host/config/audio_config.h"
#include "host/config/pack/config_pack_step.h"
#include "host/config/pack/table_check.h"
#include "host/config/parse_func_registry.h"
#include "host/config/ui_config.h"
#include "host/localization/localization.h"
#include "tools/pack/pack.h"

namespace ostrel::cli {

namespace fs = std::filesystem;

namespace {

using table_check::Result;

// Component types and root names of a scene's JSON, for the pieces start-up looks for.
void Collect(const boost::json::value& v, std::set<std::string>& types, std::set<std::string>* roots) {
  // Values of the wrong kind are skipped here and below, so a malformed scene gives fewer names
  // instead of an exception.
  const auto* o = v.if_object();
  if (!o) return;
  if (roots)
    if (const auto* n = o->if_contains("name"); n && n->is_string()) roots->insert(std::string(n->get_string()));
  // Types are stored in lower case and looked up the same way, so their case does not matter; root
  // names keep theirs.
  if (const auto* cs = o->if_contains("components"); cs && cs->is_array())
    for (const auto& c : cs->get_array())
      if (const auto* t = c.is_object() ? c.get_object().if_contains("type") : nullptr; t && t->is_string())
        types.insert(engine::ToLowerAscii(std::string(t->get_string())));
  // Components count at any depth, but the recursion passes no root set: a "Canvas" nested in
  // another object must not pass for a root.
  if (const auto* ch = o->if_contains("children"); ch && ch->is_array())
    for (const auto& c : ch->get_array()) Collect(c, types, nullptr);
}

// Empty for an unreadable file as well as a malformed one; callers then skip the checks that need
// its content.
std::optional<boost::json::value> ReadJson(const fs::path& file) {
  try {
    return engine::ParseJson(pack::ReadSourceFile(file));
  } catch (const std::exception&) {
    return std::nullopt;  // the resources step reports it with its line and column
  }
}

// What start-up needs before the scripts run, checked before anything is
// packed: a game that packs also starts.
void StartUpStep(pack::PackContext& ctx) {
  const fs::path& src = ctx.source;
  const fs::path res = src / "Resources";
  auto need = [&](const fs::path& rel, const std::string& why) {
    if (!fs::is_regular_file(src / rel)) ctx.Report((src / rel).string() + ": missing: " + why);
  };
  need("Resources/ABSettings.json", "the build settings start-up reads (ostrel new writes one)");
  need("Resources/UI/FirstLoadingUI.prefab", "the first loading screen's template");
  need("Resources/InitConfig/LanguageConfig.txt", "the languages of the loading screen");
  for (const char* t : {"GlobalConfig", "UIConfig", "AudioConfig", "LanguageConfig"})
    need(fs::path("tables") / (std::string(t) + ".txt"), std::string("the table \"") + t + "\" start-up reads");
  need("lua/Main.lua", "the scripts' entry module \"Main\"");

  // The first scene holds the entry, the switches, the runner, the
  // exception listener and the UI root.
  engine::GameFolder game;
  // Without a readable app.json the first scene's name is unknown, so the whole step ends here,
  // the loading screen and ABSettings.json checks included.
  try {
    game = engine::GameFolder::Read(src);
  } catch (const std::exception&) {
    return;  // pack reports app.json itself
  }
  // A firstScene of "Scenes/Boot" means Resources/Scenes/Boot.scene.
  const fs::path scene = res / (game.firstScene + ".scene");
  if (!fs::is_regular_file(scene)) {
    ctx.Report((src / "app.json").string() + ": the first scene \"" + game.firstScene + "\" is not " + scene.string());
  } else if (auto json = ReadJson(scene)) {
    std::set<std::string> types, roots;
    if (const auto* objects = json->is_object() ? json->get_object().if_contains("objects") : nullptr;
        objects && objects->is_array())
      for (const auto& o : objects->get_array()) Collect(o, types, &roots);
    for (const char* t : {"Main", "DynamicConfig", "MainThread", "ExceptionHandler"})
      if (!types.count(engine::ToLowerAscii(t)))
        ctx.Report(scene.string() + ": the first scene has no " + t + " component; start-up needs one");
    if (!roots.count("Canvas")) ctx.Report(scene.string() + ": the first scene has no root object \"Canvas\"");
  }

  // The loading screen finds its parts by path.
  const fs::path loading = res / "UI" / "FirstLoadingUI.prefab";
  // A missing template was already reported by need() above, so it is passed over here.
  if (auto json = fs::is_regular_file(loading) ? ReadJson(loading) : std::nullopt) {
    std::set<std::string> paths;
    // A std::function, because the lambda calls itself. The template's own root is left out of the
    // paths: DescTxt under Desc is stored as "Desc/DescTxt". A child without a name is skipped
    // together with everything below it.
    std::function<void(const boost::json::value&, const std::string&)> walk = [&](const boost::json::value& v,
                                                                                   const std::string& at) {
      const auto* o = v.if_object();
      if (!o) return;
      if (!at.empty()) paths.insert(at);
      if (const auto* ch = o->if_contains("children"); ch && ch->is_array())
        for (const auto& c : ch->get_array())
          if (const auto* n = c.is_object() ? c.get_object().if_contains("name") : nullptr; n && n->is_string())
            walk(c, (at.empty() ? "" : at + "/") + std::string(n->get_string()));
    };
    walk(*json, "");
    for (const char* p : {"Slider", "Desc/DescTxt", "Desc/SizeTxt", "Alert", "Alert/View/Btns/YesBtn",
                          "Alert/View/Btns/SkipBtn", "Alert/View/ContentLTxt"})
      if (!paths.count(p)) ctx.Report(loading.string() + ": the loading screen has no child \"" + p + "\"");
  }

  // File mode reads the scripts where pack puts them, Lua/ of the game folder.
  if (auto json = fs::is_regular_file(res / "ABSettings.json") ? ReadJson(res / "ABSettings.json") : std::nullopt) {
    ABSettings s;
    try {
      engine::ReadOverJsonValue(*json, s);
    } catch (const std::exception&) {
      return;  // the resources step reports it
    }
    if (s.IS_LUA_USE_FILE) {
      // Both folders are resolved by the same function against a made-up root, so the comparison
      // follows the path rules of the settings class. lexically_normal folds "." and ".." in the
      // text alone; the folder need not exist.
      const fs::path want = fs::path(ABSettings::GetAssetFullPath("/game", "Lua/")).lexically_normal();
      const fs::path got = fs::path(ABSettings::GetAssetFullPath("/game", s.LuaFolder)).lexically_normal();
      if (s.LuaFolder.empty() || want != got)
        ctx.Report((res / "ABSettings.json").string() + ": IS_LUA_USE_FILE reads the scripts from LuaFolder \"" +
                   s.LuaFolder + "\", but pack puts them in Lua/: set \"LuaFolder\": \"Lua/\"");
    }
  }
}

}  // namespace

void RegisterPackChecks() {
  RegisterTableCheck("LanguageConfig", [](std::string_view text, Result& r) {
    // Each language row may name a text table of its own. Those files have no fixed name, so they
    // are handed on under "*text", the key of the check registered next.
    auto parser = table_check::Horizontal<LanguageConfig>(text, r);
    for (const auto& [id, lang] : parser->GetDatas())
      if (!lang->TextFile.empty()) r.named.emplace_back(lang->TextFile, "*text");
  });
  RegisterTableCheck("*text", [](std::string_view text, Result& r) { table_check::Horizontal<TextConfig>(text, r); });
  RegisterTableCheck("UIConfig", [](std::string_view text, Result& r) { table_check::Horizontal<UIConfig>(text, r); });
  RegisterTableCheck("AudioConfig", [](std::string_view text, Result& r) { table_check::Horizontal<AudioConfig>(text, r); });
  RegisterTableCheck("GlobalConfig", [](std::string_view text, Result& r) {
    // The record's parse functions go into the shared registry before the table is parsed.
    gameplay::GlobalConfig::Register(ParseFuncRegistry::instance());
    table_check::Vertical(std::make_shared<gameplay::GlobalConfig>(), 0, 1, 3, 4, text, r);
  });
  pack::RegisterPackStep("start-up", &StartUpStep);
}

}  // namespace ostrel::cli
