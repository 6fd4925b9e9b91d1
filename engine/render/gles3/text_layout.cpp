/*
 * Turns a text into glyph ids at pen positions, in pixels, with FreeType for the faces and
 * HarfBuzz for shaping. SetFaces must come first, since Layout returns no glyphs without a face.
 * Layout sizes the faces, shapes each paragraph into shaped_, cuts that array into lines held as
 * index ranges, and then places the glyphs of the lines it keeps. LayoutBestFit runs Layout
 * repeatedly and steers by its fits flag. The scratch members are overwritten by each call, so one
 * object must not lay out two texts at once.
 */
#include "engine/render/gles3/text_layout.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <cmath>

#include "engine/render/draw/painter.h"

namespace engine {
namespace {

// A carriage return counts as a space, so the one left before a "\n" hangs at the line's end
// without widening it.
bool IsSpace(std::string_view s, std::uint32_t at) { return at < s.size() && (s[at] == ' ' || s[at] == '\r'); }

}  // namespace

TextLayout::TextLayout() : buffer_(hb_buffer_create()) {
  static const bool ready = (init_linebreak(), true);
  (void)ready;
}

TextLayout::~TextLayout() {
  // Each HarfBuzz font holds its own reference to its FreeType face, which is given back here.
  for (hb_font_t*& f : fonts_)
    if (f) hb_font_destroy(f);
  hb_buffer_destroy(buffer_);
}

void TextLayout::SetFaces(const FT_Face* faces, int count) {
  count = std::min(count, kMaxFaces);
  bool same = count == count_;
  for (int i = 0; same && i < count; ++i) same = faces[i] == faces_[i];
  // The same chain keeps its fonts, so calling this before every layout costs only the comparison.
  if (same) return;
  for (int i = 0; i < kMaxFaces; ++i) {
    if (fonts_[i]) hb_font_destroy(fonts_[i]);
    fonts_[i] = nullptr;
    faces_[i] = i < count ? faces[i] : nullptr;
    if (faces_[i]) fonts_[i] = hb_ft_font_create_referenced(faces_[i]);
  }
  count_ = count;
  size_ = 0;
}

void TextLayout::SetSize(float pixelSize) {
  // Faces may be shared with other users that size them their own way, so
  // the size is set on every layout.
  size_ = pixelSize;
  // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is one pixel: 14 pixels become
  // 896.
  const auto size64 = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64));
  for (int i = 0; i < count_; ++i) {
    FT_Set_Transform(faces_[i], nullptr, nullptr);
    FT_Set_Char_Size(faces_[i], 0, size64, 72, 72);
    // HarfBuzz keeps a scale taken from the face, so without this call advances would stay at the
    // former size.
    hb_ft_font_changed(fonts_[i]);
  }
}

int TextLayout::FaceFor(char32_t c) const {
  // Glyph index 0 is FreeType's missing glyph, so any other index means the face has the
  // character.
  for (int i = 0; i < count_; ++i)
    if (FT_Get_Char_Index(faces_[i], c) != 0) return i;
  return 0;  // none has it: the first face's box
}

// Shapes text[begin, end) into shaped_, run by run of one face.
void TextLayout::Shape(std::string_view text, size_t begin, size_t end) {
  size_t at = begin;
  while (at < end) {
    size_t i = at;
    // NextCodePoint moves i past the character it reads, so a run holds at least one character and
    // the outer loop advances.
    const int face = FaceFor(NextCodePoint(text, i));
    size_t runEnd = i;
    while (runEnd < end) {
      size_t j = runEnd;
      const char32_t c = NextCodePoint(text, j);
      // Spaces and marks stay with the run before them.
      if (c != ' ' && FaceFor(c) != face) break;
      runEnd = j;
    }
    hb_buffer_clear_contents(buffer_);
    // The whole text is handed over with the run's range, so HarfBuzz sees the neighbouring
    // characters and its clusters are byte offsets into the whole text, not into the run.
    hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(at),
                       static_cast<int>(runEnd - at));
    hb_buffer_guess_segment_properties(buffer_);
    hb_shape(fonts_[face], buffer_, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
    const bool rtl = hb_buffer_get_direction(buffer_) == HB_DIRECTION_RTL;
    for (unsigned k = 0; k < n; ++k) {
      // Lines are filled in logical order; a right-to-left run is turned back for it.
      const unsigned g = rtl ? n - 1 - k : k;
      shaped_.push_back({info[g].codepoint, static_cast<std::uint8_t>(face), pos[g].x_advance / 64.0f,
                         pos[g].x_offset / 64.0f, pos[g].y_offset / 64.0f, info[g].cluster});
    }
    at = runEnd;
  }
}

