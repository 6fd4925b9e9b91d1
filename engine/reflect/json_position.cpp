/*
 * Turns a reader's error message into one that starts with a line and column. WithJsonPosition
 * strips the source prefix and hands the rest to JsonMessageAt, which either takes a byte offset
 * straight from the message or splits the quoted path and walks the text to that value with a
 * Scanner. PositionOf then converts the byte offset into a line and column. A step that cannot be
 * followed gives an empty string, and WithJsonPosition answers that with the error unchanged.
 */
#include "engine/reflect/json_position.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace engine {

namespace {

struct Part {
  std::string key;
  // Stays -1 for a key part, and JsonMessageAt chooses between Element and Member by this sign.
  long index = -1;  // an array element when >= 0
};

// "a.b[2].c" into its parts; nothing when it is not such a path.
std::optional<std::vector<Part>> ParsePath(std::string_view path) {
  // "a.b[2].c" gives a, b, index 2, c. An empty path gives an empty list, which still counts as
  // parsed.
  std::vector<Part> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '[') {
      const std::size_t close = path.find(']', i);
      // An unclosed bracket or an empty "[]" makes the whole path unusable.
      if (close == std::string_view::npos || close == i + 1) return std::nullopt;
      Part p;
      p.index = 0;
      for (std::size_t k = i + 1; k < close; ++k) {
        if (path[k] < '0' || path[k] > '9') return std::nullopt;
        // Decimal digits are gathered from the left: "12" goes 0, 1, 12.
        p.index = p.index * 10 + (path[k] - '0');
      }
      parts.push_back(std::move(p));
      i = close + 1;
      if (i < path.size() && path[i] == '.') ++i;
    } else {
      std::size_t end = path.find_first_of(".[", i);
      if (end == std::string_view::npos) end = path.size();
      // An empty name, as in ".a" or "a..b", is refused.
      if (end == i) return std::nullopt;
      parts.push_back(Part{std::string(path.substr(i, end - i)), -1});
      i = end;
      if (i < path.size() && path[i] == '.') ++i;
    }
  }
  return parts;
}

// A forgiving scanner over text the JSON parser has accepted already.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}
  // Public because JsonMessageAt sets the start and reads the result here. After a failed step it
  // may rest anywhere, so the walk has to be given up then.
  std::size_t pos = 0;

  void SkipSpace() {
    while (pos < t_.size() && (t_[pos] == ' ' || t_[pos] == '\t' || t_[pos] == '\n' || t_[pos] == '\r')) ++pos;
  }
  // Leading white space is consumed even when the character does not match.
  bool Eat(char c) {
    SkipSpace();
    if (pos < t_.size() && t_[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  char Peek() {
    SkipSpace();
    return pos < t_.size() ? t_[pos] : '\0';
  }
  // A string at pos, its escapes decoded as far as keys need.
  std::optional<std::string> String() {
    if (Peek() != '"') return std::nullopt;
    ++pos;
    std::string out;
    while (pos < t_.size() && t_[pos] != '"') {
      if (t_[pos] == '\\' && pos + 1 < t_.size()) {
        const char e = t_[pos + 1];
        pos += 2;
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          // The jump over the four hex digits may pass the end of the text; the check after the
          // loop uses >= and so catches that too.
          case 'u': out += '?'; pos += 4; break;  // never part of a key the readers name
          default: out += e;
        }
      } else {
        out += t_[pos++];
      }
    }
    if (pos >= t_.size()) return std::nullopt;
    ++pos;
    return out;
  }
  // Leaves pos just after the value. Brackets of both kinds share one depth counter, which is
  // enough because the parser has already checked that they pair up.
  bool SkipValue() {
    const char c = Peek();
    if (c == '"') return String().has_value();
    if (c == '{' || c == '[') {
      int depth = 0;
      while (pos < t_.size()) {
        const char d = t_[pos];
        // Strings are skipped whole so that brackets inside them do not count: in {"a":"}"} only
        // the last brace brings the depth back to 0.
        if (d == '"') {
          if (!String()) return false;
          continue;
        }
        ++pos;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) return true;
      }
      return false;
    }
    const std::size_t start = pos;
    while (pos < t_.size() && t_[pos] != ',' && t_[pos] != '}' && t_[pos] != ']' && t_[pos] != ' ' &&
           t_[pos] != '\n' && t_[pos] != '\r' && t_[pos] != '\t')
      ++pos;
    // No progress means there was no value here, for instance at a closing bracket or the end of
    // the text.
    return pos > start;
  }
  // Moves to the value of `key` in the object at pos; with `atKey`, stops at
  // the key itself.
  bool Member(const std::string& key, bool atKey) {
    // Walks the members in order and stops at the first match; values of other keys are skipped
    // whole, so a nested key of the same name is not mistaken for this one.
    if (!Eat('{')) return false;
    if (Peek() == '}') return false;
    while (true) {
      SkipSpace();
      // Taken after the white space, so the reported column is that of the key's opening quote.
      const std::size_t keyAt = pos;
      auto k = String();
      if (!k || !Eat(':')) return false;
      if (*k == key) {
        if (atKey) pos = keyAt;
        else SkipSpace();
        return true;
      }
      if (!SkipValue()) return false;
      if (!Eat(',')) return false;
    }
  }
  bool Element(long index) {
    if (!Eat('[')) return false;
    // Index 2 skips two values and their commas. A shorter array fails at the missing comma, and
    // index 0 of an empty array fails at the final check for the closing bracket.
    for (long i = 0; i < index; ++i) {
      if (!SkipValue() || !Eat(',')) return false;
    }
    SkipSpace();
    return pos < t_.size() && t_[pos] != ']';
  }

 private:
  std::string_view t_;
};

