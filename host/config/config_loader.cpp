#include "host/config/config_loader.h"

#include "engine/base/errors.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {

// useFile decides which of path and abName counts; switching modes leaves the other one at its old
// value.
struct LoaderState {
  bool useFile = false;
  std::string path;
  std::string abName;
  TableCipher cipher;
};

LoaderState& State() { return InstanceSlot<LoaderState>::Get(); }

}  // namespace

void ConfigLoader::SetLoadFromFile(const std::string& path) {
  State().useFile = true;
  State().path = path;
}

void ConfigLoader::SetLoadFromAsset(const std::string& assetpath) {
  State().useFile = false;
  State().abName = assetpath;
}

void ConfigLoader::SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv) {
  State().cipher.Set(isEncrypt, key, iv);
}

bool ConfigLoader::IS_CONFIG_USE_FILE() { return State().useFile; }
const std::string& ConfigLoader::CONFIG_PATH() { return State().path; }
const std::string& ConfigLoader::CONFIG_AB_NAME() { return State().abName; }
bool ConfigLoader::isEncrypt() { return State().cipher.isEncrypt; }

std::optional<std::string> ConfigLoader::LoadTextAsset(const std::string& asset) {
  return table_text::LoadFromBundle(State().abName, asset);
}

std::string ConfigLoader::OpenText(std::string text, const std::string& table) {
  // A table of tables/plain/ stays plain whatever the switch says: a text
  // with a tab is one (cipher text is Base64, which has none).
  if (text.find('\t') != std::string::npos) return text;
  return table_text::Open(std::move(text), State().cipher, table);
}

void ConfigLoader::LoadConfig(IConfigParser& parser, const std::string& asset) {
  try {
    const LoaderState& s = State();
    if (s.useFile) {
      // A plain join: the asset name cannot re-root the path.
      std::string path = s.path;
      if (!path.empty() && path.back() != '/') path.push_back('/');
      parser.Load(path + asset + ".txt");
      return;
    }
    std::optional<std::string> text = LoadTextAsset(asset);
    if (!text) throw engine::NotFoundError("no text asset " + asset + " in bundle " + s.abName);
    parser.Clear();
    parser.LoadString(table_text::Open(std::move(*text), s.cipher, asset));
  } catch (const std::exception& e) {
    parser.Clear();  // no table rather than the rows before the fault
    table_text::LogParseFailure(asset, e);
  } catch (...) {
    parser.Clear();
    engine::Log::Error("parse " + asset + " failed! \nunknown error");
  }
}

}  // namespace ostrel
