#pragma once
// A finite-state machine with string-named states, transitions per state and
// global ones, a stack of suspended states and a change notification. The
// owner ticks it and feeds it events; transitions act at once, also from
// inside enter, exit and tick steps. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/delegate.h"

namespace ostrel {

class StateMachine;

class Transition {
 public:
  virtual ~Transition() = default;
  virtual void Tick() {}
  virtual void OnStateEnter() {}
  virtual void OnStateExit() {}
  virtual void OnEvent(const std::string& ev) { (void)ev; }

  // Set when the transition is added to a machine or to one of its states.
  StateMachine* fsm_ = nullptr;
};

// Goes to `to` when the event `ev` arrives (exact match).
class EventTransition : public Transition {
 public:
  EventTransition(std::string ev, std::string to) : ev_(std::move(ev)), to_(std::move(to)) {}
  void OnEvent(const std::string& ev) override;

 private:
  std::string ev_;
  std::string to_;
};

// Goes to `to` when its state exits itself (calls its own Exit) because its
// work is done. Leaving the state through the machine (Goto, Pop, Stop) does
// not fire it.
class FinishTransition : public Transition {
 public:
  explicit FinishTransition(std::string to) : to_(std::move(to)) {}
  void OnStateExit() override;

 private:
  std::string to_;
};

class State {
 public:
  explicit State(std::string id) : id_(std::move(id)) {}
  virtual ~State() = default;

  // Passes the event to each transition in order.
  virtual void OnEvent(const std::string& ev);
  virtual void OnEnter() {}
  virtual void OnTick(float dt) { (void)dt; }
  virtual void OnExit() {}
  virtual void OnPush() {}
  virtual void OnPop() {}

  // Each does nothing when the state is already in (Enter) or out (Exit,
  // Tick) of activity.
  void Enter();
  void Exit();
  void Tick(float dt);
  void AddTransition(std::shared_ptr<Transition> trans);

  const std::string& id() const { return id_; }
  StateMachine* fsm() const { return fsm_; }
  void set_fsm(StateMachine* fsm);
  bool is_active() const { return is_active_; }

 private:
  std::string id_;
  StateMachine* fsm_ = nullptr;
  bool is_active_ = false;
  std::vector<std::shared_ptr<Transition>> trans_;
};

// A state made of callbacks, each optional.
class InnerState : public State {
 public:
  InnerState(std::string id, std::function<void()> on_enter = {}, std::function<void(float)> on_tick = {},
             std::function<void()> on_exit = {})
      : State(std::move(id)),
        on_enter_(std::move(on_enter)),
        on_tick_(std::move(on_tick)),
        on_exit_(std::move(on_exit)) {}
  void OnEnter() override {
    if (on_enter_) on_enter_();
  }
  void OnTick(float dt) override {
    if (on_tick_) on_tick_(dt);
  }
  void OnExit() override {
    if (on_exit_) on_exit_();
  }

 private:
  std::function<void()> on_enter_;
  std::function<void(float)> on_tick_;
  std::function<void()> on_exit_;
};

class StateMachine {
 public:
  StateMachine() = default;
  virtual ~StateMachine() = default;
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  // Raised after the current state changed.
  engine::Event<> onStateChange;

  // Refuses (logs) a state whose id is taken.
  void AddState(std::shared_ptr<State> state);
  // Unregisters the state; the current state stays current even if it is this one.
  void RemoveState(std::string_view id);
  bool HasState(std::string_view id) const;
  std::shared_ptr<State> GetState(std::string_view id) const;
  template <class T>
  std::shared_ptr<T> GetState(std::string_view id) const {
    return std::dynamic_pointer_cast<T>(GetState(id));
  }
  bool IsStateActive(const State& state) const { return IsStateActive(std::string_view(state.id())); }
  bool IsStateActive(std::string_view id) const { return cur_state_ && cur_state_->id() == id; }
  // The current state's id, or null.
  const std::string* curStateID() const { return cur_state_ ? &cur_state_->id() : nullptr; }
  std::shared_ptr<State> curState() const { return cur_state_; }
  std::size_t stackDepth() const { return stack_.size(); }

  // Leaves the current state and enters the state `id`.
  void Goto(std::string_view id);
  // Suspends the current state (it stays active but is neither ticked nor
  // given events) and enters the state `id`.
  void PushGoTo(std::string_view id);
  // Leaves the current state and resumes the last suspended one.
  void Pop();
  // Leaves the current state and every suspended one; none is current after.
  void Stop();
  void Tick(float dt);
  // The current state's transitions first, then the global ones.
  void OnEvent(const std::string& ev);
  void AddTransition(std::shared_ptr<Transition> trans);
  void AddTransition(std::string_view from, std::shared_ptr<Transition> trans);

  // True while the machine itself takes a state out (Goto, Pop, Stop).
  bool isLeavingState() const { return leaving_ > 0; }

 protected:
  virtual void OnStateChange();

 private:
  void Leave(State& state);

  std::shared_ptr<State> cur_state_;
  std::unordered_map<std::string, std::shared_ptr<State>> state_dict_;
  std::vector<std::shared_ptr<Transition>> global_transitions_;
  std::vector<std::shared_ptr<State>> stack_;
  int leaving_ = 0;
};

}  // namespace ostrel
