#pragma once
// The line source both table parsers are built on. A text is cut into lines
// at LF, CR or CRLF (the marks are not part of the line; a mark at the very
// end adds no empty line), a byte-order mark is dropped, and lines are never
// trimmed. Every line goes to HandleLine, then OnReadComplete runs.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel {

// How bytes without a byte-order mark are read; a mark always wins.
enum class TextEncoding { UTF8, UTF16LE, UTF16BE };

class LineHandler;

// A per-line hook. The reader calls only the first handler and ignores the
// returned text; a handler that wants a chain calls its next one itself.
class ILineHandler {
 public:
  virtual ~ILineHandler() = default;
  virtual std::shared_ptr<LineHandler> GetNext() = 0;
  virtual void SetNext(std::shared_ptr<LineHandler> handler) = 0;
  virtual std::string HandleLine(std::string_view str) = 0;
  virtual void OnReadComplete() = 0;
};

class LineHandler : public ILineHandler {
 public:
  std::shared_ptr<LineHandler> GetNext() override { return next_handler_; }
  void SetNext(std::shared_ptr<LineHandler> handler) override { next_handler_ = std::move(handler); }
  // The line unchanged.
  std::string HandleLine(std::string_view str) override { return std::string(str); }
  void OnReadComplete() override {}

 protected:
  std::shared_ptr<LineHandler> next_handler_;
};

class FileLineReader {
 public:
  virtual ~FileLineReader() = default;

  // Reads the whole file, then feeds its lines. Throws engine::IOError when
  // the file cannot be opened or read; errors of the line steps pass through.
  virtual void Load(const std::string& path, TextEncoding encode = TextEncoding::UTF8);
  // The same over a text held in memory.
  virtual void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8);
  // The shared loop: `text` is UTF-8 without a byte-order mark.
  void LoadStream(std::string_view text);

  virtual void HandleLine(std::string_view str);
  virtual void OnReadComplete();
  void SetLineHandler(std::shared_ptr<LineHandler> handler) { line_handler_ = std::move(handler); }

 protected:
  std::shared_ptr<LineHandler> line_handler_;
};

// Bytes as UTF-8 text: a UTF-8 mark is dropped, UTF-16 (by mark or by
// `encode`) is converted. Returns a view into `content` when nothing had to
// be converted, else into `buffer`.
std::string_view DecodeText(std::string_view content, TextEncoding encode, std::string& buffer);

// Calls f(line) for every line of text, as the reader cuts them.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* stop = nl ? nl : end;
    // A lone CR also ends a line; CRLF is one end mark.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', std::size_t(stop - p)));
    if (cr) {
      f(std::string_view(p, std::size_t(cr - p)));
      p = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
      continue;
    }
    f(std::string_view(p, std::size_t(stop - p)));
    p = stop + 1;
  }
}

}  // namespace ostrel
