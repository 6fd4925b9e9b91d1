/*
 * Finds, reads, builds and caches assets from the Resources folder. A load turns its type into a
 * Kind, looks the key up in the cache, has Locate walk the folders, and passes the bytes to Build,
 * which ends in BuildNamed for every kind. LoadAssetFromBytes enters at BuildNamed with bytes of
 * its own and skips both folder and cache. The cache holds weak pointers, so callers decide how
 * long an asset lives. Asynchronous loads read through FileReadOperation and share the same keys
 * and build step. The cache has no lock, so loads assert the main thread.
 */
#include "engine/assets/resources.h"
#include "engine/reflect/reflect.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/reflect/json_position.h"
#include "engine/assets/object_json.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/threads.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "engine/runtime/file_read_operation.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

fs::path g_root;  // empty: the game folder's Resources
std::unordered_map<std::string, std::weak_ptr<Object>> g_cache;

// "a/b/c" with no empty, "." or ".." parts and no backslashes: a load can
// never leave the Resources folder.
bool SplitResourcePath(std::string_view path, std::vector<std::string_view>& parts) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // The <= makes a trailing slash fail: for "a/" start reaches 2, the size, and the empty last
  // part is rejected. For "a/b" start goes from 2 to 4 and the loop ends. The parts are views into
  // path, which must outlive them.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    parts.push_back(part);
    start = slash + 1;
  }
  return true;
}

bool ExtensionFits(ResourceKind kind, std::string_view ext, std::string_view fileName, std::string_view assetType) {
  switch (kind) {
    case ResourceKind::Asset:
      return assetType == "Object" || AssetType::FromName(assetType).Accepts(AssetTypeForFile(fileName));
    case ResourceKind::Text:
      return !EqualsIgnoreCase(ext, ".prefab") && !EqualsIgnoreCase(ext, ".scene");
    case ResourceKind::Template:
      return EqualsIgnoreCase(ext, ".prefab");
    case ResourceKind::Scene:
      return EqualsIgnoreCase(ext, ".scene");
    case ResourceKind::Settings:
      return EqualsIgnoreCase(ext, ".json") || EqualsIgnoreCase(ext, ".asset");
  }
  return false;
}

// The entry of `dir` named `name` without regard to case, an exact match
// preferred; `file` selects regular files matched by stem and kind.
fs::path FindEntry(const fs::path& dir, std::string_view name, bool file, ResourceKind kind,
                   std::string_view assetType = {}) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that is missing or cannot be opened counts as no match, not as an error.
  if (ec) return {};
  std::vector<std::pair<int, fs::path>> found;  // (rank, path): lower rank wins
  for (const fs::directory_entry& e : it) {
    std::string entryName = e.path().filename().string();
    if (!file) {
      if (!e.is_directory(ec)) continue;
      // An exact folder name ends the search at once; a match that differs in case has to wait,
      // since an exact one may still follow.
      if (entryName == name) return e.path();
      if (EqualsIgnoreCase(entryName, name)) found.emplace_back(1, e.path());
      continue;
    }
    if (!e.is_regular_file(ec)) continue;
    std::string stem = kind == ResourceKind::Asset ? AssetNameForFile(entryName) : e.path().stem().string();
    std::string ext = e.path().extension().string();
    if (!ExtensionFits(kind, ext, entryName, assetType)) continue;
    if (stem == name) {
      found.emplace_back(0, e.path());
    } else if (EqualsIgnoreCase(stem, name)) {
      found.emplace_back(1, e.path());
    } else if (EqualsIgnoreCase(entryName, name)) {
      found.emplace_back(2, e.path());  // named with its extension
    }
  }
  if (found.empty()) return {};
  // Orders by rank and then by path, so the answer does not depend on the order in which the file
  // system lists entries. For a text load of "Map", Map.txt at rank 0 beats map.csv at rank 1;
  // Map.csv and Map.txt tie at 0 and Map.csv wins by path.
  std::sort(found.begin(), found.end());
  return found.front().second;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw IOError(file.string() + ": cannot open");
  std::ostringstream s;
  s << in.rdbuf();
  // Checks in, not s: an empty file makes the insertion set failbit on s, and that is a valid read
  // of no bytes.
  if (in.bad()) throw IOError(file.string() + ": cannot read");
  return std::move(s).str();
}

}  // namespace

