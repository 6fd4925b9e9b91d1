/*
 * Finds and holds the FreeType faces for drawing text and picks the one that has a given
 * character. The built-in faces are loaded once into a static Builtins shared by every FontCache,
 * while faces of font assets belong to the cache that opened them. ChainFor fills a chain of
 * pointers to both kinds, and Pick searches it in order. Sweep frees faces of assets whose life
 * has expired, so a chain should not be kept across it.
 */
#include "engine/render/draw/font_cache.h"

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

// One FreeType library for the process, so the built-in faces outlive
// every painter.
FT_Library Library() {
  // The static is initialised once, so a failed start is logged once and the null is kept;
  // OpenFace then returns empty faces.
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

// A FreeType face read from a file (no bytes) or from the bytes given
// (kept alive by the caller); empty when FreeType cannot read it.
FontCache::Face OpenFace(const std::string& path, const std::string* bytes, long index, int& error) {
  // On failure the face stays empty, so callers test ft rather than the error code, which serves
  // for the log.
  FontCache::Face out;
  FT_Library lib = Library();
  if (!lib) return out;
  FT_Face ft = nullptr;
  error = !bytes ? FT_New_Face(lib, path.c_str(), index, &ft)
                 : FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes->data()),
                                      static_cast<FT_Long>(bytes->size()), index, &ft);
  if (error == 0) out.ft = ft;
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
  // The pattern names a language and no family. Both substitutions have to run before FcFontMatch,
  // which expects a completed pattern.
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
      // The file name belongs to the match, so it is copied into the candidate before the match is
      // destroyed. The index selects a face within a collection file.
      out.push_back({reinterpret_cast<const char*>(file), index});
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
}

// Has no destructor that frees faces: they last as long as the process, and several styles share
// one handle, so a slot must not be released on its own.
struct Builtins {
  static constexpr int kStyles = 4;  // FontStyle's members
  FontCache::Face def[kStyles], fallback[kStyles];
  std::string fallbackPath;

  // Takes the first candidate that has Chinese characters.
  bool TryFallback(const std::vector<Candidate>& candidates) {
    int error = 0;
    for (const Candidate& c : candidates) {
      FontCache::Face f = OpenFace(c.path, nullptr, c.index, error);
      // Opening is not enough: the face must have U+4E2D, a common Chinese character. A missing
      // file gives an empty face and fails the same test.
      if (HasChar(f, U'\u4E2D')) {
        for (FontCache::Face& s : fallback) s = f;
        fallbackPath = c.path;
        Log::Info("CJK fallback font: " + c.path);
        return true;
      }
      // A face that opened but lacks the character is not stored anywhere, so it is freed here.
      if (f.ft) FT_Done_Face(f.ft);
    }
    return false;
  }

  Builtins() {
    int error = 0;
    const FontCache::Face regular = OpenFace(OSTREL_DEFAULT_FONT, nullptr, 0, error);
    if (!regular.ft) {
      Log::Error("the default font " + std::string(OSTREL_DEFAULT_FONT) + " cannot be read: texts without a font are not drawn");
    } else {
      // The family's own bold where it is installed (bold and bold italic).
      const FontCache::Face bold = OpenFace(OSTREL_DEFAULT_BOLD_FONT, nullptr, 0, error);
      // Odd style values take the bold face, so 1 and 3 are bold and 0 and 2 regular; without a
      // bold file all four are regular.
      for (int s = 0; s < kStyles; ++s) def[s] = (s & 1) && bold.ft ? bold : regular;
    }
    std::vector<Candidate> candidates;
    // An unset or empty variable is ignored. A file named here still has to pass the character
    // test, or the search goes on to the known paths.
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

const std::string& FontCache::FallbackPath() { return B().fallbackPath; }

// Loads the built-in faces now rather than at the first text drawn.
FontCache::FontCache() { B(); }

FontCache::~FontCache() {
  for (auto& [id, f] : assetFonts_) Release(f);
}

void FontCache::ChainFor(const Font* font, FontStyle style, Chain& out) {
  // Keeps the index inside the built-in arrays for a style value outside the enum.
  const int s = std::clamp(static_cast<int>(style), 0, Builtins::kStyles - 1);
  out.count = 0;
  if (font && font->bytes().size() > 0) {
    auto it = assetFonts_.find(font->GetInstanceID());
    if (it == assetFonts_.end()) {
      // A font that cannot be read is stored too, with an empty face, so it is neither retried nor
      // logged again for each text.
      AssetFont f;
      f.life = font->Life();
      // A copy: FreeType reads the face's bytes for as long as it lives.
      f.bytes = std::make_shared<const std::string>(font->bytes());
      int error = 0;
      f.face = OpenFace({}, f.bytes.get(), 0, error);
      if (!f.face.ft)
        Log::Warning("font '" + font->name() + "' cannot be read (FreeType error " + std::to_string(error) +
                     "): its texts use the default font");
      // Moving f into the map moves only the shared pointer; the string itself stays where
      // FreeType was told to read it.
      it = assetFonts_.emplace(font->GetInstanceID(), std::move(f)).first;
    }
    // The pointer goes into the map's node, which stays put when other fonts are added; only
    // erasing the entry invalidates it.
    if (it->second.face.ft) out.faces[out.count++] = &it->second.face;
  }
  if (B().def[s].ft) out.faces[out.count++] = &B().def[s];
  if (B().fallback[s].ft) out.faces[out.count++] = &B().fallback[s];
}

// Glyph index 0 is FreeType's missing glyph, so a zero moves on to the next face. An empty chain
// also returns 0, so callers check the count before using the index.
int FontCache::Pick(const Chain& chain, char32_t c, unsigned long& glyph) {
  for (int i = 0; i < chain.count; ++i)
    if (FT_UInt g = FT_Get_Char_Index(chain.faces[i]->ft, c)) {
      glyph = g;
      return i;
    }
  glyph = 0;  // the first face's box
  return 0;
}

void FontCache::Release(AssetFont& f) {
  // The face is closed while its bytes are still held, and then cleared so that a second call does
  // nothing. Built-in faces do not pass through here.
  if (f.face.ft) FT_Done_Face(f.face.ft);
  f.face = {};
}

void FontCache::Sweep() {
  for (auto it = assetFonts_.begin(); it != assetFonts_.end();) {
    if (it->second.life.expired()) {
      Release(it->second);
      // erase returns the next entry, so the loop advances only in the other branch.
      it = assetFonts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
