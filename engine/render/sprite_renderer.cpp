/*
 * Works out which texture page a sprite shows and builds the quad that maps its rectangle from
 * that page. The page is the sprite's own texture if it has one, else that of its bound atlas, and
 * it is looked up at each draw, so an atlas bound later shows without assigning the sprite again.
 * The quad is refilled only when an input differs from the last build, so direct changes to the
 * public fields take effect at the next MeshFor.
 */
#include "engine/render/sprite_renderer.h"

#include <algorithm>
#include <vector>

#include "engine/assets/sprite_atlas_manager.h"
#include "lua/lua.h"

namespace engine {

void SpriteRenderer::SetSprite(Ref<Sprite> s) {
  sprite = std::move(s);
  if (Sprite* p = sprite.get(); p && !p->atlasName().empty() && !SpriteAtlasManager::IsBound(p->atlasName()))
    SpriteAtlasManager::RequestAtlas(p->atlasName());
}

Texture2D* SpriteRenderer::shownTexture() const {
  const Sprite* sp = sprite.get();
  if (!sp) return nullptr;
  if (Texture2D* t = sp->texture().get()) return t;
  if (sp->atlasName().empty()) return nullptr;
  auto atlas = SpriteAtlasManager::Bound(sp->atlasName());
  return atlas ? atlas->texture().get() : nullptr;
}

const Mesh* SpriteRenderer::MeshFor(const glm::vec3&) {
  const Sprite* sp = sprite.get();
  Texture2D* page = shownTexture();
  if (!sp || !page || page->width() <= 0 || page->height() <= 0) return nullptr;  // an unbound atlas shows nothing
  const Rect& r = sp->rect();
  const Built now{sp,    page,  page->width(), page->height(), {r.x, r.y, r.width, r.height}, sp->pixelsPerUnit(),
                  flipX, flipY, color};
  // Unchanged inputs keep the quad (and its version, so it is not sent again).
  if (now == built_) return &quad_;
  built_ = now;
  const float ppu = sp->pixelsPerUnit();
  const float w = r.width / ppu / 2, h = r.height / ppu / 2;
  // Uvs of the sprite's part of the page, spanning its outer texels' centres.
  const float W = float(page->width()), H = float(page->height());
  const bool whole = r.width == W && r.height == H;
  // Half a texel in from each edge keeps bilinear filtering off the neighbours on the page: x = 32
  // and width 16 on a 64 wide page give 32.5/64 to 47.5/64. A sprite filling its page has no
  // neighbours and spans 0 to 1.
  const float inset = whole ? 0.0f : 0.5f;
  float u0 = (r.x + inset) / W, u1 = (r.x + r.width - inset) / W;
  float v0 = (r.y + inset) / H, v1 = (r.y + r.height - inset) / H;
  // Swapping uvs mirrors the picture while the corners and the triangles' winding stay the same.
  if (flipX) std::swap(u0, u1);
  if (flipY) std::swap(v0, v1);
  // Adding 0.5 rounds to nearest where the conversion would truncate, so 0.5 becomes 128.
  const glm::u8vec4 c(glm::clamp(color, 0.0f, 1.0f) * 255.0f + 0.5f);
  // Filled in place: a sprite that changes every frame allocates nothing.
  static thread_local std::vector<glm::vec3> v(4);
  static thread_local std::vector<glm::u8vec4> colors(4);
  static thread_local std::vector<glm::vec2> uv(4);
  static const std::vector<int> kTriangles{0, 1, 2, 0, 2, 3};
  v[0] = {-w, -h, 0};
  v[1] = {-w, h, 0};
  v[2] = {w, h, 0};
  v[3] = {w, -h, 0};
  std::fill(colors.begin(), colors.end(), c);
  uv[0] = {u0, v0};
  uv[1] = {u0, v1};
  uv[2] = {u1, v1};
  uv[3] = {u1, v0};
  quad_.AssignStreams(v, colors, uv, kTriangles);
  return &quad_;
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(sprite_renderer) {
  using namespace engine;
  // Scripts assign through SetSprite, so they too trigger the atlas request.
  ostrel::lua::Class<SpriteRenderer>("engine", "SpriteRenderer")
      .Base<Renderer>()
      .Property("sprite", [](const SpriteRenderer& s) { return s.sprite; }, &SpriteRenderer::SetSprite);
}
