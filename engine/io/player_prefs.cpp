/*
 * Shares one PrefsStore across the process behind static calls, kept with its mutex in a single
 * Facade. The entry calls go through With, which takes the lock, opens the store if there is none
 * and runs the operation before letting go. Close drops the store, so the next call that needs one
 * builds it afresh; UseFile relies on this to switch files.
 */
#include "engine/io/player_prefs.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/io/data_paths.h"
#include "engine/io/prefs_store.h"

namespace engine {

namespace {

struct Facade {
  std::mutex mutex;
  std::unique_ptr<PrefsStore> store;
  std::filesystem::path file;    // chosen file; empty: the default one
  std::string unsavedReason;     // set while entries live in memory only
  bool exitHookSet = false;
};

// Never destroyed, so late users at exit still find it; the exit hook closes it.
Facade& F() {
  static Facade* f = new Facade;
  return *f;
}

// The caller holds the mutex. With no chosen file the default is worked out anew on each call, so
// a changed data path counts at the next open.
std::filesystem::path FileLocked(const Facade& f) {
  return f.file.empty() ? std::filesystem::path(DataPaths::persistentDataPath()) / PlayerPrefs::kFileName : f.file;
}

PrefsStore& StoreLocked(Facade& f) {
  if (f.store) return *f.store;
  if (!f.exitHookSet) {
    f.exitHookSet = true;
    std::atexit([] { PlayerPrefs::Close(); });
  }
  const std::filesystem::path file = FileLocked(f);
  try {
    f.store = std::make_unique<PrefsStore>(file);
    f.unsavedReason.clear();
  } catch (const std::exception& e) {
    // The reason outlives this call: it is how Save knows that the store it sees is the memory
    // one.
    f.unsavedReason = e.what();
    Log::Error(std::string("Preferences kept in memory only, not saved: ") + e.what());
    f.store = std::make_unique<PrefsStore>(":memory:");
  }
  return *f.store;
}

// The result is returned by value, so nothing handed back refers into the store once the lock is
// released.
template <class Fn>
auto With(Fn&& fn) {
  Facade& f = F();
  std::lock_guard lock(f.mutex);
  return fn(StoreLocked(f));
}

}  // namespace

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  With([&](PrefsStore& s) { s.SetString(key, value); });
}
void PlayerPrefs::SetInt(std::string_view key, std::int32_t value) {
  With([&](PrefsStore& s) { s.SetInt(key, value); });
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
  With([&](PrefsStore& s) { s.SetFloat(key, value); });
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return With([&](PrefsStore& s) { return s.GetString(key, defaultValue); });
}
std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
  return With([&](PrefsStore& s) { return s.GetInt(key, defaultValue); });
}
float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  return With([&](PrefsStore& s) { return s.GetFloat(key, defaultValue); });
}
bool PlayerPrefs::HasKey(std::string_view key) {
  return With([&](PrefsStore& s) { return s.HasKey(key); });
}
void PlayerPrefs::DeleteKey(std::string_view key) {
  With([&](PrefsStore& s) { s.DeleteKey(key); });
}
void PlayerPrefs::DeleteAll() {
  With([&](PrefsStore& s) { s.DeleteAll(); });
}

bool PlayerPrefs::Save() {
  Facade& f = F();
  std::lock_guard lock(f.mutex);
  PrefsStore& store = StoreLocked(f);
  // Saving the memory store would succeed, so the reason is tested before trying.
  if (!f.unsavedReason.empty()) {
    Log::Error("Preferences not saved: " + f.unsavedReason);
    return false;
  }
  try {
    store.Save();
    return true;
  } catch (const std::exception& e) {
    Log::Error(std::string("Preferences not saved: ") + e.what());
    return false;
  }
}

void PlayerPrefs::Close() {
  Facade& f = F();
  std::lock_guard lock(f.mutex);
  if (!f.store) return;
  try {
    f.store->Close();
  } catch (const std::exception& e) {
    Log::Error(std::string("Preferences not saved on close: ") + e.what());
  }
  // The store is dropped even when its last save failed; those changes are gone.
  f.store.reset();
  f.unsavedReason.clear();
}

void PlayerPrefs::UseFile(std::filesystem::path file) {
  // Close takes the same non-recursive mutex, so it must run before the lock below.
  Close();
  Facade& f = F();
  std::lock_guard lock(f.mutex);
  f.file = std::move(file);
}

std::filesystem::path PlayerPrefs::path() {
  Facade& f = F();
  std::lock_guard lock(f.mutex);
  return f.store ? f.store->path() : FileLocked(f);
}

namespace {
// The variable's address, not its value, is the key passed to AddHook.
int g_prefs_reset_key;
[[maybe_unused]] const bool g_prefs_reset_hooked = (ProcessReset::AddHook(&g_prefs_reset_key, &PlayerPrefs::Reset), true);
}  // namespace

}  // namespace engine
