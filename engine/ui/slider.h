#pragma once
// A slider: a value between minValue and maxValue that code and the pointer
// set (press or drag along its direction). Fill and handle rectangles, when
// set, follow the value through their anchors.
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/base/delegate.h"
#include "engine/reflect/reflect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"

namespace engine {

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
BOOST_DESCRIBE_ENUM(SliderDirection, LeftToRight, RightToLeft, BottomToTop, TopToBottom)

class Slider : public Selectable, public PointerDownHandler, public DragHandler, public InitializePotentialDragHandler {
 public:
  Slider() = default;
  Slider(const Slider& o)
      : Selectable(o),
        value(o.value),
        minValue(o.minValue),
        maxValue(o.maxValue),
        wholeNumbers(o.wholeNumbers),
        direction(o.direction),
        fillRect(o.fillRect),
        handleRect(o.handleRect) {}

  // Clamped to [minValue, maxValue] (and rounded with wholeNumbers); raises
  // onValueChanged when it changes.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }

  Event<float> onValueChanged;

  // Scene data; read it freely, set it through SetValue.
  float value = 0.0f;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  SliderDirection direction = SliderDirection::LeftToRight;
  Ref<UIRect> fillRect;
  Ref<UIRect> handleRect;

  void OnPointerDown(PointerEvent& e) override;
  void OnDrag(PointerEvent& e) override;
  void OnInitializePotentialDrag(PointerEvent& e) override { e.useDragThreshold = false; }
  void OnEnable() override;

  BOOST_DESCRIBE_CLASS(Slider, (Selectable), (minValue, maxValue, wholeNumbers, direction, fillRect, handleRect, value),
                       (), ())
  // Scenes and scripts set the value through SetValue (clamped, raised).
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"value", &Slider::value, &Slider::SetValue>>{};
  }

 private:
  void Set(float v, bool notify);
  void UpdateVisuals();
  void UpdateDrag(const PointerEvent& e);
};

}  // namespace engine
