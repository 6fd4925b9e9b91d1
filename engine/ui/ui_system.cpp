#include "engine/ui/ui_system.h"

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace engine {

UISystem* UISystem::current() {
  Application* app = Application::current();
  return app ? &app->system<UISystem>() : nullptr;
}

void UISystem::BeginFrame() {
  for (std::size_t i = 0; i < canvases.size(); ++i) canvases[i]->UpdateRootRect();
}

void UISystem::AfterLateUpdate() { RebuildNow(); }

void UISystem::RebuildNow() {
  // Layouts first (parents before children, in enabling order), since they
  // move and resize what graphics are built over.
  for (std::size_t i = 0; i < layouts.size(); ++i) layouts[i]->RebuildIfChanged();
  // By index: a rebuild may mark more graphics dirty.
  for (std::size_t i = 0; i < dirtyGraphics.size(); ++i) {
    if (Graphic* g = dirtyGraphics[i].get(); g && g->isDirty()) g->Rebuild();
  }
  dirtyGraphics.clear();
}

}  // namespace engine
