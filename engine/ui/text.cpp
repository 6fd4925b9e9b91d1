/*
 * Edits a label's text, counts the characters a reader would see and cuts the text after a set
 * number of them. One walk over the UTF-8 bytes serves both the count and the cut, so the two
 * agree on what a character is. Scripts reach the same methods through the binding at the end.
 */
#include "engine/ui/text.h"
#include "lua/lua.h"

namespace engine {

namespace {

// Calls visible(byteIndex) for each visible code point; stops when it
// returns false. Returns the byte index where the walk stopped.
template <class F>
std::size_t WalkVisible(const std::string& s, bool rich, F&& visible) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (rich && s[i] == '<') {
      // A '<' with no '>' after it is plain text and counts as visible.
      std::size_t close = s.find('>', i);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    if (!visible(i)) return i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the code point's length. A stray continuation byte counts as one
    // character, so the walk moves forward on malformed input too.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
  }
  return s.size();
}

}  // namespace

void Text::SetText(std::string value) {
  if (value == text) return;
  text = std::move(value);
  SetVerticesDirty();
}

int Text::characterCount() const {
  int n = 0;
  WalkVisible(text, supportRichText, [&](std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::size_t Text::visibleByteCount() const {
  if (maxVisibleCharacters < 0) return text.size();
  int n = 0;
  // With a limit of 2, "abc" passes a and b while n is 0 and 1, then stops at c and keeps 2 bytes.
  // Tags just before c are stepped over first, so they stay in the kept part.
  return WalkVisible(text, supportRichText, [&](std::size_t) { return n++ < maxVisibleCharacters; });
}

std::string Text::visibleText() const { return text.substr(0, visibleByteCount()); }

}  // namespace engine

OSTREL_SCRIPT_CLASSES(text) {
  using engine::Text;
  ostrel::lua::Class<Text>("engine", "Text")
      .Base<engine::Graphic>()
      .Property("material", [](Text& g) { return g.GetMaterial(); }, &Text::SetMaterial)
      .Property("text", [](const Text& t) { return t.text; }, &Text::SetText)
      .Property("font", [](const Text& t) { return t.font; },
                [](Text& t, engine::Ref<engine::Font> f) {
                  // The field is assigned directly, so the mesh has to be marked here.
                  t.font = f;
                  t.SetVerticesDirty();
                })
      .Property("fontSize", [](const Text& t) { return t.fontSize; },
                [](Text& t, int size) {
                  t.fontSize = size;
                  t.SetVerticesDirty();
                })
      .Property("alignment", [](const Text& t) { return t.alignment; },
                [](Text& t, engine::TextAnchor a) {
                  t.alignment = a;
                  t.SetVerticesDirty();
                })
      .Enum<engine::TextAnchor>("Anchor")
      .Property("characterCount", &Text::characterCount)
      .Property("visibleText", &Text::visibleText);
}
