/*
 * Keeps the table of bound atlases and the two events around it. RequestAtlas answers from the
 * table or raises the request event with a callback; an answer passed to that callback goes
 * through Register, which updates the table and then announces the atlas. Loaders reach the same
 * Register through OnAtlasLoaded. The table holds weak references, so binding does not keep an
 * atlas alive.
 */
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
  // Folds A to Z by adding 32, so 'A' (65) hashes as 'a' (97). Names that NoCaseEqual treats as
  // equal must hash alike, or lookups would miss them.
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

struct AtlasState {
  Event<const std::string&, const SpriteAtlasManager::AtlasCallback&> requested;
  Event<SpriteAtlas*> registered;
  std::unordered_map<std::string, std::weak_ptr<SpriteAtlas>, NoCaseHash, NoCaseEqual> bound;
  bool autoRegister = true;
};

// Never destroyed: loaders that outlive it at exit (process-wide instances)
// still remove their handlers from its events.
AtlasState& Atlases() {
  static AtlasState* s = new AtlasState;
  return *s;
}

}  // namespace

Event<const std::string&, const SpriteAtlasManager::AtlasCallback&>& SpriteAtlasManager::atlasRequested() {
  return Atlases().requested;
}
Event<SpriteAtlas*>& SpriteAtlasManager::atlasRegistered() { return Atlases().registered; }

void SpriteAtlasManager::Register(const std::shared_ptr<SpriteAtlas>& atlas) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!atlas || !atlas->IsAlive()) return;
  auto& slot = Atlases().bound[ToLowerAscii(atlas->name())];
  // Only the atlas now in the slot is compared: registering it again is silent, while another
  // atlas of the same name takes the slot and is announced.
  if (auto old = slot.lock(); old == atlas && old->IsAlive()) return;
  // Stored before the event is raised, so a handler that calls Bound already gets this atlas.
  slot = atlas;
  Atlases().registered.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, atlas.get());
}

std::shared_ptr<SpriteAtlas> SpriteAtlasManager::Bound(std::string_view atlasName) {
  auto it = Atlases().bound.find(atlasName);
  if (it == Atlases().bound.end()) return nullptr;
  // An entry may outlast its atlas, so a freed or no longer alive one counts as unbound.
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
  // Holds its own copy of `then`, so a listener may keep the callback and answer later. The atlas
  // is registered first, so `then` finds it bound; a null answer skips binding but is still passed
  // on. If no listener calls back, `then` does not run.
  AtlasCallback bind = [then](std::shared_ptr<SpriteAtlas> atlas) {
    if (atlas) Register(atlas);
    if (then) then(atlas);
  };
  Atlases().requested.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, atlasName, bind);
}

void SpriteAtlasManager::SetAutoRegisterOnLoad(bool on) { Atlases().autoRegister = on; }
bool SpriteAtlasManager::autoRegisterOnLoad() { return Atlases().autoRegister; }

void SpriteAtlasManager::OnAtlasLoaded(const std::shared_ptr<SpriteAtlas>& atlas) {
  if (Atlases().autoRegister) Register(atlas);
}

// Empties the state in place, so references to the events obtained earlier stay valid.
void SpriteAtlasManager::Reset() {
  Atlases().requested.Clear();
  Atlases().registered.Clear();
  Atlases().bound.clear();
  Atlases().autoRegister = true;
}

}  // namespace engine
