#pragma once
// Faces and sized fonts the painter draws text with. The default face and
// the CJK fallback are read once per process from the system's fonts; a
// font asset is read into FreeType from its bytes the first time a text
// shows it and released once the asset is destroyed. A glyph is taken from
// the first face of the chain that has it: the text's font, the default,
// the fallback; a character none has draws as the first face's box. Bold
// and italic use the default's bold file where there is one, and are
// otherwise made from the regular face by emboldening and slanting.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/base/life.h"

typedef struct FT_FaceRec_* FT_Face;

namespace engine {

class Font;
enum class FontStyle;

class FontCache {
 public:
  // One face at one pixel size, with the advances of the glyphs drawn so far.
  struct Sized {
    cairo_scaled_font_t* font = nullptr;
    cairo_font_extents_t extents{};
    std::unordered_map<unsigned long, double> advances;
    double Advance(unsigned long glyph);
  };
  struct Face {
    FT_Face ft = nullptr;
    cairo_font_face_t* cairo = nullptr;
  };
  static constexpr int kMaxChain = 3;
  struct Chain {
    const Face* faces[kMaxChain]{};
    int count = 0;
  };

  // Scaled fonts take the surface's font options (hinting, anti-aliasing).
  explicit FontCache(const cairo_font_options_t* options);
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The faces a text with this font (null: the default) and style looks
  // glyphs up in. Empty when no face at all could be read.
  void ChainFor(const Font* font, FontStyle style, Chain& out);
  // The face at a size (> 0) in user units drawn through `ctm` (no
  // translation); valid until the next Sweep.
  Sized& SizedFor(const Face& face, double size, const cairo_matrix_t& ctm);
  // The face of the chain holding the character, and its glyph.
  static int Pick(const Chain& chain, char32_t c, unsigned long& glyph);
  // Releases the faces of destroyed font assets (between frames).
  void Sweep();

  // Process-wide built-in faces, read on first use (tests and tools ask
  // whether the fallback was found).
  static const std::string& FallbackPath();

 private:
  static constexpr int kStyles = 4;  // FontStyle's members
  static constexpr size_t kMaxSized = 256;
  struct AssetFont {
    WeakLife life;
    std::shared_ptr<const std::string> bytes;  // null once it did not read
    Face styles[kStyles];
  };
  // Size in 1/64 unit; the drawing matrix in 1/4096.
  struct SizeKey {
    const void* face;
    long size64;
    long xx, yx, xy, yy;
    bool operator==(const SizeKey&) const = default;
  };
  struct SizeHash {
    size_t operator()(const SizeKey& k) const {
      size_t h = std::hash<const void*>()(k.face);
      for (long v : {k.size64, k.xx, k.yx, k.xy, k.yy}) h = (h ^ size_t(v)) * 0x9E3779B97F4A7C15ull;
      return h;
    }
  };

  const Face* FaceOf(const Font& font, int style);
  void Release(AssetFont& f);

  cairo_font_options_t* options_;
  std::unordered_map<std::int64_t, AssetFont> assetFonts_;  // by instance id
  std::unordered_map<SizeKey, Sized, SizeHash> sized_;
};

}  // namespace engine
