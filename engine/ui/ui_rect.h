#pragma once
// A rectangle transform: a transform whose position in its parent follows
// anchors, a pivot, an anchored position and a size delta.
//
// With the parent's size Sp and pivot Pp (zero size when the parent is not a
// rectangle), the parent-local rectangle starts at -Pp*Sp and
//   size S            = Sp*(anchorMax - anchorMin) + sizeDelta
//   rect              = (-P.x*S.x, -P.y*S.y, S.x, S.y) in its own space
//   anchor reference  = parentMin + Sp*anchorMin + Sp*(anchorMax - anchorMin)*P
//   localPosition.xy  = anchor reference + anchoredPosition
//   offsetMin         = anchoredPosition - sizeDelta*P
//   offsetMax         = anchoredPosition + sizeDelta*(1 - P)
// The anchored position is what stays fixed when the parent is resized;
// children re-derive their positions at once. Moving the object through the
// Transform (local or world position) sets the anchored position from it.
#include <array>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/core/transform.h"
#include "engine/reflect/reflect.h"
#include "engine/ui/ui_math.h"

namespace engine {

class UIRect : public Transform {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  UIRect() = default;
  UIRect(const UIRect&) = default;

  glm::vec2 anchorMin() const { return anchor_min_; }
  glm::vec2 anchorMax() const { return anchor_max_; }
  glm::vec2 pivot() const { return pivot_; }
  glm::vec2 sizeDelta() const { return size_delta_; }
  glm::vec2 anchoredPosition() const;
  glm::vec3 anchoredPosition3D() const;
  glm::vec2 offsetMin() const;
  glm::vec2 offsetMax() const;

  void SetAnchorMin(glm::vec2 v);
  void SetAnchorMax(glm::vec2 v);
  // Keeps the anchored position, so the rectangle moves around the pivot.
  void SetPivot(glm::vec2 v);
  void SetSizeDelta(glm::vec2 v);
  void SetAnchoredPosition(glm::vec2 v);
  void SetAnchoredPosition3D(glm::vec3 v);
  void SetOffsetMin(glm::vec2 v);
  void SetOffsetMax(glm::vec2 v);
  // Sets the size along one axis keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  glm::vec2 size() const;
  Rect2D rect() const;
  // The parent's size (zero when the parent is not a rectangle).
  glm::vec2 parentSize() const;
  UIRect* parentRect() const;
  // The pivot's position in the parent without the anchored position.
  glm::vec2 anchorReference() const;

  // Lower left, upper left, upper right, lower right.
  std::array<glm::vec3, 4> GetLocalCorners() const;
  std::array<glm::vec3, 4> GetWorldCorners() const;

  // Brings the anchored position and the local position into agreement after
  // the object was moved or reparented through the Transform. Every getter
  // and setter here does it; code walking the hierarchy itself calls it.
  void Sync();
  // The same for a walk that knows the parent's size and pivot (no parent
  // rectangle: a zero size); answers this rectangle's size.
  glm::vec2 SyncUnder(glm::vec2 parentSize, glm::vec2 parentPivot);

  // Data and scripts go through the setters, in this order (the anchored
  // position last, once the size it is measured against is known).
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"anchorMin", &UIRect::anchorMin, &UIRect::SetAnchorMin>,
                      Property<"anchorMax", &UIRect::anchorMax, &UIRect::SetAnchorMax>,
                      Property<"pivot", &UIRect::pivot, &UIRect::SetPivot>,
                      Property<"sizeDelta", &UIRect::sizeDelta, &UIRect::SetSizeDelta>,
                      Property<"anchoredPosition", &UIRect::anchoredPosition, &UIRect::SetAnchoredPosition>>{};
  }

 private:
  template <class F>
  void ChangeGeometry(F&& change);
  void SyncTree();
  void ApplyTree();
  // The meshes of this rectangle's graphics and of those below it are built
  // from its size: they are built again in the next rebuild.
  void MarkGraphicsDirty();
  void Apply();
  glm::vec2 ReferenceUnder(glm::vec2 parentSize, glm::vec2 parentPivot) const;

  glm::vec2 anchor_min_{0.5f};
  glm::vec2 anchor_max_{0.5f};
  glm::vec2 pivot_{0.5f};
  glm::vec2 size_delta_{100.0f};
  glm::vec2 anchored_position_{0.0f};
  // The local position at the last sync: a different one was set through
  // the Transform.
  glm::vec2 synced_local_{0.0f};
};

}  // namespace engine
