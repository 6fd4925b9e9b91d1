#include "host/config/pack/config_pack_step.h"

#include <boost/json.hpp>
#include <filesystem>
#include <set>
#include <string>

#include "engine/assets/bundle_writer.h"
#include "host/config/table_text.h"
#include "host/crypto/crypto_settings.h"
#include "host/crypto/encrypt_util.h"
#include "tools/pack/pack.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// DynamicConfig's isConfigEncrypt in the first scene (false when unset).
bool FindEncryptSwitch(const boost::json::value& node) {
  if (const auto* obj = node.if_object()) {
    if (const auto* type = obj->if_contains("type"); type && type->is_string() && type->get_string() == "DynamicConfig") {
      if (const auto* fields = obj->if_contains("fields"); fields && fields->is_object()) {
        if (const auto* on = fields->get_object().if_contains("isConfigEncrypt"); on && on->is_bool()) return on->get_bool();
      }
      return false;
    }
    for (const auto& kv : *obj)
      if (FindEncryptSwitch(kv.value())) return true;
  } else if (const auto* arr = node.if_array()) {
    for (const auto& v : *arr)
      if (FindEncryptSwitch(v)) return true;
  }
  return false;
}

bool TablesEncrypted(const fs::path& source) {
  boost::json::value app = boost::json::parse(pack::ReadSourceFile(source / "app.json"));
  const auto* first = app.as_object().if_contains("firstScene");
  if (!first || !first->is_string()) return false;
  fs::path scene = source / "Resources" / (std::string(first->get_string()) + ".scene");
  if (!fs::exists(scene)) return false;
  try {
    return FindEncryptSwitch(boost::json::parse(pack::ReadSourceFile(scene)));
  } catch (const std::exception& e) {
    throw pack::PackError(scene.string() + ": " + e.what());
  }
}

void PackTables(pack::PackContext& ctx) {
  const fs::path dir = ctx.source / "tables";
  if (!fs::is_directory(dir)) return;
  const bool encrypt = TablesEncrypted(ctx.source);
  const CryptoSettings keys = CryptoSettings::Current();
  TableCipher check;  // opens what was written, as the loaders will
  check.Set(true, keys.tableKey, keys.tableIV);

  engine::BundleWriter bundle("config");
  std::set<std::string> names;
  for (const std::string& rel : pack::ListFiles(dir)) {
    const std::string where = "tables/" + rel;
    fs::path path(rel);
    const bool plain = rel.starts_with("plain/") && rel.find('/', 6) == std::string::npos;
    if (rel.find('/') != std::string::npos && !plain)
      throw pack::PackError(where + ": tables sit in tables/ or tables/plain/, not in other folders");
    if (path.extension() != ".txt") throw pack::PackError(where + ": a table is a .txt file");
    const std::string name = path.stem().string();
    if (!names.insert(name).second) throw pack::PackError(where + ": a second table named " + name);
    const std::string text = pack::ReadSourceFile(dir / rel);
    try {
      if (!table_text::IsTableText(text)) throw pack::PackError(where + ": not UTF-8 table text");
      table_text::CheckTable(name, text);  // what would fail at start-up fails here
      if (encrypt && !plain) {
        std::string cipher = EncryptUtil::Encrypt(text, keys.tableKey, keys.tableIV);
        table_text::Open(cipher, check, name);  // refuses what would not read back as table text
        bundle.Add(name, "TextAsset", std::move(cipher), "assets/" + name + ".txt");
      } else {
        bundle.Add(name, "TextAsset", text, "assets/" + name + ".txt");
      }
    } catch (const pack::PackError&) {
      throw;
    } catch (const std::exception& e) {
      throw pack::PackError(where + ": " + e.what());
    }
  }
  if (bundle.assetCount() > 0) ctx.bundles.Write(bundle);
}

}  // namespace

void RegisterConfigPackStep() { pack::RegisterPackStep("tables", &PackTables); }

}  // namespace ostrel
