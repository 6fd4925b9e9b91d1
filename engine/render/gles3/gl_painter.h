#pragma once
// Draws the live canvases with OpenGL ES 3.0 into a framebuffer of its own
// (four samples a pixel); the picture is copied into the window's
// framebuffer by Present and read back for PNG files when asked. Canvases
// are walked by sorting layer and order, then hierarchy order, with masks
// and canvas groups, and drawn as batched triangles: consecutive graphics share a
// draw call while their texture and clip agree. Textures are filtered
// bilinearly with mipmaps; texts are laid out by TextLayout and drawn from
// a glyph atlas. A graphic with a material draws with its shader from the
// library (shader.h) and its values.
#include <memory>
#include <string>

#include "engine/render/draw/painter.h"

namespace engine {

class GlPainter : public Painter {
 public:
  // What the last Paint drew, and why its batches ended.
  struct Stats {
    int drawCalls = 0;
    int textureBreaks = 0;  // the next graphic had another texture
    int clipBreaks = 0;     // a mask or viewport began or ended
    int materialBreaks = 0;  // the next graphic had another material, or its values changed
    int fullBreaks = 0;     // the batch held as many vertices as its indices reach
    int triangles = 0;
    // Of drawCalls, those of world renderers and particles: one a sub-mesh,
    // never batched, so distinctStates leaves them out.
    int worldDrawCalls = 0;
    // The fewest draw calls the break rules allow were the graphics drawn
    // in any order: the distinct texture, material and clip states drawn.
    int distinctStates = 0;
  };

  // Throws IOError when the machine has no OpenGL ES 3 driver.
  GlPainter(int width, int height);
  ~GlPainter() override;
  GlPainter(const GlPainter&) = delete;
  GlPainter& operator=(const GlPainter&) = delete;

  int width() const override;
  int height() const override;
  void Paint() override;
  void WritePng(const std::string& path) const override;
  // Read back from the driver on the first call after a Paint.
  const unsigned char* pixels() const override;
  int stride() const override;
  const Stats& stats() const;
  // Copies the last picture into the current context's default framebuffer
  // (the window's) of the drawable's size, scaled to fit and centred.
  void Present(int drawableWidth, int drawableHeight);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
