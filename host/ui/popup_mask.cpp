/*
 * Runs a draggable popup that snaps to a canvas edge, and two ways of dimming everything but a
 * target. The popup's drag handlers move it directly; letting go computes a target in Snap, and
 * Update then carries it there over several frames. UIMask compares its target with the last seen
 * state in Refresh and rebuilds its mesh only on a difference, while its hit test looks at the
 * target afresh. MaskHole lays out four rectangles instead, and needs InitMask before Adjust. The
 * end of the code registers the components by name and exposes UIMask to scripts.
 */
#include "host/ui/popup_mask.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/rect_util.h"
#include "host/core/log_system.h"
#include "host/ui/ui_anim_player.h"
#include "lua/lua.h"

namespace gameplay {

// ---- popup ----

void Popup::Awake() {
  // These references are cached once, so moving the popup under another root later leaves them
  // pointing at the old one. canvasGroup_ must be set before SetAlpha, which skips a missing
  // group.
  engine::Transform* root = transform()->root();
  rootCanvasTransform_ = dynamic_cast<engine::UIRect*>(root);
  rootCanvas_ = root->gameObject()->GetComponent<engine::Canvas>();
  popupTransform_ = dynamic_cast<engine::UIRect*>(transform());
  canvasGroup_ = gameObject()->GetComponent<engine::CanvasGroup>();
  SetAlpha(0.5f);
}

void Popup::Start() { UpdateHalfSize(); }

void Popup::SetAlpha(float a) {
  // Without this flag alpha is left alone everywhere, so Show and Hide then only switch input on
  // and off.
  if (!isChangeCanvasAlpha) return;
  if (auto* g = canvasGroup_.get()) g->alpha = a;
}

void Popup::UpdateHalfSize() {
  engine::UIRect* own = popupTransform_.get();
  if (!own) return;
  // The parent's x scale is applied to both axes. A 100 by 60 popup under a parent scaled by 2
  // gets a halfSize of (100, 60).
  float parentScale = own->parent() ? own->parent()->localScale().x : 1.0f;
  halfSize = own->rect().size() * 0.5f * parentScale;
}

void Popup::Show() {
  if (auto* g = canvasGroup_.get()) {
    g->interactable = true;
    g->blocksRaycasts = true;
  }
  SetAlpha(0.5f);
  // Measures and snaps again, since the canvas may have changed size while the popup was hidden.
  // It does nothing while the object is inactive.
  OnViewportDimensionsChanged();
}

void Popup::Hide() {
  if (auto* g = canvasGroup_.get()) {
    g->interactable = false;
    g->blocksRaycasts = false;
  }
  SetAlpha(0);
}

void Popup::OnViewportDimensionsChanged() {
  if (!gameObject()->activeInHierarchy()) return;
  UpdateHalfSize();
  Snap();
}

// Stops a running glide, otherwise Update would keep pulling the popup away from the pointer.
void Popup::OnBeginDrag(engine::PointerEvent&) { gliding_ = false; }

void Popup::OnDrag(engine::PointerEvent& e) {
  engine::Canvas* canvas = rootCanvas_.get();
  // A missing canvas counts as overlay, so the camera branch below can use the canvas without a
  // null check.
  const engine::RenderMode mode = canvas ? canvas->renderMode : engine::RenderMode::ScreenSpaceOverlay;
  if (mode == engine::RenderMode::ScreenSpaceOverlay) {
    // On an overlay canvas, screen pixels serve directly as world x and y; z is kept. In the
    // camera case the point is first converted into the parent's space, and a failed conversion
    // leaves the popup where it is.
    glm::vec3 p = transform()->position();
    transform()->SetPosition(glm::vec3(e.position, p.z));
  } else if (mode == engine::RenderMode::ScreenSpaceCamera) {
    auto* parent = dynamic_cast<engine::UIRect*>(transform()->parent());
    glm::vec2 local;
    if (parent && engine::RectUtil::ScreenPointToLocalPointInRectangle(*parent, e.position, canvas->worldCamera.get(), local))
      transform()->SetLocalPosition(glm::vec3(local, 0.0f));
  }
  SetAlpha(1);
}

void Popup::OnEndDrag(engine::PointerEvent&) { Snap(); }

void Popup::OnPointerClick(engine::PointerEvent&) { SetAlpha(1); }

// Picks the nearest edge and starts a glide to it. On a 1000 by 600 canvas with halfSize 50, a
// popup at (350, 100) is 150 from the right edge and 200 from the top, so it goes to (450, 100). A
// tie goes to the top or bottom edge.
void Popup::Snap() {
  engine::UIRect* root = rootCanvasTransform_.get();
  if (!root) return;
  const engine::Rect2D r = root->rect();
  // Halves are cut to whole units: a width of 1281 gives 640.
  const float w2 = float(int(r.width) / 2);
  const float h2 = float(int(r.height) / 2);
  const glm::vec3 p = transform()->localPosition();
  const float dx = std::min(p.x + w2, w2 - p.x);
  const float dy = std::min(p.y + h2, h2 - p.y);
  glm::vec3 to(0.0f);
  if (dx < dy) {
    to.x = p.x < 0 ? -(w2 - halfSize.x) : w2 - halfSize.x;
    // Keeps the popup wholly on the canvas along the edge. std::clamp needs its low bound not
    // above the high one, so the popup must be no larger than the canvas.
    to.y = std::clamp(p.y, -(h2 - halfSize.y), h2 - halfSize.y);
  } else {
    to.y = p.y < 0 ? -(h2 - halfSize.y) : h2 - halfSize.y;
    to.x = std::clamp(p.x, -(w2 - halfSize.x), w2 - halfSize.x);
  }
  // Starts from the present position, so snapping again in mid-glide does not jump.
  start_ = p;
  target_ = to;
  factor_ = 0;
  glide_done_ = false;
  gliding_ = true;
}

// A quarter-second glide on real time; one frame after it arrived the
// popup dims again.
void Popup::Update() {
  if (!gliding_) return;
  if (glide_done_) {
    SetAlpha(0.5f);
    gliding_ = false;
    return;
  }
  factor_ += 4.0f * engine::Time::unscaledDeltaTime();
  // Capped so that a long frame cannot overshoot. With frames of 0.1 seconds factor_ runs 0.4,
  // 0.8, 1.2, and the last is used as 1.
  const float f = std::min(1.0f, factor_);
  transform()->SetLocalPosition(start_ + (target_ - start_) * f);
  if (factor_ >= 1.0f) glide_done_ = true;
}

// ---- mask ----

bool UIMask::TargetUsable() const {
  engine::UIRect* target = targetRectTransform.get();
  if (!target || !target->gameObject()->activeInHierarchy()) return false;
  if (uiCamera) return true;
  // Without a UI camera only a screen-overlay canvas can place the hole.
  engine::Canvas* c = canvas();
  engine::Canvas* root = c ? c->rootCanvas() : nullptr;
  // A mask with no canvas at all also passes.
  return !root || root->renderMode == engine::RenderMode::ScreenSpaceOverlay;
}

// The target's scale up to, not including, the object with the canvas
// scaler (or the first that is no rectangle).
glm::vec2 UIMask::TargetWorldScale() const {
  // Starts with the target's own scale and multiplies in each parent's: 2 under a parent of 0.5
  // gives 1.
  glm::vec2 s(1.0f);
  for (engine::Transform* t = targetRectTransform.get(); t; t = t->parent()) {
    if (!dynamic_cast<engine::UIRect*>(t) || t->gameObject()->GetComponent<engine::CanvasScaler>()) break;
    s *= glm::vec2(t->localScale());
  }
  return s;
}

void UIMask::Refresh() {
  if (!TargetUsable()) {
    // Rebuilds once when the target is lost, to clear the mesh; later calls return without work.
    if (is_valid_) {
      is_valid_ = false;
      Rebuild();
    }
    return;
  }
  bool rebuild = false;
  if (!is_valid_) {
    is_valid_ = true;
    rebuild = true;
  }
  engine::UIRect* target = targetRectTransform.get();
  const glm::vec3 pos = target->position();
  const glm::vec2 size = target->rect().size();
  const glm::vec2 pivot = target->pivot();
  const glm::vec2 scale = TargetWorldScale();
  // Exact float comparison works here because the stored values come from the same expressions.
  const bool changed = !has_target_state_ || pos != target_position_ || size * scale != target_size_ ||
                       pivot != target_pivot_ || scale != target_scale_;
  if (changed) {
    has_target_state_ = true;
    target_position_ = pos;
    target_scale_ = scale;
    // Two cameras may be involved: the one drawing the target takes it to screen space, then the
    // mask's own brings that point into the mask's local space.
    engine::Camera* project = orignCamera ? orignCamera.get() : uiCamera.get();
    const glm::vec2 screen = engine::RectUtil::WorldToScreenPoint(project, pos);
    glm::vec2 local(0.0f);
    if (engine::UIRect* own = rectTransform())
      engine::RectUtil::ScreenPointToLocalPointInRectangle(*own, screen, uiCamera.get(), local);
    // Holds the target's pivot point, not its middle; OnPopulateMesh uses target_pivot_ to find
    // the corners.
    target_center_ = local;
    target_size_ = size * scale;
    target_pivot_ = pivot;
    rebuild = true;
  }
  // At once, so the hole is right in the frame the target came back.
  if (rebuild) Rebuild();
}

void UIMask::OnPopulateMesh(engine::MeshBuilder& mesh) {
  mesh.Clear();
  if (!is_valid_) return;
  engine::UIRect* own = rectTransform();
  if (!own) return;
  const engine::Rect2D r = own->rect();
  const glm::vec2 p = own->pivot();
  // Corners are relative to the mask's pivot: 800 by 600 with a centred pivot spans (-400, -300)
  // to (400, 300). A 200 by 100 hole centred at (100, 50) then spans (0, 0) to (200, 100).
  const glm::vec2 omin(-p.x * r.width, -p.y * r.height);
  const glm::vec2 omax((1 - p.x) * r.width, (1 - p.y) * r.height);
  const glm::vec2 imin = target_center_ - target_pivot_ * target_size_;
  const glm::vec2 imax = target_center_ + (glm::vec2(1.0f) - target_pivot_) * target_size_;
  const glm::u8vec4 c = engine::ToColor32(color);
  auto quad = [&](glm::vec2 a, glm::vec2 b) {
    // Taken before adding vertices, so the triangle indices refer to this quad and not to earlier
    // ones.
    const int base = mesh.vertexCount();
    mesh.AddVert({a.x, a.y, 0}, c, {0, 0});
    mesh.AddVert({a.x, b.y, 0}, c, {0, 1});
    mesh.AddVert({b.x, b.y, 0}, c, {1, 1});
    mesh.AddVert({b.x, a.y, 0}, c, {1, 0});
    mesh.AddTriangle(base, base + 1, base + 2);
    mesh.AddTriangle(base + 2, base + 3, base);
  };
  // The four pieces do not overlap while the hole lies inside the mask, so a translucent colour is
  // not blended twice.
  quad({omin.x, omin.y}, {imin.x, omax.y});  // left, full height
  quad({imin.x, imax.y}, {imax.x, omax.y});  // top
  quad({imax.x, omin.y}, {omax.x, omax.y});  // right, full height
  quad({imin.x, omin.y}, {imax.x, imin.y});  // bottom
}

bool UIMask::IsRaycastLocationValid(glm::vec2 screen, engine::Camera* eventCamera) {
  // With no usable target the mask takes no hits and the handler is not called.
  if (!TargetUsable()) return false;
  engine::Camera* judge = orignCamera ? orignCamera.get() : eventCamera;
  const bool inside = engine::RectUtil::RectangleContainsScreenPoint(*targetRectTransform, screen, judge);
  if (clickEventFun) {
    // Handlers can come from scripts; a throw is logged here so that the hit test still returns
    // its answer.
    try {
      clickEventFun(inside);
    } catch (...) {
      ostrel::LogSystem::Error("mask click handler failed: " + ostrel::DescribeError(std::current_exception()));
    }
  }
  // True means the mask takes the hit, so points in the hole fall through to what is beneath.
  return !inside;
}

}  // namespace gameplay

