#pragma once
// Faces the painter draws text with. The default face and the CJK fallback
// are read once per process from the system's fonts; a font asset is read
// into FreeType from its bytes the first time a text shows it and released
// once the asset is destroyed. A glyph is taken from the first face of the
// chain that has it: the text's font, the default, the fallback; a character
// none has draws as the first face's box. Bold uses the default's bold file
// where there is one; other styles take the regular face, and the painter
// emboldens or slants a face that lacks the style.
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
  struct Face {
    FT_Face ft = nullptr;
  };
  static constexpr int kMaxChain = 3;
  struct Chain {
    const Face* faces[kMaxChain]{};
    int count = 0;
  };

  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The faces a text with this font (null: the default) and style looks
  // glyphs up in. Empty when no face at all could be read.
  void ChainFor(const Font* font, FontStyle style, Chain& out);
  // The face of the chain holding the character, and its glyph.
  static int Pick(const Chain& chain, char32_t c, unsigned long& glyph);
  // Releases the faces of destroyed font assets (between frames).
  void Sweep();

  // Process-wide built-in faces, read on first use (tests and tools ask
  // whether the fallback was found).
  static const std::string& FallbackPath();

 private:
  struct AssetFont {
    WeakLife life;
    std::shared_ptr<const std::string> bytes;  // FreeType reads from them while the face lives
    Face face;                                 // empty once it did not read
  };

  void Release(AssetFont& f);

  std::unordered_map<std::int64_t, AssetFont> assetFonts_;  // by instance id
};

}  // namespace engine
