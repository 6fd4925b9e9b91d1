/*
 * Copies the value of one progress to the slider and label on each update until it is done.
 * ShowProgress registers a completion listener, and Forget removes it again whenever the progress
 * is replaced, completes or the view is destroyed.
 */
#include "host/resource/progress_slider_view.h"

#include <cmath>

#include "engine/base/format.h"

namespace ostrel {

namespace {
// Adding and removing both build the handler here, so that removal names the same view and method.
Progress::Handler CompleteHandler(ProgressSliderView* view, void (ProgressSliderView::*fn)()) {
  return Progress::Handler::Bind(view, fn);
}
}  // namespace

void ProgressSliderView::Awake() { SetSlider(0.0f); }

void ProgressSliderView::SetSlider(float v) {
  if (engine::Slider* s = slider.get()) s->SetValue(v);
}

void ProgressSliderView::ShowProgress(std::shared_ptr<Progress> p) {
  // An earlier progress that completes later must not take over the slider.
  Forget();
  progress_ = std::move(p);
  if (!progress_) return;
  progress_->AddOnComplete(CompleteHandler(this, &ProgressSliderView::OnProgressComplete));
  SetSlider(progress_->value());
}

void ProgressSliderView::Update() {
  if (!progress_ || progress_->isDone()) return;
  // Completion raised by the read runs Forget, which clears progress_; p keeps the object alive
  // for the lines below.
  std::shared_ptr<Progress> p = progress_;
  const float v = p->value();  // reading may complete it
  SetSlider(v);
  if (engine::Text* t = progressTxt.get()) t->text = engine::Format("{0}%", std::lround(v * 100.0f));
  // A listener may have shown another progress during the read; that one must stay.
  if (p == progress_ && p->isDone()) Forget();
}

void ProgressSliderView::OnProgressComplete() {
  SetSlider(1.0f);
  Forget();
}

void ProgressSliderView::Forget() {
  if (progress_) progress_->RemoveOnComplete(CompleteHandler(this, &ProgressSliderView::OnProgressComplete));
  progress_.reset();
}

void ProgressSliderView::OnDestroy() { Forget(); }

}  // namespace ostrel
