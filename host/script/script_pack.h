#pragma once
// The script step of `ostrel pack`: every script under the source folder's
// "lua/" goes, compiled when the settings' IS_ENCODE_LUA is set, into the
// password-protected script archive, stored as the text asset LuaResName
// (or its "32" and "64" variants) of the bundle LuaABName.
#include <filesystem>

namespace ostrel {

namespace pack {
class BundleOutput;
}

// Settings come from the source's Resources/ABSettings.json. Throws
// pack::PackError naming the file for a script that does not compile.
void PackScripts(const std::filesystem::path& source, pack::BundleOutput& bundles);
// Registers PackScripts as the pack step "scripts".
void RegisterScriptPackStep();

}  // namespace ostrel
