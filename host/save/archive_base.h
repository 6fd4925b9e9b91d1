#pragma once
// A self-serialising archive: a subclass's described fields are the record,
// stored as encrypted JSON under key_ in the encrypted preferences, loaded
// once and saved on demand; per-key values sit under key_ followed directly
// by the sub-key. Subclasses derive from ArchiveOf<Self>. Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/reflect/json.h"
#include "host/core/log_system.h"
#include "host/save/encrypt_player_prefs.h"
#include "host/save/record_json.h"
#include "host/save/saved_data.h"

namespace ostrel {

// Serializable base of archive records; the flag is not part of the record.
class ArchiveData {
 public:
  bool isDirty() const { return is_dirty_; }
  void SetDirty(bool isDirty) { is_dirty_ = isDirty; }
  BOOST_DESCRIBE_CLASS(ArchiveData, (), (), (), ())

 private:
  bool is_dirty_ = false;
};

// A node's children by key, class name and child keys.
struct ListChildren {
  std::string key;
  std::string classType;
  std::vector<std::string> childrenKeys;
};
BOOST_DESCRIBE_STRUCT(ListChildren, (), (key, classType, childrenKeys))

class ArchiveBase {
 public:
  // key_ = parent_key + "." + key, or key without a parent key.
  ArchiveBase(std::string_view key, std::optional<std::string_view> parent_key);
  virtual ~ArchiveBase() = default;

  // Reads the stored record over the fields (OnLoad), or OnFirstInit when
  // nothing is stored; loaded either way. A stored record that cannot be read
  // is kept aside and logged, and the archive stays not loaded.
  void Load();
  void Save();
  void Delete();
  bool IsLoaded() const { return is_loaded_; }
  bool IsDirty() const { return false; }
  // Archives are always encrypted.
  void SetIsEncrypt(bool) {}
  std::string GetContent() const;
  // Reads the fields a JSON text names; raises engine::FormatError for text
  // that is not a JSON object (fields of the wrong kind keep their values).
  void Load(std::string_view content);
  const std::string& key() const { return key_; }

  std::int32_t GetInt(std::string_view key, std::int32_t defvalue) const;
  float GetFloat(std::string_view key, float defvalue) const;
  std::string GetString(std::string_view key, std::string_view defvalue) const;
  void SetInt(std::string_view key, std::int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  // A T read from the JSON under the sub-key; a default T when absent. One
  // that cannot be read is kept aside and logged, and a default T answered.
  template <class T>
  T GetObject(std::string_view key) const;
  // Stores the JSON of obj under the sub-key (GetObject reads it back).
  template <class T>
  void SetObject(std::string_view key, const T& obj);
  std::string GetFinalKey(std::string_view part_key) const { return std::string(part_key); }

 protected:
  virtual void OnFirstInit() {}
  virtual void OnLoad() {}
  virtual boost::json::value WriteFields() const = 0;
  virtual std::vector<RecordProblem> ReadFields(const boost::json::value& json) = 0;

 private:
  std::string SubKey(std::string_view key) const { return key_ + std::string(key); }

  std::string key_;
  bool is_loaded_ = false;
};

// The record of an ArchiveBase subclass D is D's described fields:
//   class Bag : public ArchiveOf<Bag> { public: int coins = 0;
//     using ArchiveOf::ArchiveOf; BOOST_DESCRIBE_CLASS(Bag, (), (coins), (), ()) };
template <class D>
class ArchiveOf : public ArchiveBase {
 public:
  using ArchiveBase::ArchiveBase;

 protected:
  boost::json::value WriteFields() const override { return engine::ToJsonValue(static_cast<const D&>(*this)); }
  std::vector<RecordProblem> ReadFields(const boost::json::value& json) override {
    return ReadRecordOver(json, static_cast<D&>(*this));
  }
};

template <class T>
T ArchiveBase::GetObject(std::string_view key) const {
  T out{};
  const std::string sub = SubKey(key);
  try {
    const std::string json = EncryptPlayerPrefs::GetString(sub, "");
    if (json.empty()) return out;
    const auto problems = ReadRecordOver(engine::ParseJson(json), out);
    if (!problems.empty()) KeepUnreadableAside(sub, "fields that do not fit: " + ProblemFields(problems));
  } catch (const std::exception& e) {
    KeepUnreadableAside(sub, e.what());
    return T{};
  }
  return out;
}

template <class T>
void ArchiveBase::SetObject(std::string_view key, const T& obj) {
  EncryptPlayerPrefs::SetString(SubKey(key), engine::ToJson(obj));
}

}  // namespace ostrel
