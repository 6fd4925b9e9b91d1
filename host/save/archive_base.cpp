/*
 * Moves an archive's fields between memory and the encrypted preferences as one JSON text under
 * key_. Load() parses the stored text, has the subclass's ReadFields put it into the fields and
 * then runs a hook; Save() goes the other way through WriteFields. The per-key getters and setters
 * bypass the record, so their values take effect at once and need neither Load() nor Save().
 */
#include "host/save/archive_base.h"

namespace ostrel {

// Key "bag" under parent "hero" becomes "hero.bag".
ArchiveBase::ArchiveBase(std::string_view key, std::optional<std::string_view> parent_key)
    : key_(parent_key ? std::string(*parent_key) + "." + std::string(key) : std::string(key)) {}

void ArchiveBase::Load() {
  if (!EncryptPlayerPrefs::HasKey(key_)) {
    OnFirstInit();
    is_loaded_ = true;
    return;
  }
  std::string json;
  try {
    json = EncryptPlayerPrefs::GetString(key_, "");
    LogSystem::Debug("load part {0} {1}", key_, json);
    const auto problems = ReadFields(engine::ParseJson(json));
    // Misfitting fields do not stop the load: OnLoad still runs and the archive counts as loaded,
    // unlike after an exception.
    if (!problems.empty()) KeepUnreadableAside(key_, "fields that do not fit: " + ProblemFields(problems));
  } catch (const std::exception& e) {
    KeepUnreadableAside(key_, e.what());
    return;
  }
  OnLoad();
  is_loaded_ = true;
}

void ArchiveBase::Save() { EncryptPlayerPrefs::SetString(key_, GetContent()); }

void ArchiveBase::Delete() { EncryptPlayerPrefs::DeleteKey(key_); }

std::string ArchiveBase::GetContent() const { return engine::WriteJson(WriteFields()); }

// Leaves is_loaded_ and the hooks alone, and lets parse errors reach the caller.
void ArchiveBase::Load(std::string_view content) {
  const auto problems = ReadFields(engine::ParseJson(content));
  if (!problems.empty())
    LogSystem::Warn("archive '{0}': fields that do not fit were left as they were: {1}", key_, ProblemFields(problems));
}

std::int32_t ArchiveBase::GetInt(std::string_view key, std::int32_t defvalue) const {
  return EncryptPlayerPrefs::GetInt(SubKey(key), defvalue);
}
float ArchiveBase::GetFloat(std::string_view key, float defvalue) const {
  return EncryptPlayerPrefs::GetFloat(SubKey(key), defvalue);
}
std::string ArchiveBase::GetString(std::string_view key, std::string_view defvalue) const {
  return EncryptPlayerPrefs::GetString(SubKey(key), defvalue);
}
void ArchiveBase::SetInt(std::string_view key, std::int32_t value) { EncryptPlayerPrefs::SetInt(SubKey(key), value); }
void ArchiveBase::SetFloat(std::string_view key, float value) { EncryptPlayerPrefs::SetFloat(SubKey(key), value); }
void ArchiveBase::SetString(std::string_view key, std::string_view value) {
  EncryptPlayerPrefs::SetString(SubKey(key), value);
}

}  // namespace ostrel
