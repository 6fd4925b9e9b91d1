/*
 * Keeps records in the encrypted preferences as a tree of nodes, where an attached node's key is
 * its parent's key, "/" and its own name. Changes travel in two steps: SetDirty marks a node,
 * Flush writes its text into the preferences store, and Save asks the store to reach the disk.
 * Tick runs both steps on timers. Load goes the other way and copies text it cannot fully read to
 * another key, so that a later Flush does not destroy it. Nodes point to each other without owning
 * each other.
 */
#include "host/save/saved_data.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/time.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/save/encrypt_player_prefs.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

// Shared by every node: one store save covers them all.
struct SaveState {
  // Set by a Flush of any node and cleared by one successful Save, whichever node asked for it.
  bool is_save_dirty_ = false;
  // When a store save last failed; the next try waits autoSaveSec from then.
  double failed_save_time_ = -1;
};

SaveState& Shared() { return InstanceSlot<SaveState>::Get(); }

}  // namespace

std::string ProblemFields(const std::vector<RecordProblem>& problems) {
  std::string out;
  for (const auto& p : problems) {
    if (!out.empty()) out += ", ";
    // The path is empty when the top-level JSON is not an object, so there is no field to name.
    out += p.field.empty() ? "(the record itself)" : p.field;
  }
  return out;
}

SavedData::SavedData(std::string key) : key_(key), ori_key_(std::move(key)) {}

SavedData::~SavedData() {
  // Both directions are unlinked, so neither the parent nor the children keep a pointer to a
  // destroyed node. The children themselves are not deleted.
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (SavedData* c : children_)
    if (c->parent_ == this) c->parent_ = nullptr;
}

double SavedData::Now() { return engine::Time::unscaledTime(); }

void SavedData::SetDirty() {
  // The first change sets the time and later ones do not move it, so steady changes cannot put off
  // the automatic flush. Dirty at 10 and again at 12 with autoFlushSec 5 still flushes from 15.
  if (is_dirty_) return;
  is_dirty_ = true;
  data_dirty_time_ = Now();
}

std::string SavedData::AsideKey(std::string_view key) { return std::string(key) + ".unreadable"; }

std::string KeepUnreadableAside(std::string_view key, std::string_view reason) {
  // The stored text as it is (still encrypted), under the first free aside key,
  // so no earlier unreadable copy is replaced either.
  const std::string raw = engine::PlayerPrefs::GetString(EncryptPlayerPrefs::GetHash(key));
  const std::string first = SavedData::AsideKey(key);
  std::string aside = first;
  // Tries "gold.unreadable", then "gold.unreadable-2", "gold.unreadable-3" and so on, until a key
  // is free or already holds this very text.
  for (int n = 2; EncryptPlayerPrefs::HasKey(aside); ++n) {
    // The same text kept already (an earlier load of it failed too): once is enough.
    if (engine::PlayerPrefs::GetString(EncryptPlayerPrefs::GetHash(aside)) == raw) {
      LogSystem::Error("saved data '{0}' could not be read ({1}); its stored text is kept under '{2}'", key, reason,
                       aside);
      return aside;
    }
    aside = first + "-" + std::to_string(n);
  }
  // Written straight to the engine's store because raw is already encrypted;
  // EncryptPlayerPrefs::SetString would encrypt it a second time.
  engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash(aside), raw);
  LogSystem::Error("saved data '{0}' could not be read ({1}); its stored text is kept under '{2}'", key, reason,
                   aside);
  return aside;
}

void SavedData::KeepAside(const std::string& reason) {
  load_failed_ = true;
  KeepUnreadableAside(key_, reason);
}

void SavedData::Load() {
  // With nothing stored, OnFirstInit runs instead of the load hooks, and this path neither sets
  // is_loaded_ nor loads children.
  if (!EncryptPlayerPrefs::HasKey(key_)) {
    OnFirstInit();
    return;
  }
  std::string json;
  boost::json::value value;
  // Decrypting and parsing both finish before the record is touched, so a failure in either leaves
  // its values as they were.
  try {
    json = EncryptPlayerPrefs::GetString(key_, "");
    value = engine::ParseJson(json);
  } catch (const std::exception& e) {
    KeepAside(e.what());
    return;
  }
  if (pure_data_) {
    // Fields that fit have been read by the time problems are known, so the load goes on with
    // them. The full stored text is kept aside first, because the next Flush replaces it under
    // key_.
    const auto problems = ops_->read(value, *pure_data_);
    if (!problems.empty()) {
      for (const auto& p : problems) LogSystem::Debug("saved data '{0}': {1}", key_, p.message);
      KeepAside("fields that do not fit: " + ProblemFields(problems));
    }
  }
  is_loaded_ = true;
  engine::Log::Info("==============tmp: load part " + key_ + " (" + std::to_string(json.size()) + " bytes)");
  LogSystem::Debug("load part {0} {1}", key_, json);
  // OnSelfLoad sees this record loaded but its children not yet; OnLoad comes after the children's
  // turn.
  OnSelfLoad();
  if (isAutoLoadChild)
    for (SavedData* c : children_) c->Load();
  OnLoad();
}

