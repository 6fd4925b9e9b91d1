/*
 * Runs coroutines in slices, one per frame at most after the first. Start runs a routine up to its
 * first wait; each co_await goes through await_transform, which records the wait in the shared
 * RoutineState, and Resume later tests that wait and continues the innermost coroutine. Ended
 * entries stay in the list until the outermost Resume is over, so indexes hold while routine code
 * runs.
 */
#include "engine/runtime/routine.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/threads.h"
#include "engine/runtime/application.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/time.h"

namespace engine {

// Shared by the list, the handles and any routine waiting on this one, so finished stays readable
// after the entry has left the list.
struct RoutineState {
  enum class Wait { None, Frame, Seconds, Until, Operation, Routine };

  // Owns the outermost frame. Child frames belong to awaiters inside their parents' frames, so
  // destroying root takes the whole chain.
  Routine::Handle root;
  // The innermost coroutine, the one to resume; it equals root when no child is being awaited.
  std::coroutine_handle<> leaf;
  // May dangle: check owner_life before following it.
  const Component* owner = nullptr;
  WeakLife owner_life;

  Wait wait = Wait::None;
  int wait_frame = 0;
  double until = 0;
  std::function<bool()> condition;
  std::shared_ptr<AsyncOperation> op;
  std::shared_ptr<RoutineState> other;

  // True while the routine's code is on the stack, when its frames must not be destroyed.
  bool running = false;
  bool finished = false;

  void ClearWait() {
    // Only the waits that hold something have anything to drop.
    switch (wait) {
      case Wait::Until:
        condition = nullptr;
        break;
      case Wait::Operation:
        op.reset();
        break;
      case Wait::Routine:
        other.reset();
        break;
      default:
        break;
    }
    wait = Wait::None;
  }
  void DestroyFrames() {
    if (root) {
      // The members are emptied first, so a destructor in the frame that stops this routine again
      // finds nothing left to destroy.
      Routine::Handle h = root;
      root = {};
      leaf = {};
      h.destroy();
    }
  }
};

bool RoutineHandle::isDone() const { return !state_ || state_->finished; }

// --- Routine ---

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (h_) h_.destroy();
    h_ = std::exchange(other.h_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

Routine::ChildAwaiter::~ChildAwaiter() {
  if (child) child.destroy();
}

// The child takes over the parent's state, so a wait inside it suspends the whole routine.
// Returning its handle starts it at once, without nesting another resume call.
std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
  promise_type& p = child.promise();
  p.state = parent.promise().state;
  p.continuation = parent;
  if (p.state) p.state->leaf = child;
  return child;
}

void Routine::ChildAwaiter::await_resume() {
  if (child && child.promise().error) {
    std::exception_ptr e = child.promise().error;
    std::rethrow_exception(e);
  }
}

// A finished child hands control straight back to its parent in the same frame. The root has no
// continuation, so control returns to whoever called resume, who then sees root.done().
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  promise_type& p = h.promise();
  if (p.continuation) {
    if (p.state) p.state->leaf = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

namespace {
// Without a state there is nobody to resume the coroutine, so it goes on without waiting.
detail::WaitAwaiter Suspend(RoutineState* s, RoutineState::Wait wait) {
  if (!s) return {true};
  s->wait = wait;
  s->wait_frame = Time::frameCount();
  return {false};
}
}  // namespace

detail::WaitAwaiter Routine::promise_type::await_transform(NextFrame) {
  return Suspend(state, RoutineState::Wait::Frame);
}

// Waiting 0.5 at time 10 sets until to 10.5, and the first later frame at or past that resumes it.
// Zero seconds still waits for another frame.
detail::WaitAwaiter Routine::promise_type::await_transform(WaitSeconds wait) {
  detail::WaitAwaiter a = Suspend(state, RoutineState::Wait::Seconds);
  if (state) state->until = Time::time() + wait.seconds;
  return a;
}

detail::WaitAwaiter Routine::promise_type::await_transform(WaitUntil wait) {
  if (!wait.condition) return {true};
  detail::WaitAwaiter a = Suspend(state, RoutineState::Wait::Until);
  if (state) state->condition = std::move(wait.condition);
  return a;
}

detail::WaitAwaiter Routine::promise_type::await_transform(const RoutineHandle& other) {
  if (other.isDone()) return {true};
  detail::WaitAwaiter a = Suspend(state, RoutineState::Wait::Routine);
  if (state) state->other = other.state_;
  return a;
}

detail::WaitAwaiter Routine::promise_type::await_transform(AsyncOperation& op) {
  return AwaitOperation(op.shared_from_this());
}

detail::WaitAwaiter Routine::promise_type::AwaitOperation(std::shared_ptr<AsyncOperation> op) {
  // Tests delivery rather than isDone, so the routine goes on only after the completed event was
  // raised.
  if (!op || op->isDelivered()) return {true};
  detail::WaitAwaiter a = Suspend(state, RoutineState::Wait::Operation);
  if (state) state->op = std::move(op);
  return a;
}

// --- Routines ---

Routines::~Routines() { Clear(); }

namespace {
bool OwnerActive(const Component* owner) {
  const GameObject* g = owner->gameObject();
  return g && !g->isDetached() && g->activeInHierarchy();
}

// Must come before Finish, which destroys the promise holding the error.
void ReportEnd(RoutineState& s) {
  if (s.root && s.root.done() && s.root.promise().error) Log::Exception(s.root.promise().error);
}
}  // namespace

RoutineHandle Routines::Start(Component* owner, Routine routine) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto s = std::make_shared<RoutineState>();
  if (!routine.h_) {
    s->finished = true;
    return RoutineHandle(s);
  }
  if (owner && (!owner->IsAlive() || !OwnerActive(owner))) {
    const GameObject* g = owner->gameObject();
    Log::Error("Coroutine couldn't be started because the the game object '" + (g ? g->name() : std::string()) +
               "' is inactive!");
    s->finished = true;
    return RoutineHandle(s);
  }
  s->root = std::exchange(routine.h_, {});
  s->leaf = s->root;
  s->root.promise().state = s.get();
  s->owner = owner;
  if (owner) {
    s->owner_life = owner->Life();
    Attach(*owner, this);
  }
  // Listed before its first slice, so a StopAll called from inside that slice finds it.
  list_.push_back(s);

  s->running = true;
  s->leaf.resume();
  s->running = false;
  if (s->finished) {
    s->DestroyFrames();  // stopped from inside
  } else if (s->root.done()) {
    ReportEnd(*s);
    Finish(*s);
  }
  return RoutineHandle(s);
}

// The finished_ count goes up once per entry, which keeps count() right. A routine that stops
// itself runs on to its next wait, and its resumer then destroys the frames.
void Routines::Finish(RoutineState& s) {
  if (!s.finished) {
    s.finished = true;
    ++finished_;
  }
  s.ClearWait();
  if (!s.running) s.DestroyFrames();
}

void Routines::Stop(const RoutineHandle& handle) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!handle.state_ || handle.state_->finished) return;
  Finish(*handle.state_);
}