namespace ostrel {

// ---- mask hole ----

void MaskHole::InitMask() {
  engine::UIRect* frame = outFrame.get();
  struct Place {
    engine::UIRect* r;
    glm::vec2 amin, amax, pivot;
  };
  // Left and right are pinned to the middle of a side, so sizeDelta is their full size. Up and
  // down stretch across the frame, so Adjust sets their height through offsets.
  const Place places[] = {
      {maskLeft.get(), {0, 0.5f}, {0, 0.5f}, {0, 0.5f}},
      {maskRight.get(), {1, 0.5f}, {1, 0.5f}, {1, 0.5f}},
      {maskUp.get(), {0, 1}, {1, 1}, {0.5f, 1}},
      {maskDown.get(), {0, 0}, {1, 0}, {0.5f, 0}},
  };
  for (const Place& p : places) {
    if (!p.r) continue;
    if (frame) p.r->SetParent(frame, false);
    p.r->SetAnchorMin(p.amin);
    p.r->SetAnchorMax(p.amax);
    p.r->SetPivot(p.pivot);
    p.r->SetAnchoredPosition(glm::vec2(0.0f));
  }
  if (auto* h = hole.get()) {
    // Measures the hole's anchoredPosition from its parent's centre, which the sums in Adjust
    // count on.
    h->SetAnchorMin({0.5f, 0.5f});
    h->SetAnchorMax({0.5f, 0.5f});
  }
}

// Expects a centred hole pivot. In an 800 by 600 frame, a 200 by 100 hole at (100, 50) gives
// widths of 400 left and 200 right, and heights of 200 up and 300 down. Left and right are only as
// tall as the hole, since up and down already cover the full width.
void MaskHole::Adjust() {
  engine::UIRect* frame = outFrame.get();
  engine::UIRect* h = hole.get();
  if (!frame || !h) return;
  const float W = frame->rect().width, H = frame->rect().height;
  const glm::vec2 hp = h->anchoredPosition();
  const float hw = h->rect().width, hh = h->rect().height;
  if (auto* l = maskLeft.get()) {
    l->SetSizeDelta({W / 2 + hp.x - hw / 2, hh});
    l->SetAnchoredPosition({0, hp.y});
  }
  if (auto* r = maskRight.get()) {
    r->SetSizeDelta({W / 2 - hp.x - hw / 2, hh});
    r->SetAnchoredPosition({0, hp.y});
  }
  if (auto* u = maskUp.get()) {
    u->SetOffsetMin({u->offsetMin().x, -(H / 2 - hp.y - hh / 2)});
    u->SetOffsetMax({u->offsetMax().x, 0});
  }
  if (auto* d = maskDown.get()) {
    d->SetOffsetMin({d->offsetMin().x, 0});
    d->SetOffsetMax({d->offsetMax().x, H / 2 + hp.y - hh / 2});
  }
}

void MaskHole::PrintInfo() const {
  engine::UIRect* r = maskRight.get();
  if (!r) return;
  LogSystem::Info("maskRight anchoredPosition=({0}, {1}) offsetMin=({2}, {3}) offsetMax=({4}, {5}) sizeDelta=({6}, {7}) "
                  "rect=({8}, {9})",
                  r->anchoredPosition().x, r->anchoredPosition().y, r->offsetMin().x, r->offsetMin().y,
                  r->offsetMax().x, r->offsetMax().y, r->sizeDelta().x, r->sizeDelta().y, r->rect().width,
                  r->rect().height);
}

void RegisterUITypes() {
  // The strings are the lookup keys, so renaming one breaks data that refers to it.
  engine::ComponentRegistry::Register<UIAnimPlayer>("UIAnimPlayer");
  engine::ComponentRegistry::Register<gameplay::Popup>("Popup");
  engine::ComponentRegistry::Register<gameplay::UIMask>("UIMask");
  engine::ComponentRegistry::Register<MaskHole>("MaskHole");
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(popup_mask) {
  using gameplay::UIMask;
  // Setting target only stores it; the hole follows at the next Refresh, which a script may call
  // itself instead of waiting for LateUpdate.
  ostrel::lua::Class<UIMask>("gameplay", "UIMask")
      .Base<engine::Graphic>()
      .Property("isValid", &UIMask::isValid)
      .Property("target", [](UIMask& m) { return m.targetRectTransform.get(); },
                [](UIMask& m, engine::UIRect* r) { m.targetRectTransform = r; })
      .Method("SetClickEventFun", [](UIMask& m, std::function<void(bool)> fn) { m.clickEventFun = std::move(fn); })
      .Method("Refresh", &UIMask::Refresh);
}
