/*
 * Builds settings assets from JSON, either by registered type name or over an object whose type
 * the caller knows. Register feeds Add, and Load finds the entry, creates the asset and reads the
 * JSON through the entry's function pointer. Both reading paths put the source in front of a
 * FormatError's message.
 */
#include "engine/assets/settings_asset.h"

#include "engine/assets/type_registry.h"
#include "engine/base/errors.h"
#include "engine/base/process_reset.h"
#include "engine/reflect/json.h"

namespace engine {

namespace {

assets_detail::TypeRegistry<SettingsRegistry::Entry>& SettingsTypes() {
  static assets_detail::TypeRegistry<SettingsRegistry::Entry> registry;
  return registry;
}

[[noreturn]] void Rethrow(std::string_view source, const std::exception& e) {
  std::string msg(source);
  msg += ": ";
  msg += e.what();
  throw FormatError(msg);
}

}  // namespace

void SettingsRegistry::Add(Entry entry) {
  SettingsTypes().Add(std::move(entry));
  // The process reset empties the registry, so types must be registered again before a later
  // lookup by name can succeed.
  ProcessReset::Track(&SettingsTypes(), [] { SettingsTypes().Clear(); });
}

const SettingsRegistry::Entry* SettingsRegistry::Find(std::string_view name) { return SettingsTypes().Find(name); }

const SettingsRegistry::Entry* SettingsRegistry::FindByType(const std::type_info& type) {
  return SettingsTypes().FindByType(type);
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
  // The fallback is the registered spelling, not the requested one: asking for "absettings" can
  // match "ABSettings" and names the asset "ABSettings".
  asset->SetName(assetName.empty() ? entry->name : std::move(assetName));
  return asset;
}

// `object` must point to the very type that `fields` describes, since the void pointer carries no
// type to check.
void ReadSettingsJson(const FieldTable& fields, void* object, std::string_view json, std::string_view source) {
  try {
    fields.ReadOver(object, ParseJson(json));
  } catch (const FormatError& e) {
    Rethrow(source, e);
  }
}

}  // namespace engine
