#pragma once
// Lays a text out in pixels: shaped by HarfBuzz run by run with the first
// face of the chain that has each character, broken into lines where the
// Unicode line-breaking rules allow (libunibreak, CJK included), wrapped to
// a width, cut to a height with an ellipsis, aligned. No drawing here: the
// result is glyph ids at pen positions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;
struct hb_font_t;
struct hb_buffer_t;

namespace engine {

struct TextLayoutOptions {
  float pixelSize = 14;
  // The box in pixels; a side <= 0 is unbounded.
  float width = 0, height = 0;
  bool wrap = true;      // break lines at the box's width
  bool truncate = true;  // drop lines below the box, ending the last kept one with an ellipsis
  float lineSpacing = 1;
  int column = 0, row = 0;  // 0 left/upper, 1 centre/middle, 2 right/lower
};

struct PlacedGlyph {
  std::uint32_t glyph = 0;
  std::uint8_t face = 0;  // index into the chain
  float x = 0, y = 0;     // pen position: from the box's left, baseline down from its top
  std::uint32_t cluster = 0;  // byte offset of its character in the text
};

struct TextLayoutResult {
  std::vector<PlacedGlyph> glyphs;
  int lines = 0;
  bool fits = true;  // nothing was cut, wrapped mid-word or ran past the box
  float ascent = 0, descent = 0, lineHeight = 0;
};

class TextLayout {
 public:
  static constexpr int kMaxFaces = 3;
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The faces glyphs come from, in order (the first sets the line metrics).
  void SetFaces(const FT_Face* faces, int count);
  // Lays `text` out (UTF-8, markup already removed; a tab is four spaces).
  void Layout(std::string_view text, const TextLayoutOptions& o, TextLayoutResult& out);
  // The largest whole size from `minSize` to `maxSize` (drawn `scale`
  // pixels a unit) at which the text fits; `out` holds that layout (at
  // `minSize`, cut with an ellipsis, when none fits).
  int LayoutBestFit(std::string_view text, TextLayoutOptions o, int minSize, int maxSize, float scale,
                    TextLayoutResult& out);

 private:
  struct Shaped {
    std::uint32_t glyph;
    std::uint8_t face;
    float advance, dx, dy;
    std::uint32_t cluster;
  };
  void SetSize(float pixelSize);
  int FaceFor(char32_t c) const;
  void Shape(std::string_view text, size_t begin, size_t end);
  float EllipsisWidth(int& face, std::uint32_t& glyph);

  FT_Face faces_[kMaxFaces]{};
  hb_font_t* fonts_[kMaxFaces]{};
  int count_ = 0;
  float size_ = 0;
  hb_buffer_t* buffer_ = nullptr;
  // Reused between calls.
  std::vector<Shaped> shaped_;
  std::vector<char> breaks_;
  std::string expanded_;
};

}  // namespace engine
