/*
 * Turns the state of UI graphics into vertex and index lists. A setter stores the new value and
 * marks the graphic dirty, which queues it in the UI system; Rebuild then empties the old mesh and
 * calls the virtual OnPopulateMesh, where plain graphics, images and raw images lay out their own
 * quads or fan. An image's texture coordinates run from 0 to 1 across its sprite. The last part
 * gives Lua the same setters, so script changes reach the queue too.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/assets/asset_types.h"
#include "engine/assets/shader.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "lua/lua.h"

namespace engine {

glm::u8vec4 ToColor32(const glm::vec4& c) {
  // Clamped first, since a value outside 0 to 1 would not fit the byte. Halves round up: 0.5 gives
  // 127.5, then 128.
  auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

void MeshBuilder::AddQuad(const glm::vec3 (&corners)[4], glm::u8vec4 color, const glm::vec2 (&uvs)[4]) {
  int start = vertexCount();
  for (int i = 0; i < 4; ++i) AddVert(corners[i], color, uvs[i]);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void Graphic::SetColor(const glm::vec4& c) {
  if (c == color) return;
  color = c;
  SetVerticesDirty();
}

void Graphic::SetAlpha(float a) { SetColor(glm::vec4(color.r, color.g, color.b, a)); }

UIRect* Graphic::rectTransform() const { return dynamic_cast<UIRect*>(transform()); }

Canvas* Graphic::canvas() const { return gameObject() ? gameObject()->GetComponentInParent<Canvas>() : nullptr; }

void Graphic::SetVerticesDirty() {
  // The flag keeps a graphic from being queued twice: however many setters run before the next
  // Rebuild, only the first adds an entry.
  if (dirty_) return;
  dirty_ = true;
  if (UISystem* ui = UISystem::current()) ui->dirtyGraphics.push_back(Ref<Graphic>(this));
}

void Graphic::Rebuild() {
  // Cleared before the mesh is built, so a change made during OnPopulateMesh marks the graphic
  // dirty again and queues another rebuild.
  dirty_ = false;
  mesh_.Clear();
  OnPopulateMesh(mesh_);
}

void Graphic::OnEnable() { SetVerticesDirty(); }

// The first enabled filter that refuses ends the search; disabled filters have no say, and an
// object without filters accepts.
bool Graphic::Raycast(glm::vec2 screen, Camera* eventCamera) {
  for (int i = 0, n = gameObject()->componentCount(); i < n; ++i) {
    Component* c = gameObject()->GetComponentAt(i);
    if (!c->enabled()) continue;
    if (auto* f = dynamic_cast<RaycastFilter*>(c); f && !f->IsRaycastLocationValid(screen, eventCamera)) return false;
  }
  return true;
}

namespace {

void Quad(MeshBuilder& m, glm::vec2 lo, glm::vec2 hi, glm::vec2 uvLo, glm::vec2 uvHi, glm::u8vec4 c) {
  const glm::vec3 p[4] = {{lo.x, lo.y, 0}, {lo.x, hi.y, 0}, {hi.x, hi.y, 0}, {hi.x, lo.y, 0}};
  const glm::vec2 uv[4] = {{uvLo.x, uvLo.y}, {uvLo.x, uvHi.y}, {uvHi.x, uvHi.y}, {uvHi.x, uvLo.y}};
  m.AddQuad(p, c, uv);
}

UIRect* RectOf(const Component& c) { return dynamic_cast<UIRect*>(c.transform()); }

// Covers lo..hi with tiles of `size` units, each showing uvLo..uvHi (the
// last row and column cut short). A rectangle that would take more than
// kMaxTiles grows its tiles to stay within it.
void TileQuads(MeshBuilder& m, glm::vec2 lo, glm::vec2 hi, glm::vec2 uvLo, glm::vec2 uvHi, glm::vec2 size,
               glm::u8vec4 c) {
  constexpr float kMaxTiles = 4096;
  const glm::vec2 extent = hi - lo;
  const float count = std::ceil(extent.x / size.x) * std::ceil(extent.y / size.y);
  // Each axis grows by the square root because the count falls with the tile's area: 128 by 128
  // tiles are four times the limit, so the size doubles and 64 by 64 remain. Callers must pass a
  // positive size, or the loops would not advance.
  if (count > kMaxTiles) size *= std::sqrt(count / kMaxTiles);
  for (float y = lo.y; y < hi.y; y += size.y) {
    const float y1 = std::min(y + size.y, hi.y);
    const float v1 = uvLo.y + (uvHi.y - uvLo.y) * (y1 - y) / size.y;
    for (float x = lo.x; x < hi.x; x += size.x) {
      const float x1 = std::min(x + size.x, hi.x);
      // A cut tile shows only its share of the texture instead of squeezing all of it in. On a
      // width of 25 with tiles of 10, the last is 5 wide and ends halfway between uvLo.x and
      // uvHi.x.
      const float u1 = uvLo.x + (uvHi.x - uvLo.x) * (x1 - x) / size.x;
      Quad(m, {x, y}, {x1, y1}, uvLo, {u1, v1}, c);
    }
  }
}

}  // namespace

void Graphic::OnPopulateMesh(MeshBuilder& mesh) {
  UIRect* rt = RectOf(*this);
  if (!rt) return;
  Rect2D r = rt->rect();
  Quad(mesh, r.min(), r.max(), {0, 0}, {1, 1}, ToColor32(color));
}

Material* Graphic::GetMaterial() {
  if (Material* m = material.get()) return m;
  if (!ownMaterial_) ownMaterial_ = std::make_shared<Material>(Shader::Find("UI/Default"));
  return ownMaterial_.get();
}

void Graphic::SetMaterial(Ref<Material> m) {
  if (m.get() == material.get()) return;
  material = std::move(m);
  SetVerticesDirty();
}

void Image::SetSprite(Ref<Sprite> s) {
  sprite = std::move(s);
  // A sprite of an atlas that is not bound yet shows once the atlas arrives.
  if (Sprite* p = sprite.get(); p && !p->atlasName().empty() && !SpriteAtlasManager::IsBound(p->atlasName()))
    SpriteAtlasManager::RequestAtlas(p->atlasName());
  SetVerticesDirty();
}

void Image::SetFillAmount(float v) {
  // Clamped before the comparison, so asking for 1.5 on a full image changes nothing.
  v = Clamp01(v);
  if (v == fillAmount) return;
  fillAmount = v;
  SetVerticesDirty();
}

bool Image::hasBorder() const {
  const Sprite* sp = sprite.get();
  return sp && sp->hasBorder();
}

// Border pixels are divided by this to get canvas units. A sprite of 200 pixels per unit under a
// reference of 100 gives 2, so a 20 pixel border is 10 units wide. Nested canvases share the
// root's reference.
float Image::multipliedPixelsPerUnit() const {
  float reference = 100.0f;
  if (Canvas* c = canvas())
    if (Canvas* root = c->rootCanvas(); root && root->gameObject())
      if (auto* scaler = root->gameObject()->GetComponent<CanvasScaler>(); scaler && scaler->referencePixelsPerUnit > 0)
        reference = scaler->referencePixelsPerUnit;
  const Sprite* sp = sprite.get();
  const float spritePpu = sp ? sp->pixelsPerUnit() : 100.0f;
  const float multiplier = std::isfinite(pixelsPerUnitMultiplier) && pixelsPerUnitMultiplier > 0.01f ? pixelsPerUnitMultiplier : 0.01f;
  return spritePpu / reference * multiplier;
}

void Image::OnPopulateMesh(MeshBuilder& mesh) {
  UIRect* rt = RectOf(*this);
  if (!rt) return;
  const Rect2D r = rt->rect();
  const glm::u8vec4 c = ToColor32(color);
  const glm::vec2 lo = r.min(), hi = r.max();
  switch (type) {
    case ImageType::Simple:
      Quad(mesh, lo, hi, {0, 0}, {1, 1}, c);
      return;
    case ImageType::Tiled:
    case ImageType::Sliced: {
      const Sprite* sp = sprite.get();
      // A sliced image of a sprite without a border is a simple one.
      if (type == ImageType::Sliced && !hasBorder()) {
        Quad(mesh, lo, hi, {0, 0}, {1, 1}, c);
        return;
      }
      const float ppu = multipliedPixelsPerUnit();
      const glm::vec4 border = sp ? sp->border() : glm::vec4(0.0f);
      // Edges keep their size (shrunk together when the rectangle is
      // smaller than both); the middle stretches. 3 x 3 cells.
      glm::vec2 b0(border.x / ppu, border.y / ppu), b1(border.z / ppu, border.w / ppu);
      // Each axis is handled on its own: two 20 unit borders in a width of 30 are scaled by 0.75
      // to 15 each, so the edges meet but do not cross.
      for (int a = 0; a < 2; ++a) {
        float sum = b0[a] + b1[a];
        if (sum > r.size()[a] && sum > 0) {
          float k = r.size()[a] / sum;
          b0[a] *= k;
          b1[a] *= k;
        }
      }
      const float xs[4] = {lo.x, lo.x + b0.x, hi.x - b1.x, hi.x};
      const float ys[4] = {lo.y, lo.y + b0.y, hi.y - b1.y, hi.y};
      // Texture coordinates: the edges take exactly the border's pixels and
      // the middle the rest.
      float us[4] = {0, 0, 1, 1};
      float vs[4] = {0, 0, 1, 1};
      if (sp && sp->rect().width > 0 && sp->rect().height > 0) {
        const float sw = sp->rect().width, sh = sp->rect().height;
        // Uses the border in sprite pixels, not the shrunk b0 and b1, so a shrunk edge still shows
        // its whole border. A 64 pixel wide sprite with 16 pixel borders gives 0, 0.25, 0.75, 1.
        // The max keeps the order when borders overlap.
        us[1] = Clamp01(border.x / sw);
        us[2] = std::max(us[1], 1 - Clamp01(border.z / sw));
        vs[1] = Clamp01(border.y / sh);
        vs[2] = std::max(vs[1], 1 - Clamp01(border.w / sh));
      }
      // Tiled: the middle repeats the sprite's middle at its size, one quad
      // a tile (the last ones cut), so atlas sprites still batch.
      glm::vec2 tile(0);
      // A tile size that is not positive sends the middle to the stretched quad below: sliced
      // images, a missing sprite, or borders that leave no middle.
      if (type == ImageType::Tiled && sp)
        tile = glm::vec2(sp->rect().width - border.x - border.z, sp->rect().height - border.y - border.w) / ppu;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          if (i == 1 && j == 1 && !fillCenter) continue;
          if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
          if (i == 1 && j == 1 && tile.x > 0 && tile.y > 0) {
            TileQuads(mesh, {xs[1], ys[1]}, {xs[2], ys[2]}, {us[1], vs[1]}, {us[2], vs[2]}, tile, c);
            continue;
          }
          Quad(mesh, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, c);
        }
      }
      return;
    }
    case ImageType::Filled: {
      const float f = Clamp01(fillAmount);
      if (f <= 0) return;
      if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        const int a = fillMethod == FillMethod::Horizontal ? 0 : 1;
        glm::vec2 qlo = lo, qhi = hi, uvlo(0), uvhi(1);
        const float len = (hi[a] - lo[a]) * f;
        // Any origin other than 0 fills from the far side. Position and texture are cut alike, so
        // the picture is uncovered, not squeezed: origin 1 at 0.25 on a width of 100 covers 75 to
        // 100 and shows 0.75 to 1.
        if (fillOrigin == 0) {
          qhi[a] = lo[a] + len;
          uvhi[a] = f;
        } else {
          qlo[a] = hi[a] - len;
          uvlo[a] = 1 - f;
        }
        Quad(mesh, qlo, qhi, uvlo, uvhi, c);
        return;
      }
      // Radial: a fan from the centre (Radial360), the origin corner
      // (Radial90) or the origin edge's middle (Radial180), sweeping f of
      // the method's angle.
      const float total = fillMethod == FillMethod::Radial90 ? 90.0f : fillMethod == FillMethod::Radial180 ? 180.0f : 360.0f;
      const glm::vec2 centre = r.center();
      glm::vec2 pivot = centre;
      float start_deg = 0;  // direction of the first edge, counter-clockwise from +x
      // Wraps any integer into 0 to 3 to keep the table lookups in range; -1 becomes 3.
      const int o = ((fillOrigin % 4) + 4) % 4;
      if (fillMethod == FillMethod::Radial360) {
        const float starts[4] = {270, 180, 90, 0};  // bottom, left, top, right
        start_deg = starts[o];
      } else if (fillMethod == FillMethod::Radial180) {
        const glm::vec2 mids[4] = {{centre.x, lo.y}, {lo.x, centre.y}, {centre.x, hi.y}, {hi.x, centre.y}};
        // Each start points along the pivot's edge so that a clockwise sweep crosses the
        // rectangle: from the bottom middle, 180 is left, 90 up and 0 right.
        const float starts[4] = {180, 90, 0, 270};
        pivot = mids[o];
        start_deg = starts[o];
      } else {
        const glm::vec2 corners[4] = {lo, {lo.x, hi.y}, hi, {hi.x, lo.y}};
        const float starts[4] = {90, 0, 270, 180};
        pivot = corners[o];
        start_deg = starts[o];
      }
      const float sweep = total * f * (fillClockwise ? -1.0f : 1.0f);
      // Counter-clockwise fills start from the other edge of the sector.
      if (!fillClockwise && fillMethod != FillMethod::Radial360) start_deg -= total;
      // Each triangle spans at most 15 degrees: half of a Radial90 sweeps 45 and takes 3.
      const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 15.0f)));
      const float reach = glm::length(r.size()) * 2.0f;
      auto edge = [&](float deg) {
        // Where the ray from the pivot at this angle leaves the rectangle.
        const float rad = deg * std::numbers::pi_v<float> / 180.0f;
        const glm::vec2 d(std::cos(rad), std::sin(rad));
        float t = reach;
        for (int a = 0; a < 2; ++a) {
          // Components this small count as parallel to the side. Sine and cosine of right angles
          // seldom come out as exactly zero, and from a pivot on that side a tiny outward
          // component would give distance 0 and collapse the edge onto the pivot.
          if (d[a] > 1e-6f) t = std::min(t, (hi[a] - pivot[a]) / d[a]);
          if (d[a] < -1e-6f) t = std::min(t, (lo[a] - pivot[a]) / d[a]);
        }
        return pivot + d * t;
      };
      auto uvOf = [&](glm::vec2 p) {
        return glm::vec2(r.width > 0 ? (p.x - lo.x) / r.width : 0, r.height > 0 ? (p.y - lo.y) / r.height : 0);
      };
      const int base = mesh.vertexCount();
      mesh.AddVert(glm::vec3(pivot, 0), c, uvOf(pivot));
      for (int i = 0; i <= steps; ++i) {
        glm::vec2 p = edge(start_deg + sweep * static_cast<float>(i) / static_cast<float>(steps));
        mesh.AddVert(glm::vec3(p, 0), c, uvOf(p));
        if (i > 0) {
          // The first pass only adds a vertex; after it, base + i is the previous edge point and
          // base + i + 1 the new one. Swapping them for counter-clockwise fills keeps the winding
          // of AddQuad.
          if (fillClockwise)
            mesh.AddTriangle(base, base + i, base + i + 1);
          else
            mesh.AddTriangle(base, base + i + 1, base + i);
        }
      }
      return;
    }
  }
}

void RawImage::OnPopulateMesh(MeshBuilder& mesh) {
  UIRect* rt = RectOf(*this);
  if (!rt) return;
  Rect2D r = rt->rect();
  // The texture coordinates come straight from uvRect, so a width of 0.5 shows half the texture.
  Quad(mesh, r.min(), r.max(), uvRect.min(), uvRect.max(), ToColor32(color));
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(graphic) {
  using namespace engine;
  // Colours are engine.Vector4 values (made by engine.Color, rgba from 0 to 1).
  ostrel::lua::Class<Graphic>("engine", "Graphic")
      .Base<Component>()
      .Property("color", &Graphic::GetColor, &Graphic::SetColor)
      .Property("alpha", &Graphic::alpha, &Graphic::SetAlpha)
      .Property("material", [](Graphic& g) { return g.GetMaterial(); }, &Graphic::SetMaterial)
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty);
  // Each graphic class lists `material` for data; scripts read the made-on-first-use one.
  ostrel::lua::Class<Image>("engine", "Image")
      .Base<Graphic>()
      .Property("material", [](Image& g) { return g.GetMaterial(); }, &Image::SetMaterial)
      .Property("fillAmount", [](const Image& i) { return i.fillAmount; }, &Image::SetFillAmount)
      .Property("sprite", [](const Image& i) { return i.sprite; }, &Image::SetSprite)
      .Property("type", [](const Image& i) { return i.type; },
                [](Image& i, ImageType t) {
                  // Writing the field alone would leave the old mesh in place, so the rebuild is
                  // queued by hand.
                  i.type = t;
                  i.SetVerticesDirty();
                })
      .Enum<ImageType>("Type")
      .Enum<FillMethod>("FillMethod");
  ostrel::lua::Class<RawImage>("engine", "RawImage")
      .Base<Graphic>()
      .Property("material", [](RawImage& g) { return g.GetMaterial(); }, &RawImage::SetMaterial)
      .Property("texture", [](const RawImage& r) { return r.texture; },
                [](RawImage& r, Ref<Texture2D> t) {
                  r.texture = t;
                  r.SetVerticesDirty();
                });
  ostrel::lua::Class<RectMask>("engine", "RectMask").Base<Component>();
}
