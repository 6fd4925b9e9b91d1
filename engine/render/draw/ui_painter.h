#pragma once
// Draws the live canvases to pixels: root canvases in sorting order, each
// one's graphics in hierarchy order, clipped by rectangle masks and faded by
// canvas groups. Screen-space canvases map canvas units to screen pixels
// (origin at the lower left, as the UI layer measures).
#include <memory>
#include <string>

#include "engine/render/draw/painter.h"

namespace engine {

class UIPainter : public Painter {
 public:
  // An off-screen surface of the given size; the default font is loaded once.
  UIPainter(int width, int height);
  ~UIPainter();
  UIPainter(const UIPainter&) = delete;
  UIPainter& operator=(const UIPainter&) = delete;

  int width() const override;
  int height() const override;
  // Clears the surface and draws every enabled root canvas.
  void Paint() override;
  // Throws IOError when the file cannot be written.
  void WritePng(const std::string& path) const override;
  // Premultiplied 32-bit ARGB, `stride()` bytes a row.
  const unsigned char* pixels() const override;
  int stride() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
