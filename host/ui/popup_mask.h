#pragma once
// Small UI components for screens: a floating button that glides to the
// nearest screen edge when let go (Popup), a dimming layer with a hole over
// a target widget that lets clicks inside the hole through (UIMask), and the
// same hole made of four rectangles (MaskHole).
#include <boost/describe/class.hpp>
#include <functional>
#include <glm/glm.hpp>

#include "engine/core/ref.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace gameplay {

// Expects a parent as large as the canvas with its pivot at the centre: the
// edges are the canvas's, the position the popup's in its parent.
class Popup : public engine::Component,
              public engine::BeginDragHandler,
              public engine::DragHandler,
              public engine::EndDragHandler,
              public engine::PointerClickHandler {
 public:
  Popup() = default;
  Popup(const Popup& other) : Component(other), isChangeCanvasAlpha(other.isChangeCanvasAlpha) {}

  bool isChangeCanvasAlpha = false;
  glm::vec2 halfSize{0.0f};

  void Show();
  void Hide();
  void OnViewportDimensionsChanged();
  bool isGliding() const { return gliding_; }
  glm::vec3 glideTarget() const { return target_; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnBeginDrag(engine::PointerEvent& e) override;
  void OnDrag(engine::PointerEvent& e) override;
  void OnEndDrag(engine::PointerEvent& e) override;
  void OnPointerClick(engine::PointerEvent& e) override;

  BOOST_DESCRIBE_CLASS(Popup, (), (isChangeCanvasAlpha), (), ())

 private:
  void SetAlpha(float a);
  void UpdateHalfSize();
  void Snap();

  engine::Ref<engine::UIRect> popupTransform_;
  engine::Ref<engine::CanvasGroup> canvasGroup_;
  engine::Ref<engine::Canvas> rootCanvas_;
  engine::Ref<engine::UIRect> rootCanvasTransform_;
  bool gliding_ = false;
  bool glide_done_ = false;
  float factor_ = 0;
  glm::vec3 start_{0.0f};
  glm::vec3 target_{0.0f};
};

class UIMask : public engine::Graphic, public engine::RaycastFilter {
 public:
  UIMask() = default;
  UIMask(const UIMask& other)
      : Graphic(other), orignCamera(other.orignCamera), uiCamera(other.uiCamera), targetRectTransform(other.targetRectTransform) {}

  // The camera that draws the target when it is not the UI camera.
  engine::Ref<engine::Camera> orignCamera;
  // The mask's canvas camera; may stay empty on a screen-overlay canvas.
  engine::Ref<engine::Camera> uiCamera;
  engine::Ref<engine::UIRect> targetRectTransform;
  // Told on every hit test whether the point lay inside the hole.
  std::function<void(bool isRaycast)> clickEventFun;

  bool IsRaycastLocationValid(glm::vec2 screen, engine::Camera* eventCamera) override;
  bool isValid() const { return is_valid_; }
  // The per-frame check (also run by the frame's late update).
  void Refresh();
  void LateUpdate() override { Refresh(); }

  BOOST_DESCRIBE_CLASS(UIMask, (engine::Graphic), (orignCamera, uiCamera, targetRectTransform), (), ())

 protected:
  void OnPopulateMesh(engine::MeshBuilder& mesh) override;

 private:
  bool TargetUsable() const;
  glm::vec2 TargetWorldScale() const;

  glm::vec3 target_position_{0.0f};
  glm::vec2 target_pivot_{0.0f};
  glm::vec2 target_center_{0.0f};
  glm::vec2 target_size_{0.0f};
  glm::vec2 target_scale_{1.0f};
  bool is_valid_ = false;
  bool has_target_state_ = false;
};

}  // namespace gameplay

namespace ostrel {

class MaskHole : public engine::Component {
 public:
  engine::Ref<engine::UIRect> outFrame;
  engine::Ref<engine::UIRect> hole;
  engine::Ref<engine::UIRect> maskLeft;
  engine::Ref<engine::UIRect> maskRight;
  engine::Ref<engine::UIRect> maskUp;
  engine::Ref<engine::UIRect> maskDown;

  void InitMask();
  // Places the four masks around the hole.
  void Adjust();
  void PrintInfo() const;

  BOOST_DESCRIBE_CLASS(MaskHole, (), (outFrame, hole, maskLeft, maskRight, maskUp, maskDown), (), ())
};

// Registers the window, popup and mask components by name, for scenes and templates.
void RegisterUITypes();

}  // namespace ostrel
