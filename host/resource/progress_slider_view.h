#pragma once
// Mirrors a Progress on a slider and, when present, a percent label.
#include <memory>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"
#include "engine/assets/component_registry.h"
#include "engine/core/ref.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "host/resource/progress.h"

namespace ostrel {

class ProgressSliderView : public engine::Component {
 public:
  // Set in the scene.
  engine::Ref<engine::Slider> slider;
  engine::Ref<engine::Text> progressTxt;

  // Shows p from now on; the previously shown progress is let go.
  void ShowProgress(std::shared_ptr<Progress> p);
  const std::shared_ptr<Progress>& shown() const { return progress_; }

  void Awake() override;
  // While the shown progress is not done: slider and label follow its value.
  void Update() override;
  void OnDestroy() override;
  // A copy of a template shows on its own slider, not on the template's.
  void RemapReferences(const engine::ObjectRemap& remap) override { engine::RemapRefFields(*this, remap); }

  BOOST_DESCRIBE_CLASS(ProgressSliderView, (), (slider, progressTxt), (), ())

 private:
  void OnProgressComplete();
  void Forget();
  void SetSlider(float v);

  std::shared_ptr<Progress> progress_;
};

}  // namespace ostrel
