#pragma once
// Pollable progress from 0 to 1 with a completion event. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/base/delegate.h"

namespace ostrel {

class Progress {
 public:
  using Handler = engine::Delegate<void()>;

  virtual ~Progress() = default;

  // Free text about the current step; the host neither reads nor sets it.
  const std::string& desc() const { return desc_; }
  void set_desc(std::string d) { desc_ = std::move(d); }

  virtual float value() const { return value_; }
  virtual bool isDone() const { return is_done_; }

  virtual void AddOnDescChange(Handler h) { on_desc_change_.Add(std::move(h)); }
  virtual void RemoveOnDescChange(const Handler& h) { on_desc_change_.Remove(h); }
  // Listeners stay: raising completion twice calls them twice.
  virtual void AddOnComplete(Handler h) { on_complete_.Add(std::move(h)); }
  virtual void RemoveOnComplete(const Handler& h) { on_complete_.Remove(h); }

 protected:
  virtual void set_value(float v) { value_ = v; }
  virtual void set_isDone(bool d) { is_done_ = d; }
  // In the order added; a listener that throws is logged and the others still run.
  void InvokeCompletedEvent() const;

  float value_ = 0.0f;
  bool is_done_ = false;

 private:
  std::string desc_;
  engine::Event<> on_desc_change_;
  engine::Event<> on_complete_;
};

// Set step by step by its owner.
class SimpleProgress : public Progress {
 public:
  // Not done, value 0; listeners stay.
  void Reset();
  // Done, then completion raised; value unchanged.
  void Complete();
  // Clamped to [0, 1]; a change smaller than 0.00001 is ignored. Never completes.
  void SetValue(float v);
};

enum class EnumCombineMode { WEIGHT_MODE = 0, PERCENT_MODE = 1 };

struct SubProgress {
  SubProgress(std::shared_ptr<Progress> p, float w) : progress(std::move(p)), weight(w) {}
  std::shared_ptr<Progress> progress;
  float weight;
};

// A weighted combination of child progresses, expected to finish in order.
// Completion is discovered when the value is read.
class CombineProgress : public Progress {
 public:
  void Add(std::shared_ptr<Progress> progress, float weight);
  void Reset();
  void Complete();
  EnumCombineMode mode() const { return mode_; }
  void set_mode(EnumCombineMode m) { mode_ = m; }

  // 1 when done. Otherwise walks the children from the first unfinished one;
  // when all are done it completes (raising completion) and reports 1.
  float value() const override;

  std::size_t count() const { return sub_progress_.size(); }

 private:
  std::vector<SubProgress> sub_progress_;
  float total_weight_ = 0.0f;
  mutable float done_weight_ = 0.0f;
  mutable std::size_t cur_index_ = 0;
  EnumCombineMode mode_ = EnumCombineMode::PERCENT_MODE;
};

}  // namespace ostrel
