#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/object.h"
#include "engine/runtime/time.h"

namespace engine {

Tween::Tween(float duration, Ease ease) : duration_(duration > 0 && std::isfinite(duration) ? duration : 0), ease_(ease) {}

Tween& Tween::SetEase(Ease ease) {
  ease_ = ease;
  return *this;
}

Tween& Tween::SetEase(std::string_view name) {
  Ease e;
  if (!EaseFromName(name, e)) throw ArgumentError("unknown ease \"" + std::string(name) + "\"");
  return SetEase(e);
}

Tween& Tween::SetDelay(float seconds) {
  delay_ = seconds > 0 && std::isfinite(seconds) ? seconds : 0;
  return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
  loops_ = loops < 0 ? -1 : std::max(loops, 1);
  loop_type_ = type;
  return *this;
}

Tween& Tween::SetRelative(bool relative) {
  relative_ = relative;
  return *this;
}

Tween& Tween::SetUpdate(bool unscaledTime) {
  unscaled_ = unscaledTime;
  return *this;
}

Tween& Tween::SetTarget(const Object* target) {
  has_target_ = target != nullptr;
  target_ = target ? target->Life() : WeakLife();
  target_ptr_ = target;
  return *this;
}

Tween& Tween::OnUpdate(std::function<void()> fn) {
  if (!killed_) on_update_ = std::move(fn);  // an ended tween runs and keeps none
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
  if (!killed_) on_complete_ = std::move(fn);  // an ended tween runs and keeps none
  return *this;
}

Tween& Tween::OnKill(std::function<void()> fn) {
  if (!killed_) on_kill_ = std::move(fn);  // an ended tween runs and keeps none
  return *this;
}

// A null target matches nothing, not even tweens without one, because has_target_ is false for
// them. The expiry check matters because a new object could sit at a dead target's address.
bool Tween::hasTarget(const Object* target) const { return has_target_ && target_ptr_ == target && !target_.expired(); }

// Delay 0.5 with three loops of 2 s gives 6.5; endless gives 2.5, which Complete and a sequence's
// length rely on.
float Tween::fullDuration() const { return delay_ + duration() * static_cast<float>(loops_ < 0 ? 1 : loops_); }

void Tween::Call(std::function<void()>& slot) {
  if (!slot) return;
  // Moved out while it runs: the callback may replace itself.
  std::function<void()> f = std::move(slot);
  slot = nullptr;
  CallOnce(f);
  // A tween killed by its own callback keeps nothing of it.
  if (!slot && !killed_) slot = std::move(f);
}

void Tween::CallOnce(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::Exception(e);
  }
}

void Tween::Goto(float position) {
  if (killed_) return;
  if (TargetDead()) {
    Kill(false);
    return;
  }
  const float inner = position - delay_;
  if (inner < 0) {
    // Before its start; a tween that already ran (in a rewinding sequence)
    // shows its start.
    if (started_) Seek(0, 0.0f);
    at_end_ = false;
    return;
  }
  if (!started_) {
    started_ = true;
    Startup();
    if (killed_ || TargetDead()) return;
  }
  const float d = duration();
  const bool finite = loops_ >= 0;
  const bool end = finite && (d <= 0 || inner >= d * static_cast<float>(loops_));
  int loop;
  float p;
  if (end) {
    loop = std::max(loops_, 1) - 1;
    p = 1.0f;
  } else if (d <= 0) {
    loop = 0;
    p = 1.0f;
  } else {
    // With d = 2 and inner = 5, loop is 2 and p is 0.5.
    loop = static_cast<int>(std::floor(inner / d));
    p = (inner - static_cast<float>(loop) * d) / d;
  }
  // Odd loops run backwards, so a yoyo with an even count finishes on its start value: two loops
  // end at loop 1 with p = 1, turned into 0.
  if (loop_type_ == LoopType::Yoyo && loop % 2 == 1) p = 1.0f - p;
  Seek(loop, p);
  if (killed_) return;
  Call(on_update_);
  // Completion fires on arrival at the end, not on later steps that stay there. Moving back clears
  // the flag, so a child in a looping sequence can complete again.
  if (end && !at_end_) {
    at_end_ = true;
    Call(on_complete_);
  } else if (!end) {
    at_end_ = false;
  }
}