// Goes by index because destructors run by Finish may start routines and grow the list. A null
// owner stops the routines that have none.
void Routines::StopAll(const Component* owner) {
  ENGINE_ASSERT_MAIN_THREAD();
  for (std::size_t i = 0; i < list_.size(); ++i) {
    RoutineState& s = *list_[i];
    if (!s.finished && s.owner == owner) Finish(s);
  }
}

bool Routines::Ready(RoutineState& s, int frame, double time) {
  // A wait never ends in the frame it began: NextFrame awaited during Update of frame 12 is
  // refused by that frame's Resume and passes in 13.
  if (s.wait_frame >= frame) return false;
  switch (s.wait) {
    case RoutineState::Wait::None:
    case RoutineState::Wait::Frame:
      return true;
    case RoutineState::Wait::Seconds:
      return time >= s.until;
    case RoutineState::Wait::Until:
      return s.condition();
    case RoutineState::Wait::Operation:
      return s.op->isDelivered();
    case RoutineState::Wait::Routine:
      return s.other->finished;
  }
  return true;
}

void Routines::Resume() {
  ENGINE_ASSERT_MAIN_THREAD();
  const int frame = Time::frameCount();
  const double time = Time::time();
  ++resuming_;
  // Routines started during this pass lie beyond n and wait for the next one.
  const std::size_t n = list_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState* s = list_[i].get();
    if (s->finished) continue;
    // An inactive owner ends its routines rather than pausing them. The life test comes first
    // because OwnerActive follows the pointer.
    if (s->owner && (s->owner_life.expired() || !OwnerActive(s->owner))) {
      Finish(*s);
      continue;
    }
    bool ready;
    try {
      // A routine waiting a frame is the common case.
      ready = s->wait == RoutineState::Wait::Frame ? s->wait_frame < frame : Ready(*s, frame, time);
    } catch (...) {
      Log::Exception(std::current_exception());
      Finish(*s);
      continue;
    }
    if (!ready) continue;
    // Cleared before resuming, since the code that runs next may record a new wait.
    s->ClearWait();
    s->running = true;
    s->leaf.resume();
    s->running = false;
    if (s->finished) {
      s->DestroyFrames();
    } else if (s->root.done()) {
      ReportEnd(*s);
      Finish(*s);
    }
  }
  --resuming_;
  // A nested Resume must not erase entries the outer loop is still indexing.
  if (resuming_ == 0 && finished_ > 0) {
    std::erase_if(list_, [](const std::shared_ptr<RoutineState>& s) { return s->finished; });
    finished_ = 0;
  }
}

std::size_t Routines::count() const { return list_.size() - finished_; }

void Routines::Clear() {
  for (std::size_t i = 0; i < list_.size(); ++i) {
    RoutineState& s = *list_[i];
    // Live owners still hosted here are detached, as the destructor also comes this way.
    if (s.owner && !s.owner_life.expired() && HostOf(*s.owner) == this)
      Attach(const_cast<Component&>(*s.owner), nullptr);
    s.finished = true;
    s.ClearWait();
    if (!s.running) s.DestroyFrames();
  }
  list_.clear();
  finished_ = 0;
}

RoutineHandle StartRoutineOn(Component& owner, Routine routine) {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("StartRoutine needs an application");
  return app->routines().Start(&owner, std::move(routine));
}

}  // namespace engine
