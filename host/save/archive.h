#pragma once
// The game's own saved record: currencies, switches, language and the
// version that created it, under "game_archive" in the encrypted preferences.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/describe/class.hpp>

#include "host/save/e_int32.h"
#include "host/save/saved_data.h"

namespace gameplay {

class GameData : public ostrel::PureData {
 public:
  ostrel::EInt32 gold = 0;
  ostrel::EInt32 diamond = 0;
  // Use the test advertisements.
  bool isDebugAd = false;
  bool isAudioOn = true;
  std::string languageID;
  // The application version that created the archive.
  std::string version;

  BOOST_DESCRIBE_CLASS(GameData, (ostrel::PureData), (gold, diamond, isDebugAd, isAudioOn, languageID, version), (), ())
};

class Archive : public ostrel::SavedData {
 public:
  static constexpr const char* kKey = "game_archive";

  // Created on first use, not loaded: the owner calls Load once before the first read.
  static Archive& Instance();
  Archive();

  int gold() const { return data_->gold.value(); }
  int diamond() const { return data_->diamond.value(); }
  bool isAudioOn() const { return data_->isAudioOn; }
  const std::string& languageID() const { return data_->languageID; }
  bool isDebugAD() const { return data_->isDebugAd; }
  const GameData& data() const { return *data_; }

  void SetIsDebugAD(bool isDebug);
  // gold = mod when isSet, else gold + mod, held at the int range's ends
  // rather than wrapping; a new protected value either way.
  void ModGold(int mod, bool isSet);

 protected:
  void OnFirstInit() override;

 private:
  std::shared_ptr<GameData> data_;
};

}  // namespace gameplay