bool Tween::Tick(float dt, float udt) {
  if (killed_) return true;
  if (nested_ || paused_) return false;
  elapsed_ += unscaled_ ? udt : dt;
  Goto(elapsed_);
  if (!killed_ && at_end_ && loops_ >= 0) Kill(false);
  return killed_;
}

void Tween::Complete() {
  if (killed_) return;
  elapsed_ = fullDuration();
  if (loops_ < 0) {
    // Endless: end on the first loop's end value.
    const int keep = loops_;
    loops_ = 1;
    Goto(elapsed_);
    loops_ = keep;
  } else {
    Goto(elapsed_);
  }
  if (!killed_ && !at_end_) {
    at_end_ = true;
    Call(on_complete_);
  }
  Kill(false);
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (complete) {
    Complete();
    return;
  }
  killed_ = true;
  OnKilled();
  Call(on_kill_);
  // An ended tween drops its callbacks: they may hold the script objects
  // that hold the tween, a cycle nothing else would break.
  on_update_ = nullptr;
  on_complete_ = nullptr;
  on_kill_ = nullptr;
}

// ---- Sequence ----

Sequence::Sequence() : Tween(0, Ease::Linear) {}

bool Sequence::Holds(const Tween* t) const {
  for (const Item& item : items_) {
    if (!item.tween) continue;
    if (item.tween.get() == t) return true;
    if (auto* s = dynamic_cast<const Sequence*>(item.tween.get()); s && s->Holds(t)) return true;
  }
  return false;
}

void Sequence::Add(float at, const std::shared_ptr<Tween>& t) {
  if (!t || t.get() == this) throw ArgumentError("a sequence needs another tween");
  if (t->nested_) throw InvalidOperationError("the tween is in a sequence already");
  // A sequence inside itself (through another) would recurse without end.
  if (auto* s = dynamic_cast<const Sequence*>(t.get()); s && s->Holds(this))
    throw InvalidOperationError("the sequence would contain itself");
  t->nested_ = true;
  items_.push_back({at, t, {}});
  length_ = std::max(length_, at + t->fullDuration());
}

Sequence& Sequence::Append(const std::shared_ptr<Tween>& t) {
  // Noted before Add lengthens the sequence: after appending 2 s and then 1 s, Join starts at 2.
  last_append_ = length_;
  Add(length_, t);
  return *this;
}

Sequence& Sequence::Join(const std::shared_ptr<Tween>& t) {
  Add(last_append_, t);
  return *this;
}

Sequence& Sequence::Insert(float at, const std::shared_ptr<Tween>& t) {
  Add(std::max(0.0f, at), t);
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  if (seconds > 0) length_ += seconds;
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> fn) { return InsertCallback(length_, std::move(fn)); }

Sequence& Sequence::InsertCallback(float at, std::function<void()> fn) {
  at = std::max(0.0f, at);
  items_.push_back({at, nullptr, std::move(fn)});
  length_ = std::max(length_, at);
  return *this;
}

void Sequence::Rewind() {
  // Last to first, so when several children drive the same property, the earliest one's start
  // value is what remains.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->tween && it->tween->started_) it->tween->Goto(0.0f);
}

