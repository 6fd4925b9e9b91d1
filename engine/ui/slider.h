#pragma once
// A slider as data: a value from 0 to 1 that code and pointer events set.
#include <boost/describe/class.hpp>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/reflect/reflect.h"

namespace engine {

class Slider : public Component {
 public:
  // Clamped to [0, 1]; raises valueChanged when it changes.
  void SetValue(float v);

  Event<float>& valueChanged() { return value_changed_; }

  // Scene data; read it freely, set it through SetValue.
  float value = 0.0f;

  BOOST_DESCRIBE_CLASS(Slider, (), (value), (), ())
  // Scenes and scripts set the value through SetValue (clamped, raised).
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"value", &Slider::value, &Slider::SetValue>>{};
  }

 private:
  Event<float> value_changed_;
};

}  // namespace engine
