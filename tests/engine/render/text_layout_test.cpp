// Text layout on real faces: Unicode line breaking, wrapping, cutting with
// an ellipsis, best fit and alignment, measured in pixels.
#include "engine/render/gles3/text_layout.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <set>
#include <string>

#include "engine/render/draw/font_cache.h"

namespace engine {
namespace {

// Lays out strings with real FreeType faces and judges the result by glyph positions, line count
// and the fits flag. The fixture opens a Latin face and, where one is found, a fallback face, and
// hands both to the layout. Tests then fill in options and call Layout or LayoutBestFit, which
// write into a result that later calls overwrite. Expectations are mostly ranges or ratios, since
// exact pixels depend on the font.
class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
    ASSERT_EQ(FT_New_Face(lib_, OSTREL_DEFAULT_FONT, 0, &latin_), 0);
    faces_[count_++] = latin_;
    // The fallback is optional: with no path or a failed open, count_ stays 1 and only the test
    // that needs Chinese stops.
    if (!FontCache::FallbackPath().empty() && FT_New_Face(lib_, FontCache::FallbackPath().c_str(), 0, &cjk_) == 0)
      faces_[count_++] = cjk_;
    layout_.SetFaces(faces_, count_);
  }
  void TearDown() override {
    // Teardown runs backwards: the layout lets go of the faces before they are freed, and the
    // library goes last because closing it also destroys its remaining faces.
    layout_.SetFaces(nullptr, 0);
    if (cjk_) FT_Done_Face(cjk_);
    FT_Done_Face(latin_);
    FT_Done_FreeType(lib_);
  }
  // Distinct baselines of the laid-out glyphs.
  static std::set<float> Baselines(const TextLayoutResult& r) {
    // Exact float keys work only while glyphs of one line carry an identical y.
    std::set<float> ys;
    for (const PlacedGlyph& g : r.glyphs) ys.insert(g.y);
    return ys;
  }
  // Takes the largest glyph x without adding that glyph's width; an empty result gives 0.
  static float Right(const TextLayoutResult& r) {
    float x = 0;
    for (const PlacedGlyph& g : r.glyphs) x = std::max(x, g.x);
    return x;
  }

  FT_Library lib_ = nullptr;
  FT_Face latin_ = nullptr, cjk_ = nullptr;
  // A face's position here is the number PlacedGlyph::face reports: 0 for Latin, 1 for the
  // fallback.
  FT_Face faces_[2]{};
  int count_ = 0;
  TextLayout layout_;
  TextLayoutResult out_;
};

TEST_F(TextLayoutTest, WrapsAtWordsAndKeepsLongLinesWhenOverflowIsChosen) {
  const std::string german = "Die Verbindung zum Server wurde unterbrochen";
  TextLayoutOptions o;
  o.pixelSize = 20;
  o.width = 150;
  layout_.Layout(german, o, out_);
  EXPECT_GE(out_.lines, 3);
  EXPECT_TRUE(out_.fits);
  EXPECT_LE(Right(out_), 150);
  // Each line starts at a word: the first glyph of every line follows a space.
  for (float y : Baselines(out_)) {
    auto first = std::find_if(out_.glyphs.begin(), out_.glyphs.end(), [&](const PlacedGlyph& g) { return g.y == y; });
    // The text is plain ASCII, so cluster - 1 is the preceding character; testing for 0 first
    // keeps the index from going below the start.
    EXPECT_TRUE(first->cluster == 0 || german[first->cluster - 1] == ' ') << "line at " << y;
  }
  // The width stays at 150, so the single line must run past it.
  o.wrap = false;
  layout_.Layout(german, o, out_);
  EXPECT_EQ(out_.lines, 1);
  EXPECT_FALSE(out_.fits) << "a line past the box is reported";
  EXPECT_GT(Right(out_), 150);
}

