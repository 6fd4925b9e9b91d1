#include "engine/ui/slider.h"

#include <algorithm>

namespace engine {

void Slider::SetValue(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == value) return;
  value = v;
  value_changed_.Invoke(v);
}

}  // namespace engine
