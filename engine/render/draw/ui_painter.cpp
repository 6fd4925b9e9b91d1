#include "engine/render/draw/ui_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <cairo.h>

#include "engine/assets/asset_types.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/draw/font_cache.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"

namespace engine {
namespace {

struct PngReader {
  const std::string* bytes;
  size_t at = 0;
  static cairo_status_t Read(void* self, unsigned char* out, unsigned int n) {
    auto* r = static_cast<PngReader*>(self);
    if (r->bytes->size() - r->at < n) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return CAIRO_STATUS_SUCCESS;
  }
};

// A decoded picture and the pattern that draws it, both made once so that
// frames allocate nothing. `life` is the asset's it was made from; once
// that is destroyed the picture is dropped.
struct Picture {
  cairo_surface_t* surface = nullptr;
  cairo_pattern_t* pattern = nullptr;
  double width = 0, height = 0;
  std::uint64_t serial = 0;  // tells pictures apart in the tint cache
  WeakLife life;

  static Picture Of(cairo_surface_t* s, double w, double h, WeakLife life) {
    static std::uint64_t next = 1;
    Picture p{s, cairo_pattern_create_for_surface(s), w, h, next++, std::move(life)};
    cairo_pattern_set_extend(p.pattern, CAIRO_EXTEND_PAD);
    return p;
  }
  void Release() {
    if (pattern) cairo_pattern_destroy(pattern);
    if (surface) cairo_surface_destroy(surface);
    pattern = nullptr;
    surface = nullptr;
  }
};

}  // namespace

struct UIPainter::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<FontCache> fonts;
  int width = 0, height = 0;
  // The camera the canvas being drawn is seen through; null for the overlay.
  const Camera* camera = nullptr;
  // Decoded textures by instance id; a texture that does not decode keeps
  // an empty picture.
  std::unordered_map<int64_t, Picture> textures;
  // A sprite's rectangle of an atlas page, by sprite id: a view into the
  // page's pixels, so sampling stops at the rectangle's edges instead of
  // bleeding in the neighbours.
  struct Part {
    Picture picture;
    int64_t page = 0;
  };
  std::unordered_map<int64_t, Part> parts;
  // Pictures multiplied by a tint, by picture and colour: a UI keeps its
  // tints, so each is made once instead of composited every frame.
  struct TintKey {
    std::uint64_t serial;
    std::uint32_t rgb;
    bool operator==(const TintKey&) const = default;
  };
  struct TintHash {
    size_t operator()(const TintKey& k) const { return std::hash<std::uint64_t>()(k.serial * 0x1000193u ^ k.rgb); }
  };
  std::unordered_map<TintKey, Picture, TintHash> tinted;
  static constexpr size_t kMaxTinted = 1024;
  // Reused every frame.
  std::vector<Canvas*> order;
  std::vector<std::string_view> lines;
  std::string shownCopy;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<unsigned char> glyphFace;  // index into the chain, per glyph

  ~Impl() {
    for (auto& [k, t] : tinted) t.Release();
    for (auto& [id, t] : parts) t.picture.Release();
    for (auto& [id, t] : textures) t.Release();
    fonts.reset();
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // World to surface pixels (origin at the upper left).
  glm::vec2 ToScreen(const glm::vec3& world) const {
    if (!camera) return {world.x, static_cast<float>(height) - world.y};
    const glm::vec3 s = camera->WorldToScreenPoint(world);
    return {s.x, static_cast<float>(height) - s.y};
  }

  // The path of a rectangle's four world corners on the surface.
  void RectPath(const UIRect& rt) {
    const auto c = rt.GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
      const glm::vec2 p = ToScreen(c[i]);
      i == 0 ? cairo_move_to(cr, p.x, p.y) : cairo_line_to(cr, p.x, p.y);
    }
    cairo_close_path(cr);
  }

