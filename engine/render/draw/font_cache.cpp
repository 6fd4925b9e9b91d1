#include "engine/render/draw/font_cache.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/base/log.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

// One FreeType library for the process: cairo may free a face after the
// painter that made it is gone, so the library outlives every painter.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      Log::Error("FreeType does not start: texts are not drawn");
      l = nullptr;
    }
    return l;
  }();
  return lib;
}

// What a cairo face keeps alive: the FreeType face and, for a font read
// from memory, its bytes. Freed when cairo drops its last reference.
struct FaceData {
  std::shared_ptr<const std::string> bytes;
  FT_Face ft = nullptr;
};
cairo_user_data_key_t kFaceDataKey;

void FreeFaceData(void* p) {
  auto* d = static_cast<FaceData*>(p);
  FT_Done_Face(d->ft);
  delete d;
}

// Bold and italic made from a regular face, by FontStyle.
constexpr unsigned kSynthesis[] = {0, CAIRO_FT_SYNTHESIZE_BOLD, CAIRO_FT_SYNTHESIZE_OBLIQUE,
                                   CAIRO_FT_SYNTHESIZE_BOLD | CAIRO_FT_SYNTHESIZE_OBLIQUE};

// A cairo face over a FreeType face read from a file (no bytes) or from
// the bytes given, emboldened or slanted as `synthesis` says; empty when
// FreeType cannot read it.
FontCache::Face OpenFace(const std::string& path, std::shared_ptr<const std::string> bytes, long index,
                         unsigned synthesis, int& error) {
  FontCache::Face out;
  FT_Library lib = Library();
  if (!lib) return out;
  auto* d = new FaceData{std::move(bytes), nullptr};
  error = !d->bytes ? FT_New_Face(lib, path.c_str(), index, &d->ft)
                    : FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(d->bytes->data()),
                                         static_cast<FT_Long>(d->bytes->size()), index, &d->ft);
  if (error != 0) {
    delete d;
    return out;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(d->ft, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &kFaceDataKey, d, &FreeFaceData) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    FT_Done_Face(d->ft);
    delete d;
    error = -1;
    return out;
  }
  if (synthesis) cairo_ft_font_face_set_synthesize(face, synthesis);
  out.ft = d->ft;
  out.cairo = face;
  return out;
}

bool HasChar(const FontCache::Face& f, char32_t c) { return f.ft && FT_Get_Char_Index(f.ft, c) != 0; }

// Where Debian's free CJK fonts lie; a font named by OSTREL_CJK_FONT comes
// first and fontconfig's choice for Chinese last.
constexpr const char* kFallbackFiles[] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

struct Candidate {
  std::string path;
  long index = 0;
};

void AddFontconfigChoice(std::vector<Candidate>& out) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
  if (!pattern) return;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      out.push_back({reinterpret_cast<const char*>(file), index});
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
}

struct Builtins {
  static constexpr int kStyles = 4;
  FontCache::Face def[kStyles], fallback[kStyles];
  std::string fallbackPath;

  // Takes the first candidate that has Chinese characters.
  bool TryFallback(const std::vector<Candidate>& candidates) {
    int error = 0;
    for (const Candidate& c : candidates) {
      FontCache::Face f = OpenFace(c.path, nullptr, c.index, 0, error);
      if (HasChar(f, U'\u4E2D')) {
        fallback[0] = f;
        for (int s = 1; s < kStyles; ++s) {
          fallback[s] = OpenFace(c.path, nullptr, c.index, kSynthesis[s], error);
          if (!fallback[s].cairo) fallback[s] = f;
        }
        fallbackPath = c.path;
        Log::Info("CJK fallback font: " + c.path);
        return true;
      }
      if (f.cairo) cairo_font_face_destroy(f.cairo);
    }
    return false;
  }

  Builtins() {
    int error = 0;
    def[0] = OpenFace(OSTREL_DEFAULT_FONT, nullptr, 0, 0, error);
    if (!def[0].cairo) {
      Log::Error("the default font " + std::string(OSTREL_DEFAULT_FONT) + " cannot be read: texts without a font are not drawn");
    } else {
      // The family's own bold where it is installed; slanted for italic.
      for (int s = 1; s < kStyles; ++s) {
        if (s & 1) def[s] = OpenFace(OSTREL_DEFAULT_BOLD_FONT, nullptr, 0, kSynthesis[s] & ~CAIRO_FT_SYNTHESIZE_BOLD, error);
        if (!def[s].cairo) def[s] = OpenFace(OSTREL_DEFAULT_FONT, nullptr, 0, kSynthesis[s], error);
        if (!def[s].cairo) def[s] = def[0];
      }
    }
    std::vector<Candidate> candidates;
    if (const char* env = std::getenv("OSTREL_CJK_FONT"); env && *env) candidates.push_back({env, 0});
    for (const char* f : kFallbackFiles) candidates.push_back({f, 0});
    if (TryFallback(candidates)) return;
    // Asked only when none of the known files is there.
    candidates.clear();
    AddFontconfigChoice(candidates);
    if (TryFallback(candidates)) return;
    Log::Warning(
        "no font with Chinese, Japanese or Korean characters found (install fonts-droid-fallback or set "
        "OSTREL_CJK_FONT): such characters draw as boxes");
  }
};

