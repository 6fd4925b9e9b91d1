#pragma once
// A scroll rectangle: content moved inside a viewport by drags, the scroll
// wheel, inertia or code. The normalized position is the content's place
// in the range it can move through, per axis:
//   h = (view.min.x - content.min.x) / (content.width - view.width)
//   v = (view.min.y - content.min.y) / (content.height - view.height)
// (0 when the content is not larger), with both bounds in viewport space.
// onValueChanged is raised in late update whenever the content's position
// or size, or the viewport, changed since the last frame, by any cause.
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

// Ref fields read and write as object paths (the JSON form lives there).
#include "engine/assets/component_registry.h"
#include "engine/base/delegate.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_behaviour.h"
#include "engine/ui/ui_math.h"
#include "engine/ui/ui_rect.h"

namespace engine {

enum class MovementType { Unrestricted, Elastic, Clamped };
BOOST_DESCRIBE_ENUM(MovementType, Unrestricted, Elastic, Clamped)

class ScrollRectangle : public UIBehaviour,
                        public InitializePotentialDragHandler,
                        public BeginDragHandler,
                        public DragHandler,
                        public EndDragHandler,
                        public ScrollHandler {
 public:
  ScrollRectangle() = default;
  ScrollRectangle(const ScrollRectangle& o)
      : UIBehaviour(o),
        content(o.content),
        viewport(o.viewport),
        horizontal(o.horizontal),
        vertical(o.vertical),
        movementType(o.movementType),
        elasticity(o.elasticity),
        inertia(o.inertia),
        decelerationRate(o.decelerationRate),
        scrollSensitivity(o.scrollSensitivity) {}

  Ref<UIRect> content;
  Ref<UIRect> viewport;  // null: its own rectangle
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds to spring back
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept per second
  float scrollSensitivity = 1.0f;
  glm::vec2 velocity{0.0f};

  Event<glm::vec2> onValueChanged;

  glm::vec2 normalizedPosition();
  float horizontalNormalizedPosition();
  float verticalNormalizedPosition();
  void SetNormalizedPosition(glm::vec2 v);
  void SetHorizontalNormalizedPosition(float v);
  void SetVerticalNormalizedPosition(float v);
  void StopMovement() { velocity = glm::vec2(0.0f); }
  bool isDragging() const { return dragging_; }

  UIRect* viewRect() const;
  // Bounds in viewport space, as of the last update.
  Rect2D viewBounds() const { return view_bounds_; }
  Rect2D contentBounds() const { return content_bounds_; }
  // Recomputes both bounds now.
  void UpdateBounds();
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }

  void OnInitializePotentialDrag(PointerEvent& e) override;
  void OnBeginDrag(PointerEvent& e) override;
  void OnDrag(PointerEvent& e) override;
  void OnEndDrag(PointerEvent& e) override;
  void OnScroll(PointerEvent& e) override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  BOOST_DESCRIBE_CLASS(ScrollRectangle, (), (content, viewport, horizontal, vertical, movementType, elasticity, inertia,
                                             decelerationRate, scrollSensitivity),
                       (), ())

 private:
  void SetNormalized(float v, int axis);
  void SetContentAnchoredPosition(glm::vec2 p);
  glm::vec2 CalculateOffset(glm::vec2 delta) const;
  void UpdatePrevData();

  Rect2D view_bounds_, content_bounds_, prev_view_bounds_, prev_content_bounds_;
  glm::vec2 prev_position_{0.0f};
  glm::vec2 pointer_start_{0.0f};
  glm::vec2 content_start_{0.0f};
  bool dragging_ = false;
};

}  // namespace engine