  const Picture* TextureOf(const Texture2D& t) {
    auto it = textures.find(t.GetInstanceID());
    if (it == textures.end()) {
      PngReader reader{&t.bytes()};
      cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader);
      Picture p;
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        p = Picture::Of(s, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), t.Life());
      else
        cairo_surface_destroy(s);
      p.life = t.Life();
      it = textures.emplace(t.GetInstanceID(), p).first;
    }
    return it->second.surface ? &it->second : nullptr;
  }

  static Picture& PictureIn(Picture& p) { return p; }
  static Picture& PictureIn(Part& p) { return p.picture; }

  template <class Map>
  static void SweepDead(Map& map) {
    for (auto it = map.begin(); it != map.end();) {
      Picture& p = PictureIn(it->second);
      if (p.life.expired()) {
        p.Release();
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The sprite's rectangle of the page (pixels from its lower left).
  const Picture* PartOf(const Sprite& sp, const Texture2D& page) {
    const Rect& r = sp.rect();
    auto it = parts.find(sp.GetInstanceID());
    if (it == parts.end() || it->second.page != page.GetInstanceID()) {
      const Picture* whole = TextureOf(page);
      // A rectangle off the page (a sprite file naming the wrong atlas) shows the colour.
      if (!whole || r.x < 0 || r.y < 0 || r.x + r.width > whole->width || r.y + r.height > whole->height)
        return nullptr;
      Picture part = Picture::Of(
          cairo_surface_create_for_rectangle(whole->surface, r.x, whole->height - r.y - r.height, r.width, r.height),
          r.width, r.height, sp.Life());
      if (it != parts.end()) {
        it->second.picture.Release();
        it->second = Part{part, page.GetInstanceID()};
      } else {
        it = parts.emplace(sp.GetInstanceID(), Part{part, page.GetInstanceID()}).first;
      }
    }
    return &it->second.picture;
  }

  // The picture multiplied by the colour, keeping its own alpha.
  const Picture* Tinted(const Picture& base, glm::u8vec4 c) {
    const TintKey key{base.serial, std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b};
    auto it = tinted.find(key);
    if (it != tinted.end()) return &it->second;
    if (tinted.size() >= kMaxTinted) {  // tints that keep changing
      for (auto& [k, t] : tinted) t.Release();
      tinted.clear();
    }
    const int w = static_cast<int>(std::ceil(base.width)), h = static_cast<int>(std::ceil(base.height));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    cairo_t* t = cairo_create(s);
    cairo_set_source_surface(t, base.surface, 0, 0);
    cairo_paint(t);
    cairo_set_operator(t, CAIRO_OPERATOR_MULTIPLY);
    cairo_set_source_rgb(t, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_paint(t);
    cairo_set_operator(t, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(t, base.surface, 0, 0);
    cairo_paint(t);
    cairo_destroy(t);
    return &tinted.emplace(key, Picture::Of(s, base.width, base.height, base.life)).first->second;
  }

  // What an image's sprite shows: its rectangle of its own picture or of its
  // atlas's page. False when nothing is drawn: a sprite of an atlas not
  // bound yet shows blank. A bound atlas without a page leaves the colour.
  bool SpritePicture(const Sprite& sp, const Picture*& out) {
    const Texture2D* page = sp.texture().get();
    if (!sp.atlasName().empty()) {
      auto atlas = SpriteAtlasManager::Bound(sp.atlasName());
      if (!atlas) return false;
      if (!page) page = atlas->texture().get();
    }
    if (!page || sp.rect().width <= 0 || sp.rect().height <= 0) return true;
    const bool whole = sp.rect().x == 0 && sp.rect().y == 0 && sp.rect().width == page->width() &&
                       sp.rect().height == page->height();
    out = whole ? TextureOf(*page) : PartOf(sp, *page);
    return true;
  }

  // Triangles of one colour (and one texture mapping) are filled as one
  // path, so the shared edges of a quad leave no anti-aliasing seam.
  void DrawMesh(const Graphic& g, float alpha, const Picture* texture) {
    const MeshBuilder& mesh = g.mesh();
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const glm::mat4 m = g.gameObject()->transform()->localToWorldMatrix();
    bool open = false;
    glm::u8vec4 groupColor{0};
    cairo_matrix_t groupMap;
    cairo_new_path(cr);
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      const UIVertex* tri[3] = {&v[idx[i]], &v[idx[i + 1]], &v[idx[i + 2]]};
      glm::dvec2 p[3];
      for (int k = 0; k < 3; ++k) p[k] = glm::dvec2(ToScreen(glm::vec3(m * glm::vec4(tri[k]->position, 1.0f))));
      const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
      if (area == 0) continue;
      cairo_matrix_t map;  // screen to texture pixels
      if (texture && !TextureMap(tri, p, texture->width, texture->height, map)) continue;
      const glm::u8vec4 c = tri[0]->color;
      if (open && (c != groupColor || (texture && !SameMap(map, groupMap)))) {
        Fill(groupColor, alpha, texture, groupMap);
        open = false;
      }
      groupColor = c;
      groupMap = map;
      open = true;
      // One winding for all, so overlapping triangles add up instead of cancelling.
      const int order[3] = {0, area > 0 ? 1 : 2, area > 0 ? 2 : 1};
      cairo_move_to(cr, p[order[0]].x, p[order[0]].y);
      cairo_line_to(cr, p[order[1]].x, p[order[1]].y);
      cairo_line_to(cr, p[order[2]].x, p[order[2]].y);
      cairo_close_path(cr);
    }
    if (open) Fill(groupColor, alpha, texture, groupMap);
    cairo_new_path(cr);
  }

  static bool SameMap(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    auto near = [](double x, double y) { return std::abs(x - y) < 1e-4; };
    return near(a.xx, b.xx) && near(a.xy, b.xy) && near(a.yx, b.yx) && near(a.yy, b.yy) && near(a.x0, b.x0) &&
           near(a.y0, b.y0);
  }

  // The affine map from screen to texture pixels given by a triangle's uvs.
  static bool TextureMap(const UIVertex* const (&tri)[3], const glm::dvec2 (&p)[3], double tw, double th,
                         cairo_matrix_t& out) {
    glm::dvec2 u[3];
    for (int k = 0; k < 3; ++k) u[k] = {tri[k]->uv.x * tw, (1.0 - tri[k]->uv.y) * th};
    const glm::dvec2 du1 = u[1] - u[0], du2 = u[2] - u[0];
    const glm::dvec2 dp1 = p[1] - p[0], dp2 = p[2] - p[0];
    const double det = du1.x * du2.y - du2.x * du1.y;
    if (det == 0) return false;
    const double a11 = (dp1.x * du2.y - dp2.x * du1.y) / det, a12 = (dp2.x * du1.x - dp1.x * du2.x) / det;
    const double a21 = (dp1.y * du2.y - dp2.y * du1.y) / det, a22 = (dp2.y * du1.x - dp1.y * du2.x) / det;
    cairo_matrix_init(&out, a11, a21, a12, a22, p[0].x - (a11 * u[0].x + a12 * u[0].y),
                      p[0].y - (a21 * u[0].x + a22 * u[0].y));
    return cairo_matrix_invert(&out) == CAIRO_STATUS_SUCCESS;
  }

  // Fills the current path with the colour, or with the texture tinted by it.
  void Fill(glm::u8vec4 c, float alpha, const Picture* texture, const cairo_matrix_t& map) {
    const double a = c.a / 255.0 * alpha;
    if (!texture) {
      cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, a);
      cairo_fill(cr);
      return;
    }
    const Picture* shown = (c.r != 255 || c.g != 255 || c.b != 255) ? Tinted(*texture, c) : texture;
    cairo_pattern_set_matrix(shown->pattern, &map);
    cairo_set_source(cr, shown->pattern);
    if (a >= 1) {
      cairo_fill(cr);
      return;
    }
    cairo_save(cr);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, a);
    cairo_restore(cr);
    cairo_new_path(cr);
  }

  void DrawText(const Text& t, float alpha) {
    auto* rt = dynamic_cast<UIRect*>(t.gameObject()->transform());
    if (!rt || !(t.fontSize > 0)) return;
    FontCache::Chain chain;
    fonts->ChainFor(t.font.get(), t.fontStyle, chain);
    if (chain.count == 0) return;
    // Laid out in the rectangle's own units (y down from its upper left) and
    // mapped to the surface through its upper-left, upper-right and
    // lower-left corners, so a rotated, scaled or world-space text follows
    // its rectangle.
    const Rect2D r = rt->rect();
    // A side of no length (the text overflows it) is measured one unit long.
    const float w = r.width > 0 ? r.width : 1.0f, h = r.height > 0 ? r.height : 1.0f;
    const glm::mat4 m = rt->localToWorldMatrix();
    auto at = [&](float x, float y) { return glm::dvec2(ToScreen(glm::vec3(m * glm::vec4(x, y, 0.0f, 1.0f)))); };
    const glm::dvec2 ul = at(r.x, r.y + r.height);
    const glm::dvec2 ax = (at(r.x + w, r.y + r.height) - ul) / double(w), ay = (at(r.x, r.y + r.height - h) - ul) / double(h);
    if (ax.x * ay.y - ax.y * ay.x == 0) return;
    cairo_matrix_t toSurface;
    cairo_matrix_init(&toSurface, ax.x, ax.y, ay.x, ay.y, ul.x, ul.y);
    const glm::vec2 lo(0.0f), hi(r.width, r.height);
    // Plain text is drawn as it is; cutting and markup need a copy.
    const bool plain = t.maxVisibleCharacters < 0 && (!t.supportRichText || t.text.find('<') == std::string::npos);
    if (!plain) {
      shownCopy.assign(t.text, 0, t.visibleByteCount());
      if (t.supportRichText) StripMarkup(shownCopy);
    }
    const std::string& shown = plain ? t.text : shownCopy;
    if (shown.empty()) return;
    // Fonts are sized in the rectangle's units and hinted for the surface.
    cairo_matrix_t ctm = toSurface;
    ctm.x0 = ctm.y0 = 0;
    FontCache::Sized* sized[FontCache::kMaxChain];
    for (int i = 0; i < chain.count; ++i) sized[i] = &fonts->SizedFor(*chain.faces[i], t.fontSize, ctm);
    const cairo_font_extents_t& fe = sized[0]->extents;
    cairo_save(cr);
    cairo_transform(cr, &toSurface);
    lines.clear();
    for (size_t at = 0;;) {
      size_t nl = shown.find('\n', at);
      lines.emplace_back(std::string_view(shown).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    const double lineHeight = fe.height * t.lineSpacing;
    const double block = lineHeight * (lines.size() - 1) + fe.ascent + fe.descent;
    const int a = static_cast<int>(t.alignment);
    const int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
    double y = lo.y + (row == 0 ? 0 : row == 1 ? (hi.y - lo.y - block) / 2 : hi.y - lo.y - block) + fe.ascent;
    const glm::vec4& c = t.color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
    for (std::string_view l : lines) {
      // Each character from the first face of the chain that has it.
      glyphs.clear();
      glyphFace.clear();
      double advance = 0;
      for (size_t i = 0; i < l.size();) {
        const char32_t cp = NextCodePoint(l, i);
        unsigned long g = 0;
        if (cp == '\t') {
          // A tab is four spaces wide.
          const int f = FontCache::Pick(chain, U' ', g);
          advance += 4 * sized[f]->Advance(g);
          continue;
        }
        if (cp < 0x20) continue;
        const int f = FontCache::Pick(chain, cp, g);
        glyphs.push_back({g, advance, 0});
        glyphFace.push_back(static_cast<unsigned char>(f));
        advance += sized[f]->Advance(g);
      }
      const double x = lo.x + (col == 0 ? 0 : col == 1 ? (hi.x - lo.x - advance) / 2 : hi.x - lo.x - advance);
      for (cairo_glyph_t& g : glyphs) {
        g.x += x;
        g.y = y;
      }
      for (size_t run = 0; run < glyphs.size();) {
        size_t end = run + 1;
        while (end < glyphs.size() && glyphFace[end] == glyphFace[run]) ++end;
        cairo_set_scaled_font(cr, sized[glyphFace[run]]->font);
        cairo_show_glyphs(cr, glyphs.data() + run, static_cast<int>(end - run));
        run = end;
      }
      y += lineHeight;
    }
    cairo_restore(cr);
  }

  void Walk(GameObject* go, bool isRoot) {
    if (!go->activeInHierarchy()) return;
    // A nested canvas that sorts on its own is drawn with the root canvases.
    if (!isRoot) {
      if (auto* c = go->GetComponent<Canvas>(); c && c->isActiveAndEnabled() && c->overrideSorting) return;
    }
    cairo_save(cr);
    if (auto* mask = go->GetComponent<RectMask>(); mask && mask->isActiveAndEnabled()) {
      if (auto* rt = dynamic_cast<UIRect*>(go->transform())) {
        RectPath(*rt);
        cairo_clip(cr);
      }
    }
    // One graphic per object, as the UI layer builds them.
    if (Graphic* g = go->GetComponent<Graphic>(); g && g->isActiveAndEnabled()) {
      const float alpha = CanvasGroup::Alpha(go);
      if (alpha > 0) {
        if (auto* text = dynamic_cast<Text*>(g)) {
          DrawText(*text, alpha);
        } else {
          if (g->isDirty() || g->mesh().vertexCount() == 0) g->Rebuild();
          const Picture* tex = nullptr;
          bool shown = true;
          if (auto* raw = dynamic_cast<RawImage*>(g); raw && raw->texture) tex = TextureOf(*raw->texture);
          if (auto* img = dynamic_cast<Image*>(g); img && img->sprite) shown = SpritePicture(*img->sprite, tex);
          if (shown) DrawMesh(*g, alpha, tex);
        }
      }
    }
    Transform* tr = go->transform();
    for (int i = 0; i < tr->childCount(); ++i) Walk(tr->GetChild(i)->gameObject(), false);
    cairo_restore(cr);
  }
};

UIPainter::UIPainter(int width, int height) : impl_(std::make_unique<Impl>()) {
  if (width < 1 || height < 1) throw ArgumentError("the surface needs a size of at least 1 x 1");
  impl_->width = width;
  impl_->height = height;
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  impl_->cr = cairo_create(impl_->surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_surface_get_font_options(impl_->surface, options);
  impl_->fonts = std::make_unique<FontCache>(options);
  cairo_font_options_destroy(options);
}

UIPainter::~UIPainter() = default;

int UIPainter::width() const { return impl_->width; }
int UIPainter::height() const { return impl_->height; }

void UIPainter::Paint() {
  cairo_t* cr = impl_->cr;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  impl_->fonts->Sweep();
  Impl::SweepDead(impl_->tinted);
  Impl::SweepDead(impl_->parts);
  Impl::SweepDead(impl_->textures);
  auto& order = impl_->order;
  CanvasesInDrawOrder(order);
  for (Canvas* c : order) {
    // World-space canvases are seen through their camera (none: not seen);
    // a camera-mode canvas without a camera lies on the screen like an overlay.
    const Canvas* root = c->rootCanvas();
    impl_->camera = root->eventCamera();
    if (root->renderMode == RenderMode::WorldSpace && !impl_->camera) continue;
    cairo_save(cr);
    if (const Camera* cam = impl_->camera) {
      // Only the camera's viewport shows what it sees.
      const Rect2D v = cam->pixelRect();
      cairo_rectangle(cr, v.x, impl_->height - (v.y + v.height), v.width, v.height);
      cairo_clip(cr);
    }
    impl_->Walk(c->gameObject(), true);
    cairo_restore(cr);
  }
  impl_->camera = nullptr;
  cairo_surface_flush(impl_->surface);
}

void UIPainter::WritePng(const std::string& path) const {
  if (cairo_surface_write_to_png(impl_->surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw IOError("cannot write the picture " + path);
}

const unsigned char* UIPainter::pixels() const { return cairo_image_surface_get_data(impl_->surface); }
int UIPainter::stride() const { return cairo_image_surface_get_stride(impl_->surface); }

}  // namespace engine