void Resources::SetRoot(fs::path dir) {
  g_root = std::move(dir);
  // Keys hold the path but not the root, so old entries would answer loads meant for the new
  // folder.
  g_cache.clear();
}

fs::path Resources::root() {
  if (!g_root.empty()) return g_root;
  return fs::path(DataPaths::dataPath()) / "Resources";
}

fs::path Resources::Locate(std::string_view path, ResourceKind kind) { return Locate(path, kind, "Object"); }

fs::path Resources::Locate(std::string_view path, ResourceKind kind, std::string_view assetType) {
  std::vector<std::string_view> parts;
  if (!SplitResourcePath(path, parts)) return {};
  fs::path dir = root();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    dir = FindEntry(dir, parts[i], false, kind);
    if (dir.empty()) return {};
  }
  return FindEntry(dir, parts.back(), true, kind, assetType);
}

// Drops only weak pointers. A later load builds a second object even while someone still holds the
// first.
void Resources::UnloadUnusedAssets() { g_cache.clear(); }

// Fixed names come first, then registered settings types, then asset types, so an earlier group
// wins a shared name. On false, kind keeps what the caller put in it.
bool Resources::KindFromName(std::string_view typeName, Kind& kind) {
  if (typeName == "TextAsset") {
    kind = {ResourceKind::Text};
  } else if (typeName == "GameObject") {
    kind = {ResourceKind::Template};
  } else if (typeName == "SceneAsset") {
    kind = {ResourceKind::Scene};
  } else if (typeName == "SettingsAsset") {
    kind = {ResourceKind::Settings};
  } else if (const SettingsRegistry::Entry* e = SettingsRegistry::Find(typeName)) {
    kind = {ResourceKind::Settings, e->name};
  } else if (AssetType t = AssetType::FromName(typeName); t.isValid()) {
    kind = {ResourceKind::Asset, t.name()};
  } else {
    return false;
  }
  return true;
}

namespace {

std::string CacheKey(std::string_view path, ResourceKind kind, const std::string& settingsType,
                     const std::type_info* type) {
  // The path is lowered because lookups ignore case. A text load of "Config/ABSettings" gets the
  // key "0::config/absettings"; the kind in front keeps it apart from the same path loaded as a
  // scene or template.
  std::string key = std::to_string(int(kind));
  key += ':';
  key += type ? type->name() : settingsType;
  key += ':';
  key += ToLowerAscii(path);
  return key;
}

}  // namespace

namespace {

std::shared_ptr<Object> BuildNamed(ResourceKind kind, const std::string& settingsType,
                                   std::shared_ptr<SettingsAsset> (*loadSettings)(std::string_view, std::string_view,
                                                                                  std::string),
                                   SharedBytes bytes, const std::string& source, std::string stem) {
  switch (kind) {
    case ResourceKind::Text:
      return std::make_shared<TextAsset>(std::move(stem), std::move(bytes));
    case ResourceKind::Template:
    case ResourceKind::Settings:
      // JSON forms: an error names the line and column of the value.
      try {
        if (kind == ResourceKind::Template) return LoadTemplate(bytes.view(), source, stem);
        if (loadSettings) return loadSettings(bytes.view(), source, stem);
        return SettingsRegistry::Load(settingsType.empty() ? stem : settingsType, bytes.view(), source, stem);
      } catch (const FormatError& e) {
        throw FormatError(WithJsonPosition(source, bytes.view(), e.what()));
      }
    case ResourceKind::Scene:
      return SceneAsset::Parse(bytes.view(), source, stem);
    case ResourceKind::Asset:
      return BuildAsset(settingsType, std::move(bytes), source, std::move(stem));
  }
  return nullptr;
}

std::shared_ptr<Object> Build(ResourceKind kind, const std::string& settingsType,
                              std::shared_ptr<SettingsAsset> (*loadSettings)(std::string_view, std::string_view,
                                                                             std::string),
                              std::string bytes, const fs::path& file) {
  if (kind == ResourceKind::Asset) {
    std::string fileName = file.filename().string();
    // The file's own kind: a texture asked for may be a render texture.
    std::string type = AssetTypeForFile(fileName);
    return BuildNamed(kind, type, loadSettings, std::move(bytes), file.string(), AssetNameForFile(fileName));
  }
  return BuildNamed(kind, settingsType, loadSettings, std::move(bytes), file.string(), file.stem().string());
}

}  // namespace

