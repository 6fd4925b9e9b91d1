/*
 * Holds the game's saved values in one GameData object and offers them to native code and Lua
 * scripts. The getters read that object directly, and the methods that change it call SetDirty
 * afterwards to report the change to the SavedData base.
 */
#include "host/save/archive.h"

#include <algorithm>
#include <limits>

#include "engine/io/application_info.h"
#include "host/core/instances.h"
#include "lua/lua.h"

namespace gameplay {

Archive& Archive::Instance() { return ostrel::InstanceSlot<Archive>::Get(); }

Archive::Archive() : ostrel::SavedData(kKey), data_(std::make_shared<GameData>()) {
  isAutoSave = true;
  isAutoFlush = true;
  // The base receives the same object that data_ points to, so both work on one record and not on
  // copies.
  SetData(data_);
}

void Archive::OnFirstInit() {
  data_->version = engine::ApplicationInfo::version();
  SetDirty();
}

void Archive::SetIsDebugAD(bool isDebug) {
  data_->isDebugAd = isDebug;
  SetDirty();
}

void Archive::ModGold(int mod, bool isSet) {
  // The sum is made in 64 bits, where it cannot overflow: 2147483647 plus 1 becomes 2147483648 and
  // is then clamped back to 2147483647.
  const std::int64_t next = isSet ? std::int64_t(mod) : std::int64_t(data_->gold.value()) + mod;
  data_->gold = ostrel::EInt32(static_cast<int>(std::clamp<std::int64_t>(
      next, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
  SetDirty();
}

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(archive) {
  using gameplay::Archive;
  // The properties are bound to getters, so scripts change gold through ModGold, which clamps it
  // and marks the record dirty.
  ostrel::lua::Class<Archive>("gameplay", "Archive")
      .Base<ostrel::SavedData>()
      .StaticProperty("Instance", [] { return &Archive::Instance(); })
      .Property("gold", &Archive::gold)
      .Property("diamond", &Archive::diamond)
      .Property("isAudioOn", &Archive::isAudioOn)
      .Property("languageID", [](Archive& a) { return a.languageID(); })
      .Property("isDebugAD", &Archive::isDebugAD)
      .Method("SetIsDebugAD", &Archive::SetIsDebugAD)
      .Method("ModGold", &Archive::ModGold);
}