TEST_F(TextLayoutTest, ChineseBreaksBetweenCharacters) {
  ASSERT_EQ(count_, 2) << "no CJK font installed (fonts-droid-fallback)";
  TextLayoutOptions o;
  o.pixelSize = 20;
  o.width = 70;  // about three characters
  // Eleven characters without a space, at about three to a line, need some four lines.
  layout_.Layout("正在检查资源更新请稍候", o, out_);
  EXPECT_GE(out_.lines, 3);
  EXPECT_TRUE(out_.fits) << "no character was cut for want of a break";
  for (const PlacedGlyph& g : out_.glyphs) EXPECT_EQ(g.face, 1) << "from the CJK face";
}

TEST_F(TextLayoutTest, LinesBelowTheBoxGiveWayToAnEllipsis) {
  TextLayoutOptions o;
  o.pixelSize = 20;
  o.width = 120;
  o.height = 50;  // two lines of DejaVu at 20 px
  layout_.Layout("one two three four five six seven eight", o, out_);
  EXPECT_EQ(out_.lines, 2);
  EXPECT_FALSE(out_.fits);
  // Glyph indices belong to one face, so the ellipsis is looked up in the Latin face that sets
  // this text.
  const FT_UInt ellipsis = FT_Get_Char_Index(latin_, U'\u2026');
  ASSERT_FALSE(out_.glyphs.empty());
  EXPECT_EQ(out_.glyphs.back().glyph, ellipsis);
  EXPECT_LE(Right(out_), 120);
  // Overflow keeps every line.
  o.truncate = false;
  layout_.Layout("one two three four five six seven eight", o, out_);
  EXPECT_GT(out_.lines, 2);
  EXPECT_NE(out_.glyphs.back().glyph, ellipsis);
}

TEST_F(TextLayoutTest, BestFitTakesTheLargestSizeThatFitsElseTheLeastCut) {
  TextLayoutOptions o;
  o.width = 200;
  o.height = 40;
  const int size = layout_.LayoutBestFit("Loading", o, 8, 60, 1, out_);
  EXPECT_GT(size, 20);
  EXPECT_LT(size, 40);
  EXPECT_TRUE(out_.fits);
  // One step above the chosen size must fail, which proves the choice was the largest; the upper
  // limit of 60 did not stop the search, as the size is below 40.
  o.pixelSize = static_cast<float>(size + 1);
  TextLayoutResult bigger;
  layout_.Layout("Loading", o, bigger);
  EXPECT_FALSE(bigger.fits);
  // Too long even at the least size: that size, cut with an ellipsis.
  const std::string lot(400, 'W');
  // The options still hold the larger pixelSize from above, yet the result is 10: the search sets
  // its own size.
  EXPECT_EQ(layout_.LayoutBestFit(lot, o, 10, 30, 1, out_), 10);
  EXPECT_EQ(out_.glyphs.back().glyph, FT_Get_Char_Index(latin_, U'\u2026'));
}

TEST_F(TextLayoutTest, AlignsLinesAndSpacesThem) {
  TextLayoutOptions o;
  o.pixelSize = 20;
  o.width = 300;
  o.height = 200;
  layout_.Layout("A\nB", o, out_);
  // Copied, because the next layout overwrites out_ and these baselines are the reference for the
  // spacing.
  const auto left = out_.glyphs;
  ASSERT_EQ(left.size(), 2u);
  o.column = 2;  // right
  o.row = 2;     // lower
  o.lineSpacing = 2;
  layout_.Layout("A\nB", o, out_);
  EXPECT_GT(out_.glyphs[0].x, 250);
  // Doubling lineSpacing doubles the baseline distance: 23 px would become 46.
  EXPECT_NEAR(out_.glyphs[1].y - out_.glyphs[0].y, 2 * (left[1].y - left[0].y), 0.01);
  // y grows downwards, so the last baseline plus the descent reaches the box height of 200.
  EXPECT_NEAR(out_.glyphs[1].y + out_.descent, 200, 0.5) << "the last line sits on the box's bottom";
}

}  // namespace
}  // namespace engine