std::string At(std::string_view text, std::size_t offset, std::string_view problem) {
  const TextPosition p = PositionOf(text, offset);
  return std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + std::string(problem);
}

}  // namespace

TextPosition PositionOf(std::string_view text, std::size_t offset) {
  TextPosition p;
  if (offset > text.size()) offset = text.size();
  const std::size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte-order mark takes no column
  for (std::size_t i = start; i < offset; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++p.column;  // UTF-8 continuation bytes belong to the character before
    }
  }
  return p;
}

std::string JsonMessageAt(std::string_view text, std::string_view message) {
  constexpr std::string_view kOffset = "invalid JSON at offset ";
  if (message.starts_with(kOffset)) {
    const std::size_t colon = message.find(": ", kOffset.size());
    if (colon == std::string_view::npos) return {};
    // The digits are copied into a string because strtoul needs a terminating null, which a view
    // does not promise.
    const std::size_t offset = std::strtoul(std::string(message.substr(kOffset.size(), colon - kOffset.size())).c_str(),
                                            nullptr, 10);
    return At(text, offset, "invalid JSON: " + std::string(message.substr(colon + 2)));
  }
  constexpr std::string_view kField = "field '";
  std::vector<Part> parts;
  // Without a field prefix the parts stay empty, and the position is the first non-blank character
  // of the document.
  std::string_view problem = message;
  if (message.starts_with(kField)) {
    const std::size_t end = message.find("': ", kField.size());
    if (end == std::string_view::npos) return {};
    auto parsed = ParsePath(message.substr(kField.size(), end - kField.size()));
    if (!parsed) return {};
    parts = std::move(*parsed);
    problem = message.substr(end + 3);
  }
  // An unknown key points at the key, inside the object the path names.
  std::optional<std::string> unknownKey;
  constexpr std::string_view kUnknown = "unknown key \"";
  if (problem.starts_with(kUnknown)) {
    const std::size_t close = problem.find('"', kUnknown.size());
    if (close != std::string_view::npos) unknownKey = std::string(problem.substr(kUnknown.size(), close - kUnknown.size()));
  }
  Scanner s(text);
  // SkipSpace does not treat the byte-order mark as white space, so the first Eat would fail on
  // it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") s.pos = 3;
  // Each step leaves pos at the value it found, which is where the next part starts.
  for (const Part& p : parts) {
    const bool ok = p.index >= 0 ? s.Element(p.index) : s.Member(p.key, false);
    if (!ok) return {};
  }
  // The path has led to the enclosing object, so the key is looked up there as one more member.
  if (unknownKey && !s.Member(*unknownKey, true)) return {};
  s.SkipSpace();
  // A value of the wrong kind also names its field: the place alone does
  // not say which of the game's fields it is.
  if (!parts.empty() && (problem.starts_with("expected ") || problem.starts_with("number ")))
    return At(text, s.pos, std::string(problem) + " (field '" +
                               std::string(message.substr(kField.size(), message.find("': ") - kField.size())) + "')");
  return At(text, s.pos, problem);
}

std::string WithJsonPosition(std::string_view source, std::string_view text, std::string_view error) {
  // rfind with position 0 tests only the start, so this asks whether ": " follows the source
  // directly. For source "a.json", "a.json: field 'x': expected number" can become "a.json:3:8:
  // expected number (field 'x')".
  if (source.empty() || !error.starts_with(source) || error.substr(source.size()).rfind(": ", 0) != 0)
    return std::string(error);
  const std::string at = JsonMessageAt(text, error.substr(source.size() + 2));
  if (at.empty()) return std::string(error);
  return std::string(source) + ":" + at;
}

}  // namespace engine
