#include "engine/render/draw/ui_painter.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/assets/asset_types.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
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

// Markup tags are not shown.
std::string StripTags(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      size_t close = s.find('>', i);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

struct UIPainter::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
  int width = 0, height = 0;
  // The camera the canvas being drawn is seen through; null for the overlay.
  const Camera* camera = nullptr;
  // Decoded textures by instance id; a texture that does not decode maps to null.
  std::unordered_map<int64_t, cairo_surface_t*> textures;
  // Reused every frame.
  std::vector<Canvas*> order;
  std::vector<std::string_view> lines;
  std::string shownCopy, line;

  ~Impl() {
    for (auto& [id, s] : textures)
      if (s) cairo_surface_destroy(s);
    if (font) cairo_font_face_destroy(font);
    if (face) FT_Done_Face(face);
    if (ft) FT_Done_FreeType(ft);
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

  cairo_surface_t* TextureOf(const Texture2D& t) {
    auto it = textures.find(t.GetInstanceID());
    if (it != textures.end()) return it->second;
    PngReader reader{&t.bytes()};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      s = nullptr;
    }
    textures.emplace(t.GetInstanceID(), s);
    return s;
  }

  // Triangles of one colour (and one texture mapping) are filled as one
  // path, so the shared edges of a quad leave no anti-aliasing seam.
  void DrawMesh(const Graphic& g, float alpha, cairo_surface_t* texture) {
    const MeshBuilder& mesh = g.mesh();
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const glm::mat4 m = g.gameObject()->transform()->localToWorldMatrix();
    const double tw = texture ? cairo_image_surface_get_width(texture) : 0;
    const double th = texture ? cairo_image_surface_get_height(texture) : 0;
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
      if (texture && !TextureMap(tri, p, tw, th, map)) continue;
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
  void Fill(glm::u8vec4 c, float alpha, cairo_surface_t* texture, const cairo_matrix_t& map) {
    const double a = c.a / 255.0 * alpha;
    if (!texture) {
      cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, a);
      cairo_fill(cr);
      return;
    }
    cairo_save(cr);
    cairo_clip(cr);
    cairo_push_group(cr);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(texture);
    cairo_pattern_set_matrix(pat, &map);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
    if (c.r != 255 || c.g != 255 || c.b != 255) {
      // Tint: multiply by the colour, keeping the texture's own alpha.
      cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
      cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
      pat = cairo_pattern_create_for_surface(texture);
      cairo_pattern_set_matrix(pat, &map);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, pat);
      cairo_paint(cr);
      cairo_pattern_destroy(pat);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, a);
    cairo_restore(cr);
    cairo_new_path(cr);
  }

  void DrawText(const Text& t, float alpha) {
    auto* rt = dynamic_cast<UIRect*>(t.gameObject()->transform());
    if (!rt || !font) return;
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
      shownCopy = t.visibleText();
      if (t.supportRichText) shownCopy = StripTags(shownCopy);
    }
    const std::string& shown = plain ? t.text : shownCopy;
    if (shown.empty()) return;
    cairo_save(cr);
    cairo_transform(cr, &toSurface);
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, t.fontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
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
      line.assign(l);
      cairo_text_extents_t te;
      cairo_text_extents(cr, line.c_str(), &te);
      const double w = te.x_advance;
      const double x = lo.x + (col == 0 ? 0 : col == 1 ? (hi.x - lo.x - w) / 2 : hi.x - lo.x - w);
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, line.c_str());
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
          cairo_surface_t* tex = nullptr;
          if (auto* raw = dynamic_cast<RawImage*>(g); raw && raw->texture) tex = TextureOf(*raw->texture);
          if (auto* img = dynamic_cast<Image*>(g); img && img->sprite && img->sprite->texture())
            tex = TextureOf(*img->sprite->texture());
          DrawMesh(*g, alpha, tex);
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
  if (FT_Init_FreeType(&impl_->ft) == 0 && FT_New_Face(impl_->ft, OSTREL_DEFAULT_FONT, 0, &impl_->face) == 0)
    impl_->font = cairo_ft_font_face_create_for_ft_face(impl_->face, 0);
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
  UISystem* ui = UISystem::current();
  if (!ui) return;
  auto& order = impl_->order;
  order.clear();
  for (Canvas* c : ui->canvases)
    if (c->isActiveAndEnabled() && (c->isRootCanvas() || c->overrideSorting)) order.push_back(c);
  // Canvases in the scene (seen through a camera) lie behind the overlay;
  // of those sorting alike, the farther from its camera is drawn first.
  auto cameraOf = [](const Canvas* c) { return c->rootCanvas()->eventCamera(); };
  auto depth = [](const Canvas* c, const Camera* cam) {
    return cam->WorldToScreenPoint(c->transform()->position()).z;
  };
  std::stable_sort(order.begin(), order.end(), [&](const Canvas* a, const Canvas* b) {
    const Camera *ca = cameraOf(a), *cb = cameraOf(b);
    if ((ca != nullptr) != (cb != nullptr)) return ca != nullptr;
    if (a->effectiveSortingLayerID() != b->effectiveSortingLayerID())
      return a->effectiveSortingLayerID() < b->effectiveSortingLayerID();
    if (a->effectiveSortingOrder() != b->effectiveSortingOrder())
      return a->effectiveSortingOrder() < b->effectiveSortingOrder();
    return ca && cb && depth(a, ca) > depth(b, cb);
  });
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