void Sequence::Seek(int loop, float p) {
  const float t = EaseValue(ease(), p) * length_;
  if (loop != last_loop_) {
    // A new loop: a restart shows every child's start again and replays the
    // callbacks; a yoyo turns round where it is.
    if (last_loop_ >= 0 && loop_type_ == LoopType::Restart) {
      Rewind();
      // Below zero, so a callback at time 0 passes the at > from test again.
      last_time_ = -1;
    }
    last_loop_ = loop;
  }
  const bool forward = t >= last_time_;
  const float from = last_time_;
  last_time_ = t;
  // By index, over the items there are now: callbacks may add to the
  // sequence (moving the items) or kill it.
  const std::size_t n = items_.size();
  if (forward) {
    // Callbacks fire in the window (from, t]: one at 1.0 fires on the step from 0.9 to 1.1 and not
    // on the next. Children are driven in the order added, so a later one on the same property
    // writes last.
    for (std::size_t i = 0; i < n && !killed_; ++i) {
      const float at = items_[i].at;
      if (Tween* child = items_[i].tween.get()) {
        if (at <= t || child->started_) child->Goto(t - at);
      } else if (items_[i].callback && at > from && at <= t) {
        // A copy, because the callback may grow items_ and move the stored one while it runs.
        std::function<void()> fn = items_[i].callback;
        CallOnce(fn);
      }
    }
  } else {
    // Going back fires no callbacks, and the reverse order lets the earlier child write last.
    for (std::size_t i = n; i-- > 0 && !killed_;) {
      Tween* child = items_[i].tween.get();
      if (child && child->started_) child->Goto(t - items_[i].at);
    }
  }
}

void Sequence::OnKilled() {
  for (Item& item : items_) {
    if (item.tween) item.tween->Kill(false);
    item.callback = nullptr;  // copied before each call, so safe while one runs
  }
}

// ---- TweenManager ----

TweenManager& TweenManager::current() {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("tweens need an application");
  return app->system<TweenManager>();
}

TweenManager::~TweenManager() {
  // Without callbacks: the application is going away.
  for (auto& t : tweens_) {
    t->on_kill_ = nullptr;
    t->on_complete_ = nullptr;
    t->on_update_ = nullptr;
    t->killed_ = true;
  }
}

void TweenManager::Add(std::shared_ptr<Tween> t) {
  if (t) tweens_.push_back(std::move(t));
}

void TweenManager::AfterTimers() { Update(Time::deltaTime(), Time::unscaledDeltaTime()); }

void TweenManager::Update(float dt, float udt) {
  // An Update called from a callback does nothing, so the list is not erased from in the middle of
  // a pass.
  if (updating_) return;
  updating_ = true;
  // Tweens added by callbacks wait for the next update; the list only
  // grows during the pass, so indexes stay valid.
  const std::size_t n = tweens_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Tween* t = tweens_[i].get();
    try {
      t->Tick(dt, udt);
    } catch (...) {
      // A getter or setter that throws (a script error) ends its own tween
      // only; the others keep running.
      Log::Exception(std::current_exception());
      t->killed_ = true;
    }
  }
  std::erase_if(tweens_, [](const std::shared_ptr<Tween>& t) { return t->killed_ || t->nested_; });
  updating_ = false;
}

int TweenManager::Kill(const Object* target, bool complete) {
  int n = 0;
  // Killed tweens are only marked here and removed by Update. The size is read afresh, so tweens
  // that a callback adds for this target are killed as well.
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    Tween* t = tweens_[i].get();
    if (!t->killed_ && !t->nested_ && t->hasTarget(target)) {
      ++n;
      std::shared_ptr<Tween> keep = tweens_[i];
      keep->Kill(complete);
    }
  }
  return n;
}

int TweenManager::KillAll(bool complete) {
  int n = 0;
  for (std::size_t i = 0; i < tweens_.size(); ++i) {
    if (!tweens_[i]->killed_ && !tweens_[i]->nested_) {
      ++n;
      std::shared_ptr<Tween> keep = tweens_[i];
      keep->Kill(complete);
    }
  }
  return n;
}

int TweenManager::activeCount() const {
  int n = 0;
  for (const auto& t : tweens_)
    if (!t->killed_ && !t->nested_) ++n;
  return n;
}

}  // namespace engine
