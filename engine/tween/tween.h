#pragma once
// Tweens: values driven from a start to an end over time by the frame loop.
//
// - A tween bound to a target (every shortcut is) is killed, without
//   completion, once the target is destroyed.
// - Start values are captured when the tween first runs (inside a sequence:
//   when the sequence reaches it), after its delay.
// - Duration 0 completes on the first update with the end value.
// - The end value is applied before onComplete; Kill() applies nothing and
//   calls no completion (onKill still runs); Kill(true) completes first.
// - Loops: a count (-1 for ever), restarting or going back and forth.
// - Game time (scaled) by default, or real time (SetUpdate(true)).
// - Callbacks may create and kill tweens; an exception in one is logged.
// Tweens are owned by the tween manager of the current application (or by
// their sequence); callers keep the shared_ptr to steer them.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/life.h"
#include "engine/runtime/application.h"
#include "engine/tween/ease.h"

namespace engine {

class Object;

enum class LoopType { Restart, Yoyo };
BOOST_DESCRIBE_ENUM(LoopType, Restart, Yoyo)

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  Tween& SetEase(Ease ease);
  // ArgumentError for an unknown name.
  Tween& SetEase(std::string_view name);
  Tween& SetDelay(float seconds);
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  // The end value is an offset from the start value.
  Tween& SetRelative(bool relative = true);
  // Real time instead of game time.
  Tween& SetUpdate(bool unscaledTime);
  Tween& SetTarget(const Object* target);
  Tween& OnUpdate(std::function<void()> fn);
  Tween& OnComplete(std::function<void()> fn);
  Tween& OnKill(std::function<void()> fn);

  void Kill(bool complete = false);
  // Goes to the end (of the last loop; of the first for endless ones),
  // calls onComplete and ends the tween.
  void Complete();
  void Pause() { paused_ = true; }
  void Play() { paused_ = false; }

  bool IsActive() const { return !killed_; }
  bool IsPlaying() const { return !killed_ && !paused_; }
  bool IsComplete() const { return at_end_; }
  bool isUnscaled() const { return unscaled_; }
  Ease ease() const { return ease_; }
  float delay() const { return delay_; }
  int loops() const { return loops_; }
  // One loop's duration.
  virtual float duration() const { return duration_; }
  // Delay plus every loop (one loop when endless).
  float fullDuration() const;
  float elapsed() const { return elapsed_; }
  bool hasTarget(const Object* target) const;

 protected:
  Tween(float duration, Ease ease);
  // Captures start values.
  virtual void Startup() {}
  // Shows loop `loop` at fraction p of it (yoyo already applied).
  virtual void Seek(int loop, float p) = 0;
  virtual void OnKilled() {}

 private:
  friend class TweenManager;
  friend class Sequence;
  // Shows the tween `position` seconds after it began (its delay included).
  void Goto(float position);
  // The manager's step; true once it has ended.
  bool Tick(float dt, float udt);
  bool TargetDead() const { return has_target_ && target_.expired(); }
  void Call(std::function<void()>& slot);
  static void CallOnce(const std::function<void()>& fn);

  float duration_;
  Ease ease_;
  float delay_ = 0;
  int loops_ = 1;
  LoopType loop_type_ = LoopType::Restart;
  bool unscaled_ = false;
  WeakLife target_;
  const Object* target_ptr_ = nullptr;
  bool has_target_ = false;
  std::function<void()> on_update_, on_complete_, on_kill_;
  float elapsed_ = 0;
  bool started_ = false;
  bool at_end_ = false;
  bool killed_ = false;
  bool paused_ = false;
  bool nested_ = false;  // driven by a sequence

 protected:
  bool relative_ = false;
};

// A value of type T driven through a getter and a setter.
template <class T>
class Tweener : public Tween {
 public:
  Tweener(std::function<T()> getter, std::function<void(const T&)> setter, T end, float duration)
      : Tween(duration, kDefaultEase), getter_(std::move(getter)), setter_(std::move(setter)), end_param_(end) {}
  const T& startValue() const { return start_; }
  const T& endValue() const { return end_; }

 protected:
  void Startup() override {
    start_ = getter_();
    end_ = relative_ ? start_ + end_param_ : end_param_;
  }
  void Seek(int, float p) override {
    const float e = EaseValue(ease(), p);
    setter_(start_ + (end_ - start_) * e);
  }

 private:
  std::function<T()> getter_;
  std::function<void(const T&)> setter_;
  T end_param_;
  T start_{};
  T end_{};
};

// Tweens and callbacks on one timeline: Append adds after everything so
// far, Join runs beside the last appended, Insert at a time.
class Sequence : public Tween {
 public:
  Sequence();
  Sequence& Append(const std::shared_ptr<Tween>& t);
  Sequence& Join(const std::shared_ptr<Tween>& t);
  Sequence& Insert(float at, const std::shared_ptr<Tween>& t);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> fn);
  Sequence& InsertCallback(float at, std::function<void()> fn);
  float duration() const override { return length_; }

 protected:
  void Seek(int loop, float p) override;
  void OnKilled() override;

 private:
  struct Item {
    float at;
    std::shared_ptr<Tween> tween;
    std::function<void()> callback;
  };
  void Add(float at, const std::shared_ptr<Tween>& t);
  // Whether t is in this sequence, directly or deeper.
  bool Holds(const Tween* t) const;
  void Rewind();

  std::vector<Item> items_;
  float length_ = 0;
  float last_append_ = 0;
  int last_loop_ = -1;
  float last_time_ = -1;
};

class TweenManager : public FrameSystem {
 public:
  // The current application's; InvalidOperationError without one.
  static TweenManager& current();
  ~TweenManager() override;

  void Add(std::shared_ptr<Tween> t);
  // Advances every running tween by the frame's game or real delta.
  void AfterTimers() override;
  void Update(float dt, float udt);
  // Kills the tweens bound to the target; returns how many.
  int Kill(const Object* target, bool complete = false);
  int KillAll(bool complete = false);
  // Running tweens (not those inside sequences).
  int activeCount() const;

 private:
  std::vector<std::shared_ptr<Tween>> tweens_;
  bool updating_ = false;
};

}  // namespace engine
