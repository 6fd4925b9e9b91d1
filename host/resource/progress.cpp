/*
 * Holds the value and done state of two kinds of progress: SimpleProgress is told both by its
 * owner, while CombineProgress works its value out on each read. That read moves a cursor over the
 * children and can itself raise completion, so a combination that nobody reads does not finish
 * unless Complete is called.
 */
#include "host/resource/progress.h"

#include <algorithm>
#include <cmath>

#include "engine/base/errors.h"
#include "host/core/log_system.h"

namespace ostrel {

void Progress::InvokeCompletedEvent() const {
  on_complete_.InvokeEach([](std::exception_ptr e) {
    LogSystem::Error("progress complete listener failed: {0}", DescribeError(e));
  });
}

void SimpleProgress::Reset() {
  set_isDone(false);
  set_value(0.0f);
}

void SimpleProgress::Complete() {
  set_isDone(true);
  InvokeCompletedEvent();
}

void SimpleProgress::SetValue(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (std::fabs(v - value()) < 0.00001f) return;
  set_value(v);
}

void CombineProgress::Add(std::shared_ptr<Progress> progress, float weight) {
  set_isDone(false);
  total_weight_ += weight;
  sub_progress_.emplace_back(std::move(progress), weight);
}

void CombineProgress::Reset() {
  set_isDone(false);
  set_value(0.0f);
  sub_progress_.clear();
  total_weight_ = 0.0f;
  done_weight_ = 0.0f;
  cur_index_ = 0;
}

void CombineProgress::Complete() {
  set_isDone(true);
  InvokeCompletedEvent();
}

float CombineProgress::value() const {
  if (isDone()) return 1.0f;
  for (std::size_t k = cur_index_; k < sub_progress_.size(); ++k) {
    const SubProgress& sp = sub_progress_[k];
    // A child's weight is added once, as the cursor passes it; a null child counts as done.
    if (!sp.progress || sp.progress->isDone()) {
      done_weight_ += sp.weight;
      continue;
    }
    cur_index_ = k;
    const float part = done_weight_ + sp.weight * sp.progress->value();
    // Weights 2 and 3, with the first child done and the second at 0.5, give 2 + 1.5 = 3.5 here,
    // or 3.5 / 5 = 0.7 in the other mode.
    if (mode_ == EnumCombineMode::WEIGHT_MODE) return part;
    // Weights that sum to zero would give NaN; report nothing done yet.
    return total_weight_ > 0.0f ? part / total_weight_ : 0.0f;
  }
  // Also reached on the first read when there are no children.
  cur_index_ = sub_progress_.size();
  // Done is set first, so a listener that reads the value again gets 1 at once.
  const_cast<CombineProgress*>(this)->set_isDone(true);
  InvokeCompletedEvent();
  return 1.0f;
}

}  // namespace ostrel
