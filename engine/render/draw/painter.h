#pragma once
// What draws the live canvases to a picture (the OpenGL ES 3 painter,
// engine/render/gles3/gl_painter.h), and the canvas order it draws in.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Canvas;

class Painter {
 public:
  virtual ~Painter() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Clears the picture and draws every enabled root canvas.
  virtual void Paint() = 0;
  // Throws IOError when the file cannot be written.
  virtual void WritePng(const std::string& path) const = 0;
  // Premultiplied 32-bit ARGB (native order), `stride()` bytes a row, the top row first.
  virtual const unsigned char* pixels() const = 0;
  virtual int stride() const = 0;
};

// The enabled canvases a painter draws, in drawing order: root canvases and
// nested ones that sort on their own; those in the scene (seen through a
// camera) before the overlay ones, then by sorting layer and order, and of
// scene canvases sorting alike the farther from its camera first.
void CanvasesInDrawOrder(std::vector<Canvas*>& out);
// Removes markup tags in place (the buffer is reused).
void StripMarkup(std::string& s);
// The next code point of UTF-8 text; a broken sequence reads as U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i);

}  // namespace engine
