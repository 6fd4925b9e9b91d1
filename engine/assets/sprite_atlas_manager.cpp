#include "engine/assets/sprite_atlas_manager.h"
#include "engine/reflect/reflect.h"

#include <unordered_map>

#include "engine/base/log.h"
#include "engine/core/threads.h"

namespace engine {

namespace {

// Atlas names match without regard to ASCII case; looked up as they are,
// so asking (every drawn frame) makes no lower-cased copy.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
    return h;
  }
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};

struct State {
  Event<const std::string&, const SpriteAtlasManager::AtlasCallback&> requested;
  Event<SpriteAtlas*> registered;
  std::unordered_map<std::string, std::weak_ptr<SpriteAtlas>, NoCaseHash, NoCaseEqual> bound;
  bool autoRegister = true;
};

// Never destroyed: loaders that outlive it at exit (process-wide instances)
// still remove their handlers from its events.
State& S() {
  static State* s = new State;
  return *s;
}

}  // namespace

Event<const std::string&, const SpriteAtlasManager::AtlasCallback&>& SpriteAtlasManager::atlasRequested() {
  return S().requested;
}
Event<SpriteAtlas*>& SpriteAtlasManager::atlasRegistered() { return S().registered; }

void SpriteAtlasManager::Register(const std::shared_ptr<SpriteAtlas>& atlas) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!atlas || !atlas->IsAlive()) return;
  auto& slot = S().bound[ToLowerAscii(atlas->name())];
  if (auto old = slot.lock(); old == atlas && old->IsAlive()) return;
  slot = atlas;
  S().registered.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, atlas.get());
}

std::shared_ptr<SpriteAtlas> SpriteAtlasManager::Bound(std::string_view atlasName) {
  auto it = S().bound.find(atlasName);
  if (it == S().bound.end()) return nullptr;
  auto a = it->second.lock();
  return a && a->IsAlive() ? a : nullptr;
}

bool SpriteAtlasManager::IsBound(std::string_view atlasName) { return Bound(atlasName) != nullptr; }

void SpriteAtlasManager::RequestAtlas(const std::string& atlasName, AtlasCallback then) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (auto a = Bound(atlasName)) {
    if (then) then(a);
    return;
  }
  AtlasCallback bind = [then](std::shared_ptr<SpriteAtlas> atlas) {
    if (atlas) Register(atlas);
    if (then) then(atlas);
  };
  S().requested.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, atlasName, bind);
}

void SpriteAtlasManager::SetAutoRegisterOnLoad(bool on) { S().autoRegister = on; }
bool SpriteAtlasManager::autoRegisterOnLoad() { return S().autoRegister; }

void SpriteAtlasManager::OnAtlasLoaded(const std::shared_ptr<SpriteAtlas>& atlas) {
  if (S().autoRegister) Register(atlas);
}

void SpriteAtlasManager::Reset() {
  S().requested.Clear();
  S().registered.Clear();
  S().bound.clear();
  S().autoRegister = true;
}

}  // namespace engine
