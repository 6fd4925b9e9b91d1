#pragma once
// The part of the screen UI content is fully visible in (notches, rounded
// corners and gesture bars left out), and the panels that inset themselves
// to it. One ScreenSafeArea per scene; a test mode simulates top and bottom
// insets, and very tall screens that report none are assumed to have a top
// inset of topMaxPad.
#include <boost/describe/class.hpp>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/io/screen.h"

namespace engine {
class UIRect;
}

namespace ostrel {

class ScreenSafeArea : public engine::Component {
 public:
  ScreenSafeArea() = default;
  ScreenSafeArea(const ScreenSafeArea& o)
      : engine::Component(o),
        isLimitPad(o.isLimitPad),
        topMaxPad(o.topMaxPad),
        bottomMaxPad(o.bottomMaxPad),
        isTest(o.isTest),
        testTopPad(o.testTopPad),
        testBottomPad(o.testBottomPad) {}

  bool isLimitPad = false;
  float topMaxPad = 0;     // screen pixels
  float bottomMaxPad = 0;  // screen pixels
  engine::Event<> onSafeAreaChange;
  bool isTest = false;
  float testTopPad = 0;
  float testBottomPad = 0;

  // The first live instance, or null.
  static ScreenSafeArea* instance();
  engine::ScreenRect safeArea() const { return safe_area_; }
  float GetLimitTopPad(float top) const;
  float GetLimitBottomPad(float pad) const;
  // Takes the device's current safe area as it is.
  void Refresh();
  void ChangeSafeArea(engine::ScreenRect area);

  void Awake() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(ScreenSafeArea, (), (isLimitPad, topMaxPad, bottomMaxPad, isTest, testTopPad, testBottomPad), (),
                       ())

 private:
  engine::ScreenRect safe_area_;
};

class ScreenSafeAreaAdapter : public engine::Component {
 public:
  ScreenSafeAreaAdapter() = default;
  ScreenSafeAreaAdapter(const ScreenSafeAreaAdapter& o) : engine::Component(o) {}

  // Insets the panel: lower-left offset (left, bottom), upper-right
  // (-right, -top), in screen pixels, top and bottom capped when the area
  // limits them.
  void Adapt(engine::ScreenRect area);
  void OnSafeAreaChange();

  void Start() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::UIRect> rect_trans_;
  engine::Ref<ScreenSafeArea> source_;
};

}  // namespace ostrel
