#pragma once
// The UI's part of the frame, one per application: root canvases follow the
// screen at the start of each frame; after late update, dirty layouts are
// rebuilt and then dirty graphics rebuild their meshes.
#include <vector>

#include "engine/core/ref.h"
#include "engine/runtime/application.h"

namespace engine {

class Camera;
class Canvas;
class Graphic;
class LayoutController;

class UISystem : public FrameSystem {
 public:
  // The current application's, or null without one.
  static UISystem* current();

  void BeginFrame() override;
  void AfterLateUpdate() override;

  // Lays out and rebuilds everything that is dirty now.
  void RebuildNow();

  // Registries kept by the components themselves (enabled ones, in enabling
  // order).
  std::vector<Camera*> cameras;
  std::vector<Canvas*> canvases;
  std::vector<LayoutController*> layouts;
  std::vector<Ref<Graphic>> dirtyGraphics;
};

}  // namespace engine
