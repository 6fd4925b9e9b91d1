#pragma once
// Player data as JSON records in the encrypted preferences: a SavedData node
// loads its payload once, is marked dirty on change, writes the payload back
// autoFlushSec after it became dirty (flush) and asks the store to reach the
// disk autoSaveSec after that (save). Nodes form a tree whose keys are joined
// with "/".
//
// Both delays run on unscaled time, so a game paused with a time scale of 0
// still saves. A node is clean only once its write succeeded. A stored
// record that cannot be read is kept aside under key + ".unreadable" before
// anything can overwrite it. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"
#include "host/save/record_json.h"

namespace ostrel {

// An operation this type does not offer.
class NotImplementedError : public engine::Error {
 public:
  using engine::Error::Error;
};

// Base of payload records.
class PureData {
 public:
  virtual ~PureData() = default;
  BOOST_DESCRIBE_CLASS(PureData, (), (), (), ())
};

// Copies the stored text under `key` (as stored) to the first free aside key
// of it and logs why; answers that key. Called before a record that could not
// be read can be overwritten.
std::string KeepUnreadableAside(std::string_view key, std::string_view reason);

class SavedData {
 public:
  explicit SavedData(std::string key);
  virtual ~SavedData();
  SavedData(const SavedData&) = delete;
  SavedData& operator=(const SavedData&) = delete;

  const std::string& GetKey() const { return key_; }
  // The payload: a described record derived from PureData.
  template <class T>
  void SetData(std::shared_ptr<T> data);
  bool HasData() const { return pure_data_ != nullptr; }
  PureData* data() const { return pure_data_.get(); }

  void SetDirty();
  bool isDirty() const { return is_dirty_; }
  // Reads the stored payload (or calls OnFirstInit when there is none). A
  // failure is logged, the payload keeps its values and the node stays not
  // loaded; it never throws.
  void Load();
  // Writes the payload when dirty, then flushes every child. False when a
  // write failed (logged; that node stays dirty).
  bool Flush();
  // Once a frame: the delayed flush and the delayed store save.
  void Tick();
  // Asks the store to reach the disk when some node flushed since the last
  // successful save. False when that save failed (logged; retried later).
  static bool Save();
  // Whether some node flushed since the last successful save.
  static bool isSaveDirty();

  void AddChild(SavedData* save);
  void RemoveChild(const std::string& key);
  void SetParent(SavedData* parent);
  void RemoveParent();
  void LoadChildren();
  const std::vector<SavedData*>& children() const { return children_; }

  [[noreturn]] void Load(std::string_view content);
  [[noreturn]] std::string GetContent() const;

  bool isLoaded() const { return is_loaded_; }
  // True after a load found a stored record it could not read whole (kept aside).
  bool loadFailed() const { return load_failed_; }
  bool isAutoLoadChild = true;
  bool isAutoFlush = false;
  bool isAutoSave = false;
  float autoFlushSec = 5.0f;
  float autoSaveSec = 5.0f;

  // The key a record found unreadable under `key` is kept aside under.
  static std::string AsideKey(std::string_view key);

 protected:
  virtual void OnSelfLoad() {}
  virtual void OnLoad() {}
  virtual void OnFirstInit() {}

 private:
  struct PayloadOps {
    std::string (*write)(const PureData&);
    std::vector<RecordProblem> (*read)(const boost::json::value&, PureData&);
  };
  template <class T>
  static const PayloadOps& OpsOf();
  static double Now();

  void KeepAside(const std::string& reason);
  void Rekey();

  std::string key_;
  std::string ori_key_;
  std::shared_ptr<PureData> pure_data_;
  const PayloadOps* ops_ = nullptr;
  bool is_dirty_ = false;
  bool is_loaded_ = false;
  bool load_failed_ = false;
  SavedData* parent_ = nullptr;
  std::vector<SavedData*> children_;
  double data_dirty_time_ = 0;
  double save_dirty_time_ = 0;
};

template <class T>
const SavedData::PayloadOps& SavedData::OpsOf() {
  static_assert(std::is_base_of_v<PureData, T>, "a payload derives from PureData");
  static const PayloadOps ops{
      [](const PureData& d) { return engine::ToJson(static_cast<const T&>(d)); },
      [](const boost::json::value& json, PureData& d) { return ReadRecordOver(json, static_cast<T&>(d)); }};
  return ops;
}

template <class T>
void SavedData::SetData(std::shared_ptr<T> data) {
  ops_ = data ? &OpsOf<T>() : nullptr;
  pure_data_ = std::move(data);
}

}  // namespace ostrel
