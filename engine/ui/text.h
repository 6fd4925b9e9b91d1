#pragma once
// A text label as data: what it would show, in which font, size, style,
// alignment and colour, and how many characters are visible. Nothing is
// laid out; the mesh is empty.
#include <string>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/ui/graphic.h"

namespace engine {

class Font;

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };
BOOST_DESCRIBE_ENUM(FontStyle, Normal, Bold, Italic, BoldAndItalic)
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
BOOST_DESCRIBE_ENUM(TextAnchor, UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft,
                    LowerCenter, LowerRight)

// What a line longer than the rectangle does, and lines below it.
enum class HorizontalWrapMode { Wrap, Overflow };
BOOST_DESCRIBE_ENUM(HorizontalWrapMode, Wrap, Overflow)
enum class VerticalWrapMode { Truncate, Overflow };
BOOST_DESCRIBE_ENUM(VerticalWrapMode, Truncate, Overflow)

class Text : public Graphic {
 public:
  Text() = default;
  Text(const Text&) = default;

  std::string text;
  Ref<Font> font;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1.0f;
  bool supportRichText = true;
  // -1 shows every character.
  int maxVisibleCharacters = -1;
  // Lines break at the rectangle's width where the Unicode rules allow;
  // lines below it are dropped, the last one kept ending in an ellipsis.
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  // The largest size from min to max at which the text fits (fontSize is then unused).
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10;
  int resizeTextMaxSize = 40;

  void SetText(std::string value);
  // Characters a reader would see: code points, without markup tags when
  // rich text is on.
  int characterCount() const;
  // How many leading bytes of `text` visibleText keeps (drawing copies them
  // into a buffer it reuses).
  std::size_t visibleByteCount() const;
  // The text cut after maxVisibleCharacters visible characters (tags that
  // open before the cut are kept, so the markup stays readable).
  std::string visibleText() const;

  BOOST_DESCRIBE_CLASS(Text, (Graphic), (text, font, fontSize, fontStyle, alignment, lineSpacing, supportRichText,
                                         maxVisibleCharacters, horizontalOverflow, verticalOverflow,
                                         resizeTextForBestFit, resizeTextMinSize, resizeTextMaxSize),
                       (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"color", &Text::color, &Text::SetColor>, Property<"text", &Text::text, &Text::SetText>,
                      Property<"material", &Text::material, &Text::SetMaterial>>{};
  }

 protected:
  void OnPopulateMesh(MeshBuilder&) override {}
};

}  // namespace engine