std::shared_ptr<Object> LoadAssetFromBytes(std::string_view typeName, SharedBytes bytes, std::string_view source,
                                           std::string assetName) {
  Resources::Kind kind{ResourceKind::Text};
  if (!Resources::KindFromName(typeName, kind)) {
    throw NotFoundError(std::string(source) + ": unknown asset type \"" + std::string(typeName) + "\"");
  }
  // KindFromName leaves load null, so settings go through the registry here. An asset is built as
  // the type asked for, where Build goes by the file name.
  return BuildNamed(kind.kind, kind.settingsType, kind.load, std::move(bytes), std::string(source),
                    std::move(assetName));
}

std::shared_ptr<Object> Resources::LoadKind(std::string_view path, const Kind& kind) {
  ENGINE_ASSERT_MAIN_THREAD();
  std::string key = CacheKey(path, kind.kind, kind.settingsType, kind.type);
  if (auto it = g_cache.find(key); it != g_cache.end()) {
    // lock can succeed for an object that was destroyed while someone still holds the pointer,
    // hence the IsAlive test. A stale entry is erased and the load starts over.
    if (auto cached = it->second.lock(); cached && cached->IsAlive()) return cached;
    g_cache.erase(it);
  }
  fs::path file = Locate(path, kind.kind, kind.settingsType);
  // A missing file gives null without a log line; a file that fails to read or build is logged.
  // Neither is cached, so the next call tries again.
  if (file.empty()) return nullptr;
  try {
    std::shared_ptr<Object> asset = Build(kind.kind, kind.settingsType, kind.load, ReadFile(file), file);
    if (asset) g_cache[key] = asset;
    return asset;
  } catch (const std::exception& e) {
    Log::Error(e.what());
    return nullptr;
  }
}

std::shared_ptr<Object> Resources::Load(std::string_view path, std::string_view typeName) {
  Kind kind{ResourceKind::Text};
  if (!KindFromName(typeName, kind)) {
    Log::Error("Resources.Load: unknown asset type \"" + std::string(typeName) + "\"");
    return nullptr;
  }
  return LoadKind(path, kind);
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path, std::string_view typeName) {
  Kind kind{ResourceKind::Text};
  if (!KindFromName(typeName, kind)) {
    Log::Error("Resources.LoadAsync: unknown asset type \"" + std::string(typeName) + "\"");
    // A finished request with a null asset, rather than a null pointer, lets callers wait on it as
    // on any other.
    auto request = std::make_shared<ResourceRequest>();
    request->MarkDone();
    return request;
  }
  return LoadAsyncKind(path, kind);
}

std::shared_ptr<ResourceRequest> Resources::LoadAsyncKind(std::string_view path, const Kind& kind) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto request = std::make_shared<ResourceRequest>();
  std::string key = CacheKey(path, kind.kind, kind.settingsType, kind.type);
  if (auto it = g_cache.find(key); it != g_cache.end()) {
    if (auto cached = it->second.lock(); cached && cached->IsAlive()) {
      request->asset_ = std::move(cached);
      request->MarkDone();
      return request;
    }
  }
  fs::path file = Locate(path, kind.kind, kind.settingsType);
  if (file.empty() || !Application::current()) {
    // Nothing to read, or no frame loop to read on: answer now (the
    // completed event still comes in a later delivery step).
    if (!file.empty()) request->asset_ = LoadKind(path, kind);
    request->MarkDone();
    return request;
  }
  auto read = FileReadOperation::Start(file);
  // The lambda holds request, which keeps it alive if the caller drops it, and copies kind, key
  // and file because this call's own may be gone when the read completes.
  read->completed += AsyncOperation::Handler([request, kind, key, file](AsyncOperation& op) {
    auto& fr = static_cast<FileReadOperation&>(op);
    if (!fr.succeeded()) {
      Log::Error(file.string() + ": " + fr.error());
    } else {
      try {
        request->asset_ = Build(kind.kind, kind.settingsType, kind.load, fr.TakeBytes(), file);
        if (request->asset_) g_cache[key] = request->asset_;
      } catch (const std::exception& e) {
        Log::Error(e.what());
      }
    }
    // Runs after asset_ is set, and after a logged failure too; without it a failed read would
    // leave callers waiting for ever.
    request->MarkDone();
  });
  return request;
}

}  // namespace engine
