#include "host/config/pack/config_pack_step.h"

#include <boost/json.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/assets/bundle_writer.h"
#include "host/config/pack/table_check.h"
#include "host/config/script_table.h"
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
      // Ends the search of this object only; the callers go on with its siblings, so another
      // DynamicConfig can still turn encryption on.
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
  // No first scene, or one without a file, means plain tables; a scene that does not parse is an
  // error, so a broken switch is not taken for "off".
  if (!first || !first->is_string()) return false;
  fs::path scene = source / "Resources" / (std::string(first->get_string()) + ".scene");
  if (!fs::exists(scene)) return false;
  try {
    return FindEncryptSwitch(boost::json::parse(pack::ReadSourceFile(scene)));
  } catch (const std::exception& e) {
    throw pack::PackError(scene.string() + ": " + e.what());
  }
}

std::map<std::string, table_check::Check>& Checks() {
  static std::map<std::string, table_check::Check> checks;
  return checks;
}

// Checks the table `name` (file `where`, text `text`) with the check
// registered for it (or `checkName`), then the tables it names, found by
// `find` (name -> where and text).
void CheckTable(const pack::PackContext& ctx, const std::string& where, const std::string& text, const std::string& checkName,
                const std::function<bool(const std::string&, std::string&, std::string&)>& find, int depth = 0,
                std::set<std::string>* namedTables = nullptr) {
  auto it = Checks().find(checkName);
  if (it == Checks().end()) return;
  table_check::Result result;
  try {
    it->second(text, result);
  } catch (const std::exception& e) {
    result.problems.push_back({1, 1, e.what()});
  }
  for (const auto& p : result.problems)
    ctx.Report(where + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.text);
  if (depth > 0) return;
  for (const auto& [table, check] : result.named) {
    if (namedTables) namedTables->insert(table);
    std::string namedWhere, namedText;
    if (!find(table, namedWhere, namedText)) {
      ctx.Report(where + ": names the table \"" + table + "\", which is missing");
      continue;
    }
    CheckTable(ctx, namedWhere, namedText, check, find, depth + 1);
  }
}

// The languages of the loading screen, read from the built-in resources
// before any bundle exists: Resources/InitConfig/ and the tables it names.
void CheckStartUpLanguages(const pack::PackContext& ctx) {
  const fs::path dir = ctx.source / "Resources" / "InitConfig";
  const fs::path list = dir / "LanguageConfig.txt";
  if (!fs::is_regular_file(list)) return;
  auto find = [&](const std::string& table, std::string& where, std::string& text) {
    const fs::path f = dir / (table + ".txt");
    if (!fs::is_regular_file(f)) return false;
    where = f.string();
    text = pack::ReadSourceFile(f);
    return true;
  };
  CheckTable(ctx, list.string(), pack::ReadSourceFile(list), "LanguageConfig", find);
}

void PackTables(pack::PackContext& ctx) {
  CheckStartUpLanguages(ctx);
  const fs::path dir = ctx.source / "tables";
  if (!fs::is_directory(dir)) return;
  const bool encrypt = TablesEncrypted(ctx.source);
  const CryptoSettings keys = CryptoSettings::Current();
  TableCipher check;  // opens what was written, as the loaders will
  check.Set(true, keys.tableKey, keys.tableIV);

  engine::BundleWriter bundle("config");
  std::set<std::string> names;
  std::map<std::string, std::pair<std::string, std::string>> texts;  // name -> where, text
  for (const std::string& rel : pack::ListFiles(dir)) {
    const std::string where = (dir / rel).string();
    fs::path path(rel);
    const bool plain = rel.starts_with("plain/") && rel.find('/', 6) == std::string::npos;
    if (rel.find('/') != std::string::npos && !plain) {
      ctx.Report(where + ": tables sit in tables/ or tables/plain/, not in other folders");
      continue;
    }
    if (path.extension() != ".txt") {
      ctx.Report(where + ": a table is a .txt file");
      continue;
    }
    const std::string name = path.stem().string();
    if (!names.insert(name).second) {
      ctx.Report(where + ": a second table named " + name);
      continue;
    }
    const std::string text = pack::ReadSourceFile(dir / rel);
    try {
      if (!table_text::IsTableText(text)) throw pack::PackError(where + ": not UTF-8 table text");
      texts[name] = {where, text};
      // A table with a record-type check is read by it below, with lines and
      // columns; any other is read as start-up would read it.
      if (!Checks().count(name)) table_text::CheckTable(name, text);
      if (encrypt && !plain) {
        std::string cipher = EncryptUtil::Encrypt(text, keys.tableKey, keys.tableIV);
        table_text::Open(cipher, check, name);  // refuses what would not read back as table text
        bundle.Add(name, "TextAsset", std::move(cipher), "assets/" + name + ".txt");
      } else {
        bundle.Add(name, "TextAsset", text, "assets/" + name + ".txt");
      }
    } catch (const pack::PackError& e) {
      ctx.Report(e.what());
    } catch (const std::exception& e) {
      ctx.Report(where + ": " + e.what());
    }
  }
  // Each table against its record type, the text tables a language list
  // names included.
  auto find = [&](const std::string& table, std::string& where, std::string& text) {
    auto it = texts.find(table);
    if (it == texts.end()) return false;
    where = it->second.first;
    text = it->second.second;
    return true;
  };
  std::set<std::string> named;
  for (const auto& [name, file] : texts) CheckTable(ctx, file.first, file.second, name, find, 0, &named);
  // The game's own tables, as scripts read them (typed by their header).
  for (const auto& [name, file] : texts) {
    if (Checks().count(name) || named.count(name)) continue;
    for (const std::string& problem : ScriptTable::Check(file.second)) ctx.Report(file.first + ":" + problem);
  }
  if (bundle.assetCount() > 0) ctx.bundles.Write(bundle);
}

}  // namespace

void RegisterConfigPackStep() { pack::RegisterPackStep("tables", &PackTables); }

void RegisterTableCheck(const std::string& table, table_check::Check check) { Checks()[table] = std::move(check); }

}  // namespace ostrel
