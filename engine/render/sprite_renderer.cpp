#include "engine/render/sprite_renderer.h"

#include "engine/assets/sprite_atlas_manager.h"
#include "lua/lua.h"

namespace engine {

void SpriteRenderer::SetSprite(Ref<Sprite> s) {
  sprite = std::move(s);
  if (Sprite* p = sprite.get(); p && !p->atlasName().empty() && !SpriteAtlasManager::IsBound(p->atlasName()))
    SpriteAtlasManager::RequestAtlas(p->atlasName());
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(sprite_renderer) {
  // sprite, flipX and flipY come from the description.
  ostrel::lua::Class<engine::SpriteRenderer>("engine", "SpriteRenderer").Base<engine::Component>();
}
