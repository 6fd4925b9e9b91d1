/*
 * Lays out root canvases on the screen or in front of a camera, and resolves what nested canvases
 * and groups inherit from the objects above them. UpdateRootRect() first takes the scale factor
 * from an enabled scaler on the same object, then derives the rectangle's size, position and local
 * scale from it. Sorting, event camera and group queries are not cached: each walks up the
 * hierarchy when called.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "lua/lua.h"

namespace engine {

namespace {

// Starts at the parent object, so a canvas does not find itself.
Canvas* ParentCanvas(const Canvas& c) {
  GameObject* p = c.gameObject() ? c.gameObject()->parentObject() : nullptr;
  return p ? p->GetComponentInParent<Canvas>() : nullptr;
}

// Calls f for the enabled groups from go upwards, nearest object first. A group with
// ignoreParentGroups still counts itself, and so do the others on its object; the walk ends only
// after that object. A null go calls nothing.
template <class F>
void ForEachGroupUp(const GameObject* go, F&& f) {
  for (; go; go = go->parentObject()) {
    bool stop = false;
    for (int i = 0, n = go->componentCount(); i < n; ++i) {
      auto* g = dynamic_cast<CanvasGroup*>(go->GetComponentAt(i));
      if (!g || !g->enabled()) continue;
      f(*g);
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) return;
  }
}

}  // namespace

bool Canvas::isRootCanvas() const { return ParentCanvas(*this) == nullptr; }

Canvas* Canvas::rootCanvas() const {
  const Canvas* c = this;
  while (Canvas* p = ParentCanvas(*c)) c = p;
  return const_cast<Canvas*>(c);
}

// Without an override the nearest overriding ancestor decides, else the root. With root 0, a
// middle canvas overriding with 5 and a plain leaf set to 9, the leaf sorts at 5.
int Canvas::effectiveSortingOrder() const {
  if (overrideSorting) return sortingOrder;
  Canvas* p = ParentCanvas(*this);
  return p ? p->effectiveSortingOrder() : sortingOrder;
}

int Canvas::effectiveSortingLayerID() const {
  if (overrideSorting) return sortingLayerID;
  Canvas* p = ParentCanvas(*this);
  return p ? p->effectiveSortingLayerID() : sortingLayerID;
}

Camera* Canvas::eventCamera() const {
  // The root's mode and camera decide; those set on a nested canvas are ignored.
  const Canvas* root = rootCanvas();
  switch (root->renderMode) {
    case RenderMode::ScreenSpaceOverlay:
      return nullptr;
    case RenderMode::ScreenSpaceCamera:
      return root->worldCamera.get();
    case RenderMode::WorldSpace:
      return root->worldCamera ? root->worldCamera.get() : Camera::main();
  }
  return nullptr;
}

void Canvas::Awake() {
  // A canvas is a rectangle.
  if (!dynamic_cast<UIRect*>(transform())) gameObject()->AddComponent<UIRect>();
}

void Canvas::OnEnable() {
  if (UISystem* ui = UISystem::current()) ui->canvases.push_back(this);
  UpdateRootRect();
}

void Canvas::OnDisable() {
  if (UISystem* ui = UISystem::current()) std::erase(ui->canvases, this);
}

void Canvas::UpdateRootRect() {
  auto* rt = dynamic_cast<UIRect*>(transform());
  if (!rt || renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
  Camera* cam = renderMode == RenderMode::ScreenSpaceCamera ? worldCamera.get() : nullptr;
  // A canvas of a camera that draws into a texture is laid out on the texture.
  const Texture2D* target = cam ? cam->targetTexture.get() : nullptr;
  const glm::vec2 screen(static_cast<float>(target ? target->width() : Screen::width()),
                         static_cast<float>(target ? target->height() : Screen::height()));
  if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->enabled())
    scaleFactor = scaler->ComputeScaleFactor(screen, Screen::dpi());
  // A factor of 0 or less lays out as 1, though the field keeps its value. At factor 2 a 1920x1080
  // screen gives a 960x540 canvas, which the local scale of 2 below stretches back over the
  // screen.
  const float scale = scaleFactor > 0 ? scaleFactor : 1.0f;
  const glm::vec2 size = screen / scale;
  if (rt->anchorMin() != glm::vec2(0.0f)) rt->SetAnchorMin(glm::vec2(0.0f));
  if (rt->anchorMax() != glm::vec2(0.0f)) rt->SetAnchorMax(glm::vec2(0.0f));
  if (rt->pivot() != glm::vec2(0.5f)) rt->SetPivot(glm::vec2(0.5f));
  if (rt->sizeDelta() != size) rt->SetSizeDelta(size);
  // Also taken in ScreenSpaceCamera mode when no camera is set, so such a canvas is laid out like
  // an overlay.
  if (!cam) {
    rt->SetRotation(glm::quat(1, 0, 0, 0));
    rt->SetPosition(glm::vec3(screen * 0.5f, 0.0f));
    glm::vec3 s(scale, scale, scale);
    // Cancels the parent's scale, so that the canvas ends up with the wanted scale in the world.
    if (rt->parent()) s /= rt->parent()->lossyScale();
    rt->SetLocalScale(s);
  } else {
    Transform* ct = cam->transform();
    rt->SetRotation(ct->rotation());
    rt->SetPosition(ct->position() + ct->forward() * planeDistance);
    // World height of the view at the plane, over the canvas height.
    float world_h = cam->orthographic ? 2.0f * cam->orthographicSize
                                      : 2.0f * planeDistance * std::tan(glm::radians(cam->fieldOfView) * 0.5f);
    // World units per canvas unit: an orthographicSize of 5 and a canvas 600 high give 10 / 600,
    // about 0.0167, with a full-height viewport.
    float k = world_h / (size.y > 0 ? size.y : 1.0f) * cam->rect.height;  // the viewport's share
    glm::vec3 s(k, k, k);
    if (rt->parent()) s /= rt->parent()->lossyScale();
    rt->SetLocalScale(s);
  }
  rt->Sync();
}

float CanvasScaler::ComputeScaleFactor(glm::vec2 screen, float dpi) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize:
      return scaleFactor;
    case ScaleMode::ConstantPhysicalSize:
      return dpi > 0 && defaultSpriteDPI > 0 ? dpi / defaultSpriteDPI : scaleFactor;
    case ScaleMode::ScaleWithScreenSize: {
      if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return scaleFactor;
      const glm::vec2 k = screen / referenceResolution;
      switch (screenMatchMode) {
        case ScreenMatchMode::MatchWidthOrHeight: {
          float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
          // Blends the ratios as logarithms, so that doubling one axis and halving the other
          // cancel out: k = (2, 0.5) with m = 0.5 gives 1, where a plain average would give 1.25.
          return std::pow(2.0f, std::log2(k.x) + (std::log2(k.y) - std::log2(k.x)) * m);
        }
        case ScreenMatchMode::Expand:
          // The smaller ratio keeps the canvas at least as large as the reference on both axes;
          // Shrink takes the larger, so it is at most that large. A 1600x600 screen against
          // 800x600 gives factor 1 here and 2 for Shrink.
          return std::min(k.x, k.y);
        case ScreenMatchMode::Shrink:
          return std::max(k.x, k.y);
      }
    }
  }
  return scaleFactor;
}

bool CanvasGroup::AllowsInteraction(const GameObject* go) {
  bool v = true;
  ForEachGroupUp(go, [&](const CanvasGroup& g) { v = v && g.interactable; });
  return v;
}

bool CanvasGroup::BlocksRaycasts(const GameObject* go) {
  bool v = true;
  ForEachGroupUp(go, [&](const CanvasGroup& g) { v = v && g.blocksRaycasts; });
  return v;
}

float CanvasGroup::Alpha(const GameObject* go) {
  float a = 1.0f;
  // Alphas multiply: two nested groups at 0.5 give 0.25.
  ForEachGroupUp(go, [&](const CanvasGroup& g) { a *= g.alpha; });
  return a;
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(canvas) {
  using namespace engine;
  ostrel::lua::Class<Canvas>("engine", "Canvas")
      .Base<Component>()
      .Property("isRootCanvas", &Canvas::isRootCanvas)
      .Property("rootCanvas", &Canvas::rootCanvas)
      .Method("UpdateRootRect", &Canvas::UpdateRootRect)
      .Enum<RenderMode>("RenderMode");
  ostrel::lua::Class<CanvasScaler>("engine", "CanvasScaler").Base<Component>();
  ostrel::lua::Class<CanvasGroup>("engine", "CanvasGroup").Base<Component>();
}
