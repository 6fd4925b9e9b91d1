#pragma once
// Canvases, the scaler that sets a root canvas's scale factor, and canvas
// groups.
//
// A root canvas in a screen mode drives its own rectangle: size = screen /
// scale factor, centred on the screen (world units are pixels for the
// overlay mode), or placed planeDistance in front of its camera so that it
// fills the view. Nested canvases are ordinary rectangles that may sort on
// their own (overrideSorting).
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

// Ref fields read and write as object paths (the JSON form lives there).
#include "engine/assets/component_registry.h"
#include "engine/core/ref.h"
#include "engine/ui/camera.h"
#include "engine/ui/ui_behaviour.h"

namespace engine {

class Camera;
class GameObject;
class UIRect;

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
BOOST_DESCRIBE_ENUM(RenderMode, ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace)

class Canvas : public UIBehaviour {
 public:
  Canvas() : UIBehaviour(Kind::Canvas) {}
  Canvas(const Canvas&) = default;

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;
  float planeDistance = 100.0f;
  float scaleFactor = 1.0f;
  bool overrideSorting = false;
  int sortingOrder = 0;
  int sortingLayerID = 0;

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // The order this canvas sorts by: its own when root or overriding, else
  // its parent canvas's.
  int effectiveSortingOrder() const;
  int effectiveSortingLayerID() const;
  // The camera raycasts and conversions use for this canvas's root: none for
  // the overlay mode (or a camera mode without a camera), the main camera
  // for a world canvas without one.
  Camera* eventCamera() const;

  // Places a root canvas on the screen now (done every frame).
  void UpdateRootRect();
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Canvas, (), (renderMode, worldCamera, planeDistance, scaleFactor, overrideSorting, sortingOrder,
                                    sortingLayerID),
                       (), ())
};

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
BOOST_DESCRIBE_ENUM(ScaleMode, ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize)
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
BOOST_DESCRIBE_ENUM(ScreenMatchMode, MatchWidthOrHeight, Expand, Shrink)

// Sets the scale factor of the root canvas on its object each frame. Also
// the marker that world-scale walks stop at.
class CanvasScaler : public UIBehaviour {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1.0f;
  glm::vec2 referenceResolution{800.0f, 600.0f};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0.0f;  // 0: width, 1: height
  float referencePixelsPerUnit = 100.0f;
  float defaultSpriteDPI = 96.0f;

  // The scale factor for a screen of this size and density.
  float ComputeScaleFactor(glm::vec2 screen, float dpi) const;

  BOOST_DESCRIBE_CLASS(CanvasScaler, (), (uiScaleMode, scaleFactor, referenceResolution, screenMatchMode,
                                          matchWidthOrHeight, referencePixelsPerUnit, defaultSpriteDPI),
                       (), ())
};

class CanvasGroup : public UIBehaviour {
 public:
  CanvasGroup() : UIBehaviour(Kind::CanvasGroup) {}
  CanvasGroup(const CanvasGroup&) = default;

  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  // The combined value of the enabled groups from `go` up to the first that
  // ignores its parents (true / 1 when there is none).
  static bool AllowsInteraction(const GameObject* go);
  static bool BlocksRaycasts(const GameObject* go);
  static float Alpha(const GameObject* go);

  BOOST_DESCRIBE_CLASS(CanvasGroup, (), (alpha, interactable, blocksRaycasts, ignoreParentGroups), (), ())
};

}  // namespace engine
