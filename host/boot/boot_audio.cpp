// The audio system behind InitManager.InitAudioManager.
#include "host/audio/audio_system.h"
#include "host/boot/boot_services.h"
#include "host/config/config_loader.h"

namespace gameplay {

namespace {
// The service holds no state of its own: each call builds a new table, and the audio system takes
// it over.
class AudioService : public IBootAudio {
 public:
  void InitAudioManager() override {
    auto table = std::make_shared<ostrel::AudioSystem::Table>();
    // Must precede Init, because the move there leaves this pointer empty.
    ostrel::ConfigLoader::LoadConfig(*table, "AudioConfig");
    ostrel::AudioSystem::instance().Init(std::move(table));
  }
};
}  // namespace

void InstallAudio() {
  ostrel::RegisterAudioTypes();
  BootServices::instance().audio = std::make_shared<AudioService>();
}

}  // namespace gameplay
