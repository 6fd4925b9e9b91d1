/*
 * Checks the arguments of texture copies and screen captures, then passes them to one process-wide
 * render backend; with no backend set, valid calls draw nothing.
 */
#include "engine/ui/graphics.h"

#include "engine/assets/asset_types.h"
#include "engine/base/errors.h"
#include "engine/ui/camera.h"
#include "lua/lua.h"

namespace engine {
namespace {
// Held as a plain pointer and not owned: whoever sets it must keep it alive, or set null before
// destroying it.
RenderBackend* g_backend = nullptr;
std::uint64_t g_blits = 0;
}  // namespace

void Graphics::Blit(Texture2D* src, RenderTexture* dst, Material* material) {
  if (!src) throw ArgumentError("Graphics.Blit needs a source texture");
  if (src == dst) throw ArgumentError("Graphics.Blit cannot copy a render texture onto itself");
  // A copy counts once its arguments pass the checks, even with no backend to draw it. A null dst
  // is not refused and goes on to the backend.
  ++g_blits;
  if (g_backend) g_backend->Blit(src, dst, material);
}

void Graphics::CaptureScreen(RenderTexture* dst) {
  if (!dst) throw ArgumentError("a screen capture needs a render texture");
  if (g_backend) g_backend->CaptureScreen(*dst);
}

void Graphics::SetBackend(RenderBackend* backend) { g_backend = backend; }
RenderBackend* Graphics::backend() { return g_backend; }
std::uint64_t Graphics::blitCount() { return g_blits; }

}  // namespace engine

OSTREL_SCRIPT_CLASSES(graphics) {
  using namespace engine;
  ostrel::lua::Class<RenderTexture>("engine", "RenderTexture")
      .Base<Texture2D>()
      .Constructor([](int w, int h) { return std::make_shared<RenderTexture>(w, h); })
      .Constructor([](int w, int h, int depth) { return std::make_shared<RenderTexture>(w, h, depth); })
      .Property("depth", &RenderTexture::depth);
  ostrel::lua::Class<Graphics>("engine", "Graphics")
      .Static("Blit", [](Texture2D* src, RenderTexture* dst) { Graphics::Blit(src, dst); })
      .Static("Blit", [](Texture2D* src, RenderTexture* dst, Material* m) { Graphics::Blit(src, dst, m); })
      .Static("CaptureScreen", [](RenderTexture* dst) { Graphics::CaptureScreen(dst); });
}
