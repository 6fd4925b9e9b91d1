/*
 * Moves a machine between states and lets their transitions call back into it while an enter,
 * exit, tick or event step is still running. State runs its own hook first and then its
 * transitions, which may call Goto. Since such a step can change the current state underneath its
 * caller, the machine works on local shared pointers, and Goto and Pop compare cur_state_ again
 * after leaving a state.
 */
#include "host/core/state_machine.h"

#include "host/core/log_system.h"

namespace ostrel {

namespace {

// Index walks: a callback may add transitions to the list being walked.
template <class F>
void ForEachTransition(const std::vector<std::shared_ptr<Transition>>& list, F&& f) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The copy keeps the transition alive through the call, even if the callback makes the vector
    // reallocate.
    std::shared_ptr<Transition> t = list[i];
    if (t) f(*t);
  }
}

void NotFound(std::string_view id) { LogSystem::Error("go to state failed! not find state " + std::string(id)); }

}  // namespace

void EventTransition::OnEvent(const std::string& ev) {
  if (fsm_ && ev == ev_) fsm_->Goto(to_);
}

void FinishTransition::OnStateExit() {
  // When a state calls its own Exit, leaving_ is normally 0 and the jump happens; during Leave the
  // machine has already chosen where to go.
  if (fsm_ && !fsm_->isLeavingState()) fsm_->Goto(to_);
}

void State::OnEvent(const std::string& ev) {
  ForEachTransition(trans_, [&](Transition& t) { t.OnEvent(ev); });
}

void State::Enter() {
  if (is_active_) return;
  is_active_ = true;
  OnEnter();
  ForEachTransition(trans_, [](Transition& t) { t.OnStateEnter(); });
}

void State::Exit() {
  if (!is_active_) return;
  // Cleared before the hooks run: a FinishTransition fired below calls Goto, whose Leave calls
  // Exit on this state again, and that second call must return at once.
  is_active_ = false;
  OnExit();
  ForEachTransition(trans_, [](Transition& t) { t.OnStateExit(); });
}

void State::Tick(float dt) {
  if (!is_active_) return;
  OnTick(dt);
  ForEachTransition(trans_, [](Transition& t) { t.Tick(); });
}

void State::AddTransition(std::shared_ptr<Transition> trans) {
  if (!trans) return;
  // Without a machine yet, the pointer stays unset until set_fsm hands it to the transitions
  // already listed.
  if (fsm_) trans->fsm_ = fsm_;
  trans_.push_back(std::move(trans));
}

void State::set_fsm(StateMachine* fsm) {
  fsm_ = fsm;
  if (fsm)
    for (auto& t : trans_) t->fsm_ = fsm;
}

void StateMachine::AddState(std::shared_ptr<State> state) {
  if (!state) return;
  if (state_dict_.count(state->id())) {
    LogSystem::Error("add state failed, state already exist " + state->id());
    return;
  }
  state->set_fsm(this);
  state_dict_.emplace(state->id(), std::move(state));
}

void StateMachine::RemoveState(std::string_view id) {
  auto it = state_dict_.find(std::string(id));
  if (it == state_dict_.end()) return;
  it->second->set_fsm(nullptr);
  state_dict_.erase(it);
}

bool StateMachine::HasState(std::string_view id) const { return state_dict_.count(std::string(id)) != 0; }

std::shared_ptr<State> StateMachine::GetState(std::string_view id) const {
  auto it = state_dict_.find(std::string(id));
  return it == state_dict_.end() ? nullptr : it->second;
}

void StateMachine::Leave(State& state) {
  // A count rather than a flag, because an exit hook may call Goto and nest another Leave. The
  // guard's destructor lowers it even when Exit throws.
  ++leaving_;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{leaving_};
  state.Exit();
}

void StateMachine::Goto(std::string_view id) {
  // Looked up before anything is left, so an unknown id keeps the current state running.
  auto target = GetState(id);
  if (!target) return NotFound(id);
  if (auto cur = cur_state_) {
    if (cur->id() == target->id()) {
      LogSystem::Warn("try go to self state " + std::string(id));
      return;
    }
    Leave(*cur);
    // The exit step went somewhere itself: that transition stands.
    if (cur_state_ != cur) return;
  }
  cur_state_ = target;
  target->Enter();
  // If entering the target moved on to another state, that inner change has already been notified,
  // and this second notification also finds the later state current.
  OnStateChange();
}

void StateMachine::PushGoTo(std::string_view id) {
  if (!cur_state_) return Goto(id);
  auto target = GetState(id);
  if (!target) return NotFound(id);
  if (target == cur_state_) {
    LogSystem::Warn("try go to self state " + std::string(id));
    return;
  }
  for (const auto& s : stack_) {
    // Entering a suspended state again would skip its enter step and leave
    // an inactive state current after the pops.
    if (s == target) {
      LogSystem::Warn("try push state already in stack " + std::string(id));
      return;
    }
  }
  auto cur = cur_state_;
  stack_.push_back(cur);
  // The suspended state gets OnPush instead of Exit. With A current, pushing B gives the stack [A]
  // with both active; Pop then exits B and calls OnPop on A, without a second Enter.
  cur->OnPush();
  cur_state_ = target;
  target->Enter();
  OnStateChange();
}

void StateMachine::Pop() {
  if (stack_.empty()) {
    LogSystem::Warn("pop state failed, stack is empty!");
    return;
  }
  if (auto cur = cur_state_) {
    Leave(*cur);
    if (cur_state_ != cur) return;  // the exit step went somewhere itself
  }
  if (stack_.empty()) return;  // an exit step stopped the machine
  auto resumed = stack_.back();
  stack_.pop_back();
  cur_state_ = resumed;
  resumed->OnPop();
  OnStateChange();
}

void StateMachine::Stop() {
  if (auto cur = cur_state_) {
    Leave(*cur);
    cur_state_.reset();
  }
  // Suspended states leave too, newest first: kept, they would stay active
  // for good and a later Pop would resume a stale state.
  while (!stack_.empty()) {
    auto s = stack_.back();
    stack_.pop_back();
    Leave(*s);
  }
}

void StateMachine::Tick(float dt) {
  if (auto cur = cur_state_) cur->Tick(dt);
}

void StateMachine::OnEvent(const std::string& ev) {
  // This may change the current state, so the global transitions below can already see the new
  // one.
  if (auto cur = cur_state_) cur->OnEvent(ev);
  ForEachTransition(global_transitions_, [&](Transition& t) { t.OnEvent(ev); });
}

void StateMachine::AddTransition(std::shared_ptr<Transition> trans) {
  if (!trans) return;
  trans->fsm_ = this;
  global_transitions_.push_back(std::move(trans));
}

void StateMachine::AddTransition(std::string_view from, std::shared_ptr<Transition> trans) {
  auto state = GetState(from);
  if (!state) return NotFound(from);
  if (!trans) return;
  trans->fsm_ = this;
  state->AddTransition(std::move(trans));
}

void StateMachine::OnStateChange() { onStateChange.Invoke(); }

}  // namespace ostrel