float TextLayout::EllipsisWidth(int& face, std::uint32_t& glyph) {
  face = FaceFor(U'\u2026');
  glyph = FT_Get_Char_Index(faces_[face], U'\u2026');
  float w = hb_font_get_glyph_h_advance(fonts_[face], glyph) / 64.0f;
  return w;
}

void TextLayout::Layout(std::string_view text, const TextLayoutOptions& o, TextLayoutResult& out) {
  out.glyphs.clear();
  out.lines = 0;
  out.fits = true;
  // Written as a negation so that a NaN size also returns here. The metrics in out are then left
  // as they were.
  if (count_ == 0 || !(o.pixelSize > 0)) return;
  SetSize(o.pixelSize);
  const FT_Size_Metrics& m = faces_[0]->size->metrics;
  out.ascent = m.ascender / 64.0f;
  // FreeType's descender is negative below the baseline, and the sign is turned to make descent a
  // positive height.
  out.descent = -m.descender / 64.0f;
  out.lineHeight = m.height / 64.0f * o.lineSpacing;

  // A tab is four spaces wide.
  std::string_view s = text;
  if (text.find('\t') != std::string_view::npos) {
    expanded_.clear();
    for (char c : text) {
      if (c == '\t')
        expanded_.append(4, ' ');
      else
        expanded_.push_back(c);
    }
    // From here on, offsets and clusters count bytes of s, where each tab has become four.
    s = expanded_;
  }
  breaks_.resize(s.size());
  if (!s.empty())
    set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(s.data()), s.size(), "", breaks_.data());

  struct Line {
    size_t begin, end;
    float width;
  };
  static thread_local std::vector<Line> lines;
  lines.clear();
  shaped_.clear();
  const bool wrap = o.wrap && o.width > 0;
  auto widthOf = [&](size_t b, size_t e) {
    while (e > b && IsSpace(s, shaped_[e - 1].cluster)) --e;  // trailing spaces hang
    float w = 0;
    for (size_t k = b; k < e; ++k) w += shaped_[k].advance;
    return w;
  };
  // The bound includes s.size(), so an empty text still gives one line and "a\n" gives two, the
  // second empty.
  for (size_t para = 0; para <= s.size();) {
    size_t nl = s.find('\n', para);
    if (nl == std::string_view::npos) nl = s.size();
    const size_t first = shaped_.size();
    Shape(s, para, nl);
    const size_t last = shaped_.size();
    // Where a line may end after glyph i: the byte before the next glyph's character.
    auto breakAfter = [&](size_t i) {
      const std::uint32_t next = i + 1 < last ? shaped_[i + 1].cluster : static_cast<std::uint32_t>(nl);
      // libunibreak's verdict for a character sits on its last byte, hence next - 1. Glyphs
      // sharing a cluster have no byte between them and are not parted here.
      return next > shaped_[i].cluster && breaks_[next - 1] == LINEBREAK_ALLOWBREAK;
    };
    size_t start = first;
    float x = 0;
    size_t lastBreak = SIZE_MAX;
    for (size_t i = first; i < last; ++i) {
      const float adv = shaped_[i].advance;
      // The i > start test leaves at least one glyph on a line, so a box narrower than a glyph
      // cannot stall the loop. Spaces may run past the edge.
      if (wrap && i > start && x + adv > o.width + 1e-3f && !IsSpace(s, shaped_[i].cluster)) {
        size_t end = i;
        if (lastBreak != SIZE_MAX && lastBreak >= start) {
          end = lastBreak + 1;
        } else {
          out.fits = false;  // one word wider than the box is cut between characters
        }
        lines.push_back({start, end, widthOf(start, end)});
        start = end;
        lastBreak = SIZE_MAX;
        x = 0;
        // Glyphs between the break and i move to the new line, so its width and last break are
        // worked out again. With glyphs 10 wide and a box of 40, "ab cd" overflows at d: the first
        // line ends after the space with width 20, and x restarts at 10 for c.
        for (size_t k = start; k < i; ++k) x += shaped_[k].advance;
        for (size_t k = start; k < i; ++k)
          if (breakAfter(k)) lastBreak = k;
      }
      x += adv;
      if (breakAfter(i)) lastBreak = i;
    }
    lines.push_back({start, last, widthOf(start, last)});
    if (nl >= s.size()) break;
    para = nl + 1;
  }

  // The last line counts only ascent and descent: three lines of height 20 with ascent 15 and
  // descent 4 take 59. At least one line exists by now, so n - 1 does not wrap.
  auto block = [&](size_t n) { return out.lineHeight * (n - 1) + out.ascent + out.descent; };
  size_t shown = lines.size();
  if (o.truncate && o.height > 0)
    while (shown > 1 && block(shown) > o.height + 1e-3f) --shown;
  if (block(shown) > o.height + 1e-3f && o.height > 0) out.fits = false;
  for (const Line& l : lines)
    if (o.width > 0 && l.width > o.width + 1e-3f) out.fits = false;

  int ellipsisFace = 0;
  std::uint32_t ellipsisGlyph = 0;
  float ellipsisWidth = 0;
  if (shown < lines.size()) {
    out.fits = false;
    ellipsisWidth = EllipsisWidth(ellipsisFace, ellipsisGlyph);
    // The last line kept gives way to the ellipsis.
    Line& l = lines[shown - 1];
    // In a very narrow box this may remove every glyph, leaving the ellipsis alone on the line.
    while (l.end > l.begin && o.width > 0 && l.width + ellipsisWidth > o.width + 1e-3f) {
      --l.end;
      l.width = widthOf(l.begin, l.end);
    }
    while (l.end > l.begin && IsSpace(s, shaped_[l.end - 1].cluster)) --l.end;
    l.width = widthOf(l.begin, l.end) + ellipsisWidth;
  }

  out.lines = static_cast<int>(shown);
  // A block taller than the box gets a negative top when centred or set low, and so starts above
  // the box.
  const float top = o.row == 0 ? 0 : o.row == 1 ? (o.height - block(shown)) / 2 : o.height - block(shown);
  for (size_t k = 0; k < shown; ++k) {
    const Line& l = lines[k];
    const float baseline = top + out.ascent + out.lineHeight * k;
    float x = o.column == 0 ? 0 : o.column == 1 ? (o.width - l.width) / 2 : o.width - l.width;
    for (size_t i = l.begin; i < l.end; ++i) {
      const Shaped& g = shaped_[i];
      // HarfBuzz offsets point up while y here grows downwards, hence the minus.
      out.glyphs.push_back({g.glyph, g.face, x + g.dx, baseline - g.dy, g.cluster});
      x += g.advance;
    }
    if (k + 1 == shown && shown < lines.size())
      out.glyphs.push_back({ellipsisGlyph, static_cast<std::uint8_t>(ellipsisFace), x, baseline,
                            static_cast<std::uint32_t>(s.size())});
  }
}

// A binary search, which relies on a text that fits at one size also fitting at smaller ones. From
// 10 to 20 with 13 the largest that fits, it tries 15, 12, 13 and 14.
int TextLayout::LayoutBestFit(std::string_view text, TextLayoutOptions o, int minSize, int maxSize, float scale,
                              TextLayoutResult& out) {
  minSize = std::max(1, minSize);
  maxSize = std::max(minSize, maxSize);
  int lo = minSize, hi = maxSize, best = 0;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    o.pixelSize = static_cast<float>(mid) * scale;
    Layout(text, o, out);
    if (out.fits) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  const int size = best ? best : minSize;
  o.pixelSize = static_cast<float>(size) * scale;
  o.truncate = true;  // not fitting even at the least size: cut with an ellipsis
  // The last size tried need not be the best one, so out is filled again for the size returned.
  Layout(text, o, out);
  return size;
}

}  // namespace engine