const Builtins& B() {
  static const Builtins b;
  return b;
}

}  // namespace

double FontCache::Sized::Advance(unsigned long glyph) {
  auto it = advances.find(glyph);
  if (it != advances.end()) return it->second;
  cairo_glyph_t g{glyph, 0, 0};
  cairo_text_extents_t te;
  cairo_scaled_font_glyph_extents(font, &g, 1, &te);
  advances.emplace(glyph, te.x_advance);
  return te.x_advance;
}

const std::string& FontCache::FallbackPath() { return B().fallbackPath; }

FontCache::FontCache(const cairo_font_options_t* options) : options_(cairo_font_options_copy(options)) { B(); }

FontCache::~FontCache() {
  for (auto& [id, f] : assetFonts_)
    for (Face& face : f.styles)
      if (face.cairo) cairo_font_face_destroy(face.cairo);
  for (auto& [key, s] : sized_) cairo_scaled_font_destroy(s.font);
  cairo_font_options_destroy(options_);
}

const FontCache::Face* FontCache::FaceOf(const Font& font, int style) {
  auto it = assetFonts_.find(font.GetInstanceID());
  if (it == assetFonts_.end()) {
    AssetFont f;
    f.life = font.Life();
    // The bytes are copied: cairo may keep the face after the asset is gone.
    f.bytes = std::make_shared<const std::string>(font.bytes());
    int error = 0;
    f.styles[0] = OpenFace({}, f.bytes, 0, 0, error);
    if (!f.styles[0].cairo) {
      Log::Warning("font '" + font.name() + "' cannot be read (FreeType error " + std::to_string(error) +
                   "): its texts use the default font");
      f.bytes.reset();
    }
    it = assetFonts_.emplace(font.GetInstanceID(), std::move(f)).first;
  }
  AssetFont& f = it->second;
  if (!f.bytes) return nullptr;
  if (!f.styles[style].cairo) {
    int error = 0;
    f.styles[style] = OpenFace({}, f.bytes, 0, kSynthesis[style], error);
    if (!f.styles[style].cairo) return &f.styles[0];
  }
  return &f.styles[style];
}

void FontCache::ChainFor(const Font* font, FontStyle style, Chain& out) {
  const int s = std::clamp(static_cast<int>(style), 0, kStyles - 1);
  out.count = 0;
  if (font && font->bytes().size() > 0)
    if (const Face* f = FaceOf(*font, s)) out.faces[out.count++] = f;
  if (B().def[s].cairo) out.faces[out.count++] = &B().def[s];
  if (B().fallback[s].cairo) out.faces[out.count++] = &B().fallback[s];
}

int FontCache::Pick(const Chain& chain, char32_t c, unsigned long& glyph) {
  for (int i = 0; i < chain.count; ++i)
    if (FT_UInt g = FT_Get_Char_Index(chain.faces[i]->ft, c)) {
      glyph = g;
      return i;
    }
  glyph = 0;  // the first face's box
  return 0;
}

FontCache::Sized& FontCache::SizedFor(const Face& face, double size, const cairo_matrix_t& ctm) {
  auto q = [](double v) { return std::lround(v * 4096); };
  const SizeKey key{face.cairo, std::lround(size * 64), q(ctm.xx), q(ctm.yx), q(ctm.xy), q(ctm.yy)};
  auto it = sized_.find(key);
  if (it != sized_.end()) return it->second;
  // Made with the first matrix of the key, so cairo's own font lookup for
  // texts drawn through that matrix finds this one.
  cairo_matrix_t fm;
  cairo_matrix_init_scale(&fm, key.size64 / 64.0, key.size64 / 64.0);
  Sized s;
  s.font = cairo_scaled_font_create(face.cairo, &fm, &ctm, options_);
  cairo_scaled_font_extents(s.font, &s.extents);
  return sized_.emplace(key, std::move(s)).first->second;
}

void FontCache::Release(AssetFont& f) {
  for (Face& face : f.styles) {
    if (!face.cairo) continue;
    for (auto it = sized_.begin(); it != sized_.end();) {
      if (it->first.face == face.cairo) {
        cairo_scaled_font_destroy(it->second.font);
        it = sized_.erase(it);
      } else {
        ++it;
      }
    }
    cairo_font_face_destroy(face.cairo);
    face = {};
  }
}

void FontCache::Sweep() {
  // Texts whose size keeps changing would otherwise keep a font per size
  // (trimmed here, between frames, so no text holds one being dropped).
  if (sized_.size() > kMaxSized) {
    for (auto& [k, s] : sized_) cairo_scaled_font_destroy(s.font);
    sized_.clear();
  }
  for (auto it = assetFonts_.begin(); it != assetFonts_.end();) {
    if (it->second.life.expired()) {
      Release(it->second);
      it = assetFonts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
