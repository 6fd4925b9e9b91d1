#pragma once
// Settings assets: objects whose described fields come from a JSON file of
// those fields ("ABSettings.json" holds the fields of the settings type
// ABSettings). Types register under a name so loaders that know only the
// name (bundle tables of contents, scripts) can build them.
//
//   struct ABSettings : engine::SettingsAsset { std::string luaab = "luaab"; ... };
//   BOOST_DESCRIBE_CLASS(ABSettings, (), (luaab, ...), (), ())
//   engine::SettingsRegistry::Register<ABSettings>("ABSettings");
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "engine/core/object.h"
#include "engine/reflect/field_table.h"

namespace engine {

class SettingsAsset : public Object {
 public:
  ~SettingsAsset() override = default;
  // The registered type name, empty for a type that was never registered.
  const std::string& typeName() const { return type_name_; }
  void SetTypeName(std::string name) { type_name_ = std::move(name); }

 protected:
  SettingsAsset() = default;

 private:
  std::string type_name_;
};

class SettingsRegistry {
 public:
  struct Entry {
    std::string name;
    const std::type_info* type;
    const FieldTable* fields;
    std::function<std::shared_ptr<SettingsAsset>()> create;
    // Reads JSON over an asset of this type (read-over semantics).
    void (*read)(SettingsAsset& asset, const boost::json::value& json);
  };

  // Registers T under `name`; registering a name again replaces the entry.
  template <class T>
  static void Register(std::string name);
  // Exact name first, then one differing only in letter case.
  static const Entry* Find(std::string_view name);
  static const Entry* FindByType(const std::type_info& type);

  // A new asset of the named type read from JSON text. Throws FormatError
  // "source: problem" (unknown type, malformed JSON, a field mismatch).
  static std::shared_ptr<SettingsAsset> Load(std::string_view typeName, std::string_view json,
                                             std::string_view source, std::string assetName = {});

 private:
  static void Add(Entry entry);
};

// Reads the JSON text over a settings object of a known type. Throws
// FormatError "source: problem".
void ReadSettingsJson(const FieldTable& fields, void* object, std::string_view json, std::string_view source);

template <class T>
std::shared_ptr<T> LoadSettings(std::string_view json, std::string_view source, std::string assetName = {}) {
  static_assert(std::is_base_of_v<SettingsAsset, T>);
  auto asset = std::make_shared<T>();
  if (const auto* entry = SettingsRegistry::FindByType(typeid(T))) asset->SetTypeName(entry->name);
  ReadSettingsJson(FieldTable::Of<T>(), static_cast<T*>(asset.get()), json, source);
  if (!assetName.empty()) asset->SetName(std::move(assetName));
  return asset;
}

template <class T>
void SettingsRegistry::Register(std::string name) {
  static_assert(std::is_base_of_v<SettingsAsset, T>, "settings types derive from SettingsAsset");
  static_assert(std::is_default_constructible_v<T>);
  Entry e;
  e.name = name;
  e.type = &typeid(T);
  e.fields = &FieldTable::Of<T>();
  e.create = [n = std::move(name)]() -> std::shared_ptr<SettingsAsset> {
    auto a = std::make_shared<T>();
    a->SetTypeName(n);
    return a;
  };
  e.read = [](SettingsAsset& asset, const boost::json::value& json) {
    FieldTable::Of<T>().ReadOver(static_cast<T*>(&asset), json);
  };
  Add(std::move(e));
}

}  // namespace engine
