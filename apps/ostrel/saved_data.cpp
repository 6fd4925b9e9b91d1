/*
 * Hands the boot services a stateless saved-data object that passes load, tick and save on to the
 * archive singleton, which is looked up on each call and not held.
 */
#include "apps/ostrel/saved_data.h"

#include <memory>

#include "host/boot/boot_services.h"
#include "host/save/archive.h"

namespace ostrel::cli {

namespace {

class ArchiveSavedData : public gameplay::IBootSavedData {
 public:
  void Load() override { gameplay::Archive::Instance().Load(); }
  void Tick() override { gameplay::Archive::Instance().Tick(); }
  void Save() override {
    gameplay::Archive::Instance().Flush();
    ostrel::SavedData::Save();
  }
};

}  // namespace

void InstallSavedData() { gameplay::BootServices::instance().savedData = std::make_shared<ArchiveSavedData>(); }

}  // namespace ostrel::cli
