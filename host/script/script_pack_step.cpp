// The script step of `ostrel pack`: the scripts of the source folder's
// "lua/" become the script bundle (LuaABName) holding the script archive.
#include <filesystem>

#include "engine/assets/bundle_writer.h"
#include <boost/json/parse.hpp>

#include "engine/reflect/field_table.h"
#include "host/script/script_archive.h"
#include "host/script/script_pack.h"
#include "tools/pack/pack.h"

namespace fs = std::filesystem;

namespace ostrel {

// A source without a "lua" folder is valid: the step returns and writes no bundle. Without a
// settings file the default ABSettings apply.
void PackScripts(const fs::path& source, pack::BundleOutput& bundles) {
  const fs::path luaDir = source / "lua";
  if (!fs::is_directory(luaDir)) return;
  auto settings = std::make_shared<ABSettings>();
  const fs::path settingsFile = source / "Resources" / (std::string(ABSettings::kAssetName) + ".json");
  if (fs::exists(settingsFile)) {
    const std::string text = pack::ReadSourceFile(settingsFile);
    // Parse and field errors are rethrown with the settings file's name, since the parser does not
    // know which file the text came from.
    try {
      engine::FieldTable::Of<ABSettings>().ReadOver(settings.get(), boost::json::parse(text));
    } catch (const std::exception& e) {
      throw pack::PackError(settingsFile.string() + ": " + e.what());
    }
  }
  try {
    engine::BundleWriter bundle(settings->LuaABName);
    // The bytes are moved out, as each archive is used once. They are already a ZIP, so
    // compression is turned off.
    for (auto& archive : BuildScriptArchives(luaDir, *settings))
      bundle.Add(archive.assetName, "TextAsset", std::move(archive.bytes), "assets/" + archive.assetName + ".bytes",
                 /*compress=*/false);
    bundles.Write(bundle);
  } catch (const ScriptArchiveError& e) {
    throw pack::PackError(e.what());
  }
}

void RegisterScriptPackStep() {
  pack::RegisterPackStep("scripts", [](pack::PackContext& ctx) { PackScripts(ctx.source, ctx.bundles); });
}

}  // namespace ostrel
