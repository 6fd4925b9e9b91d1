#include "engine/assets/settings_asset.h"

#include <deque>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"

namespace engine {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// A deque keeps entries where they are, so pointers handed out stay valid.
std::deque<SettingsRegistry::Entry>& Entries() {
  static std::deque<SettingsRegistry::Entry> entries;
  return entries;
}

[[noreturn]] void Rethrow(std::string_view source, const std::exception& e) {
  std::string msg(source);
  msg += ": ";
  msg += e.what();
  throw FormatError(msg);
}

}  // namespace

void SettingsRegistry::Add(Entry entry) {
  std::lock_guard lock(RegistryMutex());
  for (Entry& e : Entries()) {
    if (e.name == entry.name) {
      e = std::move(entry);
      return;
    }
  }
  Entries().push_back(std::move(entry));
}

const SettingsRegistry::Entry* SettingsRegistry::Find(std::string_view name) {
  std::lock_guard lock(RegistryMutex());
  for (const Entry& e : Entries()) {
    if (e.name == name) return &e;
  }
  for (const Entry& e : Entries()) {
    if (EqualsIgnoreCase(e.name, name)) return &e;
  }
  return nullptr;
}

const SettingsRegistry::Entry* SettingsRegistry::FindByType(const std::type_info& type) {
  std::lock_guard lock(RegistryMutex());
  for (const Entry& e : Entries()) {
    if (*e.type == type) return &e;
  }
  return nullptr;
}

std::shared_ptr<SettingsAsset> SettingsRegistry::Load(std::string_view typeName, std::string_view json,
                                                      std::string_view source, std::string assetName) {
  const Entry* entry = Find(typeName);
  if (!entry) {
    throw FormatError(std::string(source) + ": unknown settings type \"" + std::string(typeName) + "\"");
  }
  std::shared_ptr<SettingsAsset> asset = entry->create();
  try {
    entry->read(*asset, ParseJson(json));
  } catch (const FormatError& e) {
    Rethrow(source, e);
  }
  asset->SetName(assetName.empty() ? entry->name : std::move(assetName));
  return asset;
}

void ReadSettingsJson(const FieldTable& fields, void* object, std::string_view json, std::string_view source) {
  try {
    fields.ReadOver(object, ParseJson(json));
  } catch (const FormatError& e) {
    Rethrow(source, e);
  }
}

}  // namespace engine