bool SavedData::Flush() {
  bool ok = true;
  if (is_dirty_) {
    std::string json;
    try {
      if (pure_data_) {
        json = ops_->write(*pure_data_);
        EncryptPlayerPrefs::SetString(key_, json);
      }
    } catch (const std::exception& e) {
      LogSystem::Error("saved data '{0}' not written: {1}", key_, e.what());
      ok = false;
    }
    if (ok) {
      // Reached only when writing did not throw. After a failure the node stays dirty, so a later
      // Flush tries again.
      is_dirty_ = false;
      Shared().is_save_dirty_ = true;
      save_dirty_time_ = Now();
      engine::Log::Info("==============tmp: flush part " + key_ + " (" + std::to_string(json.size()) + " bytes)");
      LogSystem::Debug("flush part {0} {1}", key_, json);
    }
  }
  // The child's Flush stands on the left of && so that it runs even after an earlier failure; the
  // other way round, one failed node would keep its later siblings from being written.
  for (SavedData* c : children_) ok = c->Flush() && ok;
  return ok;
}

void SavedData::Tick() {
  const double now = Now();
  if (isAutoFlush && is_dirty_ && now >= data_dirty_time_ + autoFlushSec) Flush();
  SaveState& s = Shared();
  // Flushed at 20 with autoSaveSec 10, the store is saved from 30 on. If that fails at 30, the
  // next try comes from 40; a negative failure time means there is none to wait for.
  if (isAutoSave && s.is_save_dirty_ && now >= save_dirty_time_ + autoSaveSec &&
      (s.failed_save_time_ < 0 || now >= s.failed_save_time_ + autoSaveSec)) {
    if (!Save()) s.failed_save_time_ = now;
  }
}

bool SavedData::Save() {
  SaveState& s = Shared();
  if (!s.is_save_dirty_) return true;
  if (!EncryptPlayerPrefs::Save()) return false;
  s.is_save_dirty_ = false;
  s.failed_save_time_ = -1;
  return true;
}

bool SavedData::isSaveDirty() { return Shared().is_save_dirty_; }

void SavedData::AddChild(SavedData* save) {
  if (!save) throw engine::ArgumentError("save");
  // SetParent does not list the node under its parent, so that is done here; SetParent takes it
  // out of a former parent's list.
  children_.push_back(save);
  save->SetParent(this);
}

void SavedData::SetParent(SavedData* parent) {
  if (parent_) {
    key_ = ori_key_;
    Rekey();
  }
  if (!parent) return;
  if (parent_ && parent_ != parent) {
    // One parent at a time: the old one forgets this node.
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  // Built from ori_key_, so a move does not pile up old paths: "hero" under "root" is "root/hero".
  // Stored text is not moved along, so attach a node before loading it.
  key_ = parent->key_ + "/" + ori_key_;
  Rekey();
}

void SavedData::Rekey() {
  // The whole subtree, so a record's key does not depend on the order the tree was built in.
  for (SavedData* c : children_) {
    c->key_ = key_ + "/" + c->ori_key_;
    c->Rekey();
  }
}

void SavedData::RemoveChild(const std::string& key) {
  // Walking backwards keeps the remaining indexes valid after an erase. The key to pass is the
  // full one, "root/hero" and not "hero"; the removed node then goes back to "hero".
  for (auto i = children_.size(); i-- > 0;) {
    SavedData* c = children_[i];
    if (c->key_ != key) continue;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    if (c->parent_) {
      c->key_ = c->ori_key_;
      c->Rekey();
    }
    if (c->parent_ == this) c->parent_ = nullptr;
  }
}

void SavedData::RemoveParent() {
  if (!parent_) return;
  key_ = ori_key_;
  Rekey();
}

void SavedData::LoadChildren() {
  // Loads the children whatever isAutoLoadChild says.
  for (SavedData* c : children_) c->Load();
}

void SavedData::Load(std::string_view) { throw NotImplementedError("SavedData.Load(content) is not implemented"); }

std::string SavedData::GetContent() const { throw NotImplementedError("SavedData.GetContent is not implemented"); }

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(saved_data) {
  using ostrel::SavedData;
  // Load is overloaded, so the lambda picks the form that reads from the store; the one taking
  // content throws and is not offered to Lua.
  ostrel::lua::Class<SavedData>("ostrel", "SavedData")
      .Method("GetKey", &SavedData::GetKey)
      .Method("SetDirty", &SavedData::SetDirty)
      .Method("HasData", &SavedData::HasData)
      .Method("Load", [](SavedData& s) { s.Load(); })
      .Method("Flush", &SavedData::Flush)
      .Method("Tick", &SavedData::Tick)
      .Method("LoadChildren", &SavedData::LoadChildren)
      .Static("Save", [] { return SavedData::Save(); })
      .Property("isLoaded", &SavedData::isLoaded)
      .Property("isDirty", &SavedData::isDirty)
      .Property("isAutoLoadChild", [](SavedData& s) { return s.isAutoLoadChild; },
                [](SavedData& s, bool v) { s.isAutoLoadChild = v; })
      .Property("isAutoFlush", [](SavedData& s) { return s.isAutoFlush; }, [](SavedData& s, bool v) { s.isAutoFlush = v; })
      .Property("isAutoSave", [](SavedData& s) { return s.isAutoSave; }, [](SavedData& s, bool v) { s.isAutoSave = v; })
      .Property("autoFlushSec", [](SavedData& s) { return s.autoFlushSec; },
                [](SavedData& s, float v) { s.autoFlushSec = v; })
      .Property("autoSaveSec", [](SavedData& s) { return s.autoSaveSec; },
                [](SavedData& s, float v) { s.autoSaveSec = v; });
}
