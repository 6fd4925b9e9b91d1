#pragma once
// Frame routines: C++20 coroutines resumed by the frame loop.
//
//   engine::Routine Blink(Light* l) {
//     for (;;) { l->Toggle(); co_await engine::WaitSeconds{0.5}; }
//   }
//   component->StartRoutine(Blink(light));
//
// Starting a routine runs its body at once up to the first suspension. Every
// wait then lasts until a later frame's routine step: NextFrame (the next
// one), WaitSeconds (game time), WaitUntil (a condition checked each frame),
// an asynchronous operation (until its completed event was raised; one
// already delivered does not suspend), a RoutineHandle (until that routine
// ends). Awaiting a Routine runs it inline as a child and continues when it
// ends; its exception propagates to the parent. A routine ends when its
// component is destroyed or its game object deactivated, or when stopped; an
// exception that leaves it is logged and ends it. Resumes go in start order.
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/life.h"
#include "engine/core/component.h"

namespace engine {

class AsyncOperation;
class Component;
class Routines;
struct RoutineState;

struct NextFrame {};
struct WaitSeconds {
  double seconds = 0;
};
struct WaitUntil {
  std::function<bool()> condition;
};

class RoutineHandle {
 public:
  RoutineHandle() = default;
  // True when it refers to a routine (finished or not).
  explicit operator bool() const { return state_ != nullptr; }
  // Finished, stopped or never started.
  bool isDone() const;
  friend bool operator==(const RoutineHandle& a, const RoutineHandle& b) { return a.state_ == b.state_; }

 private:
  friend class Routines;
  friend class Routine;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  std::shared_ptr<RoutineState> state_;
};

namespace detail {
struct WaitAwaiter {
  bool ready;
  bool await_ready() const noexcept { return ready; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  void await_resume() const noexcept {}
};
}  // namespace detail

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  ~Routine();
  bool valid() const { return static_cast<bool>(h_); }

  struct ChildAwaiter {
    Handle child;
    ~ChildAwaiter();
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume();
  };

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    RoutineState* state = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    detail::WaitAwaiter await_transform(NextFrame);
    detail::WaitAwaiter await_transform(WaitSeconds wait);
    detail::WaitAwaiter await_transform(WaitUntil wait);
    detail::WaitAwaiter await_transform(const RoutineHandle& other);
    detail::WaitAwaiter await_transform(AsyncOperation& op);
    template <class Op>
      requires std::derived_from<Op, AsyncOperation>
    detail::WaitAwaiter await_transform(const std::shared_ptr<Op>& op) {
      return AwaitOperation(std::shared_ptr<AsyncOperation>(op));
    }
    ChildAwaiter await_transform(Routine child) noexcept { return ChildAwaiter{std::exchange(child.h_, {})}; }

   private:
    detail::WaitAwaiter AwaitOperation(std::shared_ptr<AsyncOperation> op);
  };

 private:
  friend class Routines;
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

// The routine scheduler of one application.
class Routines final : public RoutineHost {
 public:
  Routines() = default;
  ~Routines();
  Routines(const Routines&) = delete;
  Routines& operator=(const Routines&) = delete;

  // Runs the body up to its first suspension and schedules the rest. With an
  // owner, the routine ends when the owner is destroyed or deactivated;
  // starting on an inactive owner logs an error and returns a done handle.
  RoutineHandle Start(Component* owner, Routine routine);
  RoutineHandle Start(Routine routine) { return Start(nullptr, std::move(routine)); }
  void Stop(const RoutineHandle& handle);
  void StopAll(const Component* owner);
  // The frame step: resumes every routine whose wait is over, in start order.
  void Resume();
  // Routines not yet finished.
  std::size_t count() const;
  // Ends every routine (teardown).
  void Clear();

  // RoutineHost: a component being destroyed ends its routines at once.
  void EndRoutinesOf(const Component& owner) override { StopAll(&owner); }
  void StopRoutine(const RoutineHandle& handle) override { Stop(handle); }

 private:
  void Finish(RoutineState& s);
  bool Ready(RoutineState& s, int frame, double time);

  std::vector<std::shared_ptr<RoutineState>> list_;
  std::size_t finished_ = 0;
  int resuming_ = 0;
};

// Component::StartRoutine: starts the routine on the current application's
// scheduler, owned by `owner`. InvalidOperationError without an application.
RoutineHandle StartRoutineOn(Component& owner, Routine routine);

}  // namespace engine
