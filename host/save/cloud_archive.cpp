/*
 * Holds a map of hashed keys to encrypted values in one shared state and offers it to C++ and to
 * scripts. Each lookup hashes the plain key first, and values are encrypted on the way in but not
 * decrypted on the way out, so readers pass a found value to Decrypt themselves. The script
 * bindings at the end call the same functions, so both sides see the same entries.
 */
#include "host/save/cloud_archive.h"

#include <boost/json.hpp>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/save/hidden_text.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

struct CloudState {
  HiddenText text;
  std::map<std::string, std::string> data;
};

CloudState& State() { return InstanceSlot<CloudState>::Get(); }

}  // namespace

void CloudArchive::SetKey(std::string key, std::string iv) { State().text.SetKey(std::move(key), std::move(iv)); }
std::string CloudArchive::GetHash(std::string_view key) { return State().text.GetHash(key); }
std::string CloudArchive::Encrypt(std::string_view rawString) { return State().text.Encrypt(rawString); }
std::string CloudArchive::Decrypt(std::string_view encString) { return State().text.Decrypt(encString); }

void CloudArchive::SetString(std::string_view key, std::string_view val) {
  auto& s = State();
  std::string hash = s.text.GetHash(key);
  // Thrown before anything is stored, so the old value stays. Replacing a value takes a DeleteKey
  // first.
  if (s.data.contains(hash)) throw engine::ArgumentError("An item with the same key has already been added.");
  s.data.emplace(std::move(hash), s.text.Encrypt(val));
}

std::string CloudArchive::GetString(std::string_view key, std::string_view defaultValue) {
  auto& s = State();
  auto it = s.data.find(s.text.GetHash(key));
  // A found value is encrypted while the default comes back as given; HasKey tells the two cases
  // apart.
  return it == s.data.end() ? std::string(defaultValue) : it->second;
}

bool CloudArchive::HasKey(std::string_view key) { return State().data.contains(GetHash(key)); }

void CloudArchive::DeleteKey(std::string_view key) { State().data.erase(GetHash(key)); }

void CloudArchive::DeleteAll() { State().data.clear(); }

void CloudArchive::Load(const Completion& completion) {
  LogSystem::Info("load from cloud.");
  // Runs before Load returns; an empty completion is skipped.
  if (completion) completion(true, "success");
}

void CloudArchive::Save(const Completion& completion) {
  // This object serves only the debug log and holds hashes and encrypted values, not plain text.
  boost::json::object o;
  for (const auto& [k, v] : State().data) o[k] = v;
  LogSystem::Info("save to cloud.");
  LogSystem::Debug("{0}", engine::WriteJson(o));
  if (completion) completion(true, "success");
}

// Refers to the live map, so later changes show through it.
const std::map<std::string, std::string>& CloudArchive::data() { return State().data; }

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(cloud_archive) {
  using ostrel::CloudArchive;
  ostrel::lua::Class<CloudArchive>("ostrel", "CloudArchive")
      .Static("SetKey", &CloudArchive::SetKey)
      .Static("GetHash", &CloudArchive::GetHash)
      .Static("Encrypt", &CloudArchive::Encrypt)
      .Static("Decrypt", &CloudArchive::Decrypt)
      .Static("SetString", &CloudArchive::SetString)
      .Static("GetString", &CloudArchive::GetString)
      .Static("HasKey", &CloudArchive::HasKey)
      .Static("DeleteKey", &CloudArchive::DeleteKey)
      .Static("DeleteAll", &CloudArchive::DeleteAll)
      .Static("Load", [](std::function<void(bool, std::string)> done) {
        // Capturing done by reference works only because Load calls the completion before it
        // returns; a deferred call would need a copy.
        CloudArchive::Load([&done](bool ok, const std::string& m) { done(ok, m); });
      })
      .Static("Save", [](std::function<void(bool, std::string)> done) {
        CloudArchive::Save([&done](bool ok, const std::string& m) { done(ok, m); });
      });
}
