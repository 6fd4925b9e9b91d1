/*
 * Places a rectangle under its parent from anchors, pivot, size delta and anchored position. The
 * position is held twice, as the Transform's local position and as the anchored position, and
 * `synced_local_` remembers the local value last written, so a difference shows that the Transform
 * was moved. Sync settles the two in either direction, while Apply only writes the local position
 * from the anchored one. Setters that alter the shape sync the subtree, make the change, apply it
 * again and mark the graphics.
 */
#include "engine/ui/ui_rect.h"

#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "lua/lua.h"

namespace engine {

// Null when there is no parent or the parent is a plain Transform; the parent size then counts as
// zero.
UIRect* UIRect::parentRect() const { return dynamic_cast<UIRect*>(parent()); }

glm::vec2 UIRect::parentSize() const {
  UIRect* p = parentRect();
  return p ? p->size() : glm::vec2(0.0f);
}

// A parent 200 wide with anchors 0 and 1 and a size delta of -20 gives 180. With equal anchors the
// size is the delta alone. Nothing is cached: each call walks up the parents.
glm::vec2 UIRect::size() const { return parentSize() * (anchor_max_ - anchor_min_) + size_delta_; }

Rect2D UIRect::rect() const {
  glm::vec2 s = size();
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// The point the anchored position is measured from, in the parent's local space. For a parent 200
// wide with pivot 0.5, anchors 0.5 and 1 lie at 0 and 100, so a pivot of 0.5 gives 50.
glm::vec2 UIRect::ReferenceUnder(glm::vec2 sp, glm::vec2 pp) const {
  const glm::vec2 parentMin = -pp * sp;
  const glm::vec2 lo = parentMin + sp * anchor_min_;
  const glm::vec2 hi = parentMin + sp * anchor_max_;
  return lo + (hi - lo) * pivot_;
}

glm::vec2 UIRect::anchorReference() const {
  UIRect* p = parentRect();
  if (!p) return glm::vec2(0.0f);
  return ReferenceUnder(p->size(), p->pivot_);
}

void UIRect::Sync() {
  UIRect* p = parentRect();
  if (p)
    SyncUnder(p->size(), p->pivot_);
  else
    SyncUnder(glm::vec2(0.0f), glm::vec2(0.0f));
}

glm::vec2 UIRect::SyncUnder(glm::vec2 parentSize, glm::vec2 parentPivot) {
  const glm::vec2 local(local_position_);
  const glm::vec2 ref = ReferenceUnder(parentSize, parentPivot);
  if (local != synced_local_) {
    // Moved through the Transform: the position is the truth.
    anchored_position_ = local - ref;
  }
  // Also runs when nothing moved, so a resized parent shifts the local position and the anchored
  // one stays.
  local_position_.x = ref.x + anchored_position_.x;
  local_position_.y = ref.y + anchored_position_.y;
  // Stores the value as written, since rounding in the sums above could make it differ from
  // `local` and look like a move on the next call.
  synced_local_ = glm::vec2(local_position_);
  return parentSize * (anchor_max_ - anchor_min_) + size_delta_;
}

// Overwrites the local x and y without looking at them, so a move made through the Transform is
// lost unless Sync ran first.
void UIRect::Apply() {
  glm::vec2 ref = anchorReference();
  local_position_.x = ref.x + anchored_position_.x;
  local_position_.y = ref.y + anchored_position_.y;
  synced_local_ = glm::vec2(local_position_);
}

void UIRect::SyncTree() {
  Sync();
  // The descent stops at a child that is not a UIRect. Rectangles below such a child have no
  // parent rectangle, so their anchors do not depend on this one.
  for (int i = 0, n = childCount(); i < n; ++i)
    if (auto* c = dynamic_cast<UIRect*>(GetChild(i))) c->SyncTree();
}

void UIRect::ApplyTree() {
  Apply();
  for (int i = 0, n = childCount(); i < n; ++i)
    if (auto* c = dynamic_cast<UIRect*>(GetChild(i))) c->ApplyTree();
}

void UIRect::MarkGraphicsDirty() {
  if (GameObject* go = gameObject())
    for (int i = 0, n = go->componentCount(); i < n; ++i)
      if (auto* g = dynamic_cast<Graphic*>(go->GetComponentAt(i))) g->SetVerticesDirty();
  for (int i = 0, n = childCount(); i < n; ++i)
    if (auto* c = dynamic_cast<UIRect*>(GetChild(i))) c->MarkGraphicsDirty();
}

// Without the first pass, a child moved through the Transform would have its anchored position
// worked out against the new parent size. Because of that pass, `change` can also read
// `anchored_position_` directly. Equal values are not filtered out: each call walks the subtree
// three times.
template <class F>
void UIRect::ChangeGeometry(F&& change) {
  // Children keep their anchored positions across the change.
  SyncTree();
  change();
  ApplyTree();
  MarkGraphicsDirty();
}

// Reading may write: a pending Transform move is taken over first, hence the cast.
glm::vec2 UIRect::anchoredPosition() const {
  const_cast<UIRect*>(this)->Sync();
  return anchored_position_;
}

glm::vec3 UIRect::anchoredPosition3D() const {
  glm::vec2 ap = anchoredPosition();
  return {ap.x, ap.y, local_position_.z};
}

// Distances of the lower-left and upper-right corners from their anchors. With anchored position
// 10, size delta 100 and pivot 0.5 they are -40 and 60.
glm::vec2 UIRect::offsetMin() const { return anchoredPosition() - size_delta_ * pivot_; }
glm::vec2 UIRect::offsetMax() const { return anchoredPosition() + size_delta_ * (glm::vec2(1.0f) - pivot_); }

void UIRect::SetAnchorMin(glm::vec2 v) {
  ChangeGeometry([&] { anchor_min_ = v; });
}

void UIRect::SetAnchorMax(glm::vec2 v) {
  ChangeGeometry([&] { anchor_max_ = v; });
}

// The anchored position is kept, so the rectangle itself shifts: going from pivot 0 to 0.5 with a
// size delta of 100 moves it by -50.
void UIRect::SetPivot(glm::vec2 v) {
  ChangeGeometry([&] { pivot_ = v; });
}

void UIRect::SetSizeDelta(glm::vec2 v) {
  ChangeGeometry([&] { size_delta_ = v; });
}

// No subtree walk is needed: children are placed by this rectangle's size and pivot, which a move
// leaves alone.
void UIRect::SetAnchoredPosition(glm::vec2 v) {
  Sync();
  anchored_position_ = v;
  Apply();
}

void UIRect::SetAnchoredPosition3D(glm::vec3 v) {
  local_position_.z = v.z;
  SetAnchoredPosition(glm::vec2(v));
}

void UIRect::SetOffsetMin(glm::vec2 v) {
  ChangeGeometry([&] {
    // Moves the lower-left corner and holds the upper-right one. From position 0, size delta 100
    // and pivot 0.5, setting -30 gives d = 20, size delta 80 and position 10, so the upper offset
    // stays 50.
    glm::vec2 d = v - (anchored_position_ - size_delta_ * pivot_);
    size_delta_ -= d;
    anchored_position_ += d * (glm::vec2(1.0f) - pivot_);
  });
}

void UIRect::SetOffsetMax(glm::vec2 v) {
  ChangeGeometry([&] {
    glm::vec2 d = v - (anchored_position_ + size_delta_ * (glm::vec2(1.0f) - pivot_));
    size_delta_ += d;
    anchored_position_ += d * pivot_;
  });
}

void UIRect::SetSizeWithCurrentAnchors(Axis axis, float s) {
  int a = static_cast<int>(axis);
  // Solves size() for the delta: 150 wanted under a parent 200 wide with anchors 0 and 1 gives
  // -50. The other axis is untouched.
  ChangeGeometry([&] { size_delta_[a] = s - parentSize()[a] * (anchor_max_[a] - anchor_min_[a]); });
}

// Clockwise from the lower left: lower left, upper left, upper right, lower right.
std::array<glm::vec3, 4> UIRect::GetLocalCorners() const {
  Rect2D r = rect();
  return {glm::vec3(r.x, r.y, 0), glm::vec3(r.x, r.y + r.height, 0), glm::vec3(r.x + r.width, r.y + r.height, 0),
          glm::vec3(r.x + r.width, r.y, 0)};
}

std::array<glm::vec3, 4> UIRect::GetWorldCorners() const {
  const_cast<UIRect*>(this)->Sync();
  auto c = GetLocalCorners();
  glm::mat4 m = localToWorldMatrix();
  for (auto& p : c) p = glm::vec3(m * glm::vec4(p, 1.0f));
  return c;
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(ui_rect) {
  using engine::UIRect;
  // A value: scripts get copies, so `rt.sizeDelta = v` is how a size changes.
  ostrel::lua::Class<glm::vec2>("engine", "Vector2")
      .Constructor([] { return std::make_shared<glm::vec2>(0.0f); })
      .Constructor([](float x, float y) { return std::make_shared<glm::vec2>(x, y); })
      .Property("x", [](const glm::vec2& v) { return v.x; }, [](glm::vec2& v, float f) { v.x = f; })
      .Property("y", [](const glm::vec2& v) { return v.y; }, [](glm::vec2& v, float f) { v.y = f; })
      .Property("magnitude", [](const glm::vec2& v) { return glm::length(v); })
      .Method("Add", [](const glm::vec2& a, const glm::vec2& b) { return a + b; })
      .Method("Scale", [](const glm::vec2& a, float k) { return a * k; });
  // Assignments run the C++ setters, so they update children too. Size, width and height have no
  // setter here; scripts resize through sizeDelta, the offsets, the anchors or
  // SetSizeWithCurrentAnchors, whose axis is 0 for x and 1 for y.
  ostrel::lua::Class<UIRect>("engine", "UIRect")
      .Base<engine::Transform>()
      .Property("anchorMin", &UIRect::anchorMin, &UIRect::SetAnchorMin)
      .Property("anchorMax", &UIRect::anchorMax, &UIRect::SetAnchorMax)
      .Property("pivot", &UIRect::pivot, &UIRect::SetPivot)
      .Property("sizeDelta", &UIRect::sizeDelta, &UIRect::SetSizeDelta)
      .Property("anchoredPosition", &UIRect::anchoredPosition, &UIRect::SetAnchoredPosition)
      .Property("offsetMin", &UIRect::offsetMin, &UIRect::SetOffsetMin)
      .Property("offsetMax", &UIRect::offsetMax, &UIRect::SetOffsetMax)
      .Property("size", &UIRect::size)
      .Property("width", [](const UIRect& r) { return r.size().x; })
      .Property("height", [](const UIRect& r) { return r.size().y; })
      .Method("SetSizeWithCurrentAnchors",
              [](UIRect& r, int axis, float size) { r.SetSizeWithCurrentAnchors(static_cast<UIRect::Axis>(axis), size); });
}
