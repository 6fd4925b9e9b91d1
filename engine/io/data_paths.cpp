/*
 * Resolves the folders a game reads and writes, from explicit settings or, when those are empty,
 * from the environment. The two writable folders share one path: pick the setting or build a
 * default, then create the folder. Defaults are worked out anew on each call, so they follow a
 * later change of product name. One mutex guards the settings and the set of folders already
 * warned about.
 */
#include "engine/io/data_paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/io/application_info.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

struct PathSettings {
  std::mutex mutex;
  std::string persistent, data, cache;
  std::set<std::string> warned;  // folders whose creation failed, warned once each
};

PathSettings& Paths() {
  static PathSettings s;
  return s;
}

// The product name comes from the game folder; keep it one plain folder name.
std::string FolderName(std::string name) {
  // "a/b" becomes "a_b", so a name can neither add a folder level nor, through the next check,
  // climb out with "..".
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
fs::path XdgBase(const char* variable, const char* homeRelative) {
  // A relative value is ignored, as the XDG rules ask.
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return v;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / homeRelative;
  // Without a usable HOME the folders go under the temporary directory.
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return (ec ? fs::path("/tmp") : tmp) / "ostrel-home" / homeRelative;
}

// Returns the path even when creation fails, so callers get no error from here and their own file
// access must handle it.
std::string Ensure(std::string dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    bool first;
    {
      // The lock covers only the set, and is released before logging.
      std::lock_guard lock(Paths().mutex);
      first = Paths().warned.insert(dir).second;
    }
    if (first) Log::Warning("cannot create folder " + dir + ": " + ec.message());
  }
  return dir;
}

// The folder set in `field`, else <XDG base>/ostrel/<productName>; created.
std::string WritableFolder(std::string PathSettings::*field, const char* variable, const char* homeRelative) {
  std::string dir;
  {
    // The lock must end before Ensure, which may take the same non-recursive mutex.
    std::lock_guard lock(Paths().mutex);
    dir = Paths().*field;
  }
  if (dir.empty())
    dir = (XdgBase(variable, homeRelative) / "ostrel" / FolderName(ApplicationInfo::productName())).string();
  return Ensure(std::move(dir));
}

}  // namespace

std::string DataPaths::persistentDataPath() {
  return WritableFolder(&PathSettings::persistent, "XDG_DATA_HOME", ".local/share");
}

void DataPaths::SetPersistentDataPath(std::string path) {
  std::lock_guard lock(Paths().mutex);
  Paths().persistent = std::move(path);
}

std::string DataPaths::dataPath() {
  {
    std::lock_guard lock(Paths().mutex);
    // The copy is made while the lock is still held.
    if (!Paths().data.empty()) return Paths().data;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

void DataPaths::SetDataPath(std::string path) {
  std::lock_guard lock(Paths().mutex);
  Paths().data = std::move(path);
}

std::string DataPaths::streamingAssetsPath() { return (fs::path(dataPath()) / "StreamingAssets").string(); }

std::string DataPaths::temporaryCachePath() { return WritableFolder(&PathSettings::cache, "XDG_CACHE_HOME", ".cache"); }

void DataPaths::SetTemporaryCachePath(std::string path) {
  std::lock_guard lock(Paths().mutex);
  Paths().cache = std::move(path);
}

void DataPaths::Reset() {
  std::lock_guard lock(Paths().mutex);
  Paths().persistent.clear();
  Paths().data.clear();
  Paths().cache.clear();
  // Forgetting the warned folders lets a failure be reported again after a reset.
  Paths().warned.clear();
}

namespace {
int g_paths_reset_key;
[[maybe_unused]] const bool g_paths_reset_hooked = (ProcessReset::AddHook(&g_paths_reset_key, &DataPaths::Reset), true);
}  // namespace

}  // namespace engine
