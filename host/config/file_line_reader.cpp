/*
 * Turns raw table bytes into UTF-8 text and feeds it line by line to overridable hooks. Load reads
 * a whole file and passes it to LoadString, which decodes it and hands the result to LoadStream;
 * that loop calls HandleLine per line and OnReadComplete at the end. Both hooks forward to the
 * line handler if one is set. Load and LoadString free their text on return, so code that keeps a
 * line must copy it.
 */
#include "host/config/file_line_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/base/errors.h"

namespace ostrel {

namespace {

// The range of c picks one to four bytes: U+20AC is below 0x10000 and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate or an odd last byte becomes U+FFFD.
void Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  out.clear();
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    // Goes through uint8_t because char may be signed, and a negative byte would spoil the shift
    // and the OR.
    auto b0 = std::uint8_t(bytes[i]), b1 = std::uint8_t(bytes[i + 1]);
    return bigEndian ? char32_t((b0 << 8) | b1) : char32_t((b1 << 8) | b0);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips the
        // low half, which is already used.
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? char32_t(0xFFFD) : c);
  }
  // With an odd byte count the loop stops with i on the last byte.
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
}

}  // namespace

std::string_view DecodeText(std::string_view content, TextEncoding encode, std::string& buffer) {
  if (content.starts_with("\xEF\xBB\xBF")) return content.substr(3);
  if (content.starts_with("\xFF\xFE")) {
    Utf16ToUtf8(content.substr(2), false, buffer);
    return buffer;
  }
  if (content.starts_with("\xFE\xFF")) {
    Utf16ToUtf8(content.substr(2), true, buffer);
    return buffer;
  }
  if (encode == TextEncoding::UTF8) return content;
  Utf16ToUtf8(content, encode == TextEncoding::UTF16BE, buffer);
  return buffer;
}

void FileLineReader::Load(const std::string& path, TextEncoding encode) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw engine::IOError("could not open table file '" + path + "': " + std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw engine::IOError("could not read table file '" + path + "'");
    bytes = std::move(ss).str();
  }  // closed before any line is handled, so a failing line leaves no file open
  LoadString(bytes, encode);
}

void FileLineReader::LoadString(std::string_view content, TextEncoding encode) {
  std::string buffer;
  LoadStream(DecodeText(content, encode, buffer));
}

void FileLineReader::LoadStream(std::string_view text) {
  ForEachLine(text, [this](std::string_view line) { HandleLine(line); });
  // Not reached when a line throws, so it marks a complete read.
  OnReadComplete();
}

void FileLineReader::HandleLine(std::string_view str) {
  if (line_handler_) line_handler_->HandleLine(str);
}

void FileLineReader::OnReadComplete() {
  if (line_handler_) line_handler_->OnReadComplete();
}

}  // namespace ostrel
