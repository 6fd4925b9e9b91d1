#pragma once
// Drawing that scripts ask for outside the frame's own: a camera rendered
// into its target texture, copies through a material, a capture of the
// screen as drawn so far. The renderer in use installs itself as the
// backend; without one (a headless run) the calls draw nothing.
#include <cstdint>

namespace engine {

class Camera;
class Material;
class RenderTexture;
class Texture2D;

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  // Draws what the camera sees into its target texture.
  virtual void RenderCamera(Camera& camera) = 0;
  // `src` drawn over all of `dst` (null: the screen) through the material
  // (null: a plain copy), the source as its "_MainTex".
  virtual void Blit(Texture2D* src, RenderTexture* dst, Material* material) = 0;
  // The screen as drawn so far this frame, scaled into `dst`.
  virtual void CaptureScreen(RenderTexture& dst) = 0;
};

class Graphics {
 public:
  static void Blit(Texture2D* src, RenderTexture* dst, Material* material = nullptr);
  static void CaptureScreen(RenderTexture* dst);
  static void SetBackend(RenderBackend* backend);
  static RenderBackend* backend();
  // Copies asked for since the process started (drawn or not).
  static std::uint64_t blitCount();
};

}  // namespace engine
