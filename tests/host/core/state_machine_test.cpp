#include "host/core/state_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"

namespace ostrel {
namespace {

using Trace = std::vector<std::string>;

// Writes every call into the shared trace ("a.enter", "a.push", ...).
class TracedState : public State {
 public:
  TracedState(std::string id, Trace& trace) : State(std::move(id)), trace_(trace) {}
  void OnEnter() override { trace_.push_back(id() + ".enter"); }
  void OnTick(float) override { trace_.push_back(id() + ".tick"); }
  void OnExit() override { trace_.push_back(id() + ".exit"); }
  void OnPush() override { trace_.push_back(id() + ".push"); }
  void OnPop() override { trace_.push_back(id() + ".pop"); }

 private:
  Trace& trace_;
};

class StateMachineTest : public testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    log = testing::CaptureLog();
    for (const char* id : {"a", "b", "c", "f"}) fsm.AddState(std::make_shared<TracedState>(id, trace));
    fsm.onStateChange += engine::Delegate<void()>([this] { trace.push_back("change"); });
  }
  std::shared_ptr<testing::CapturingLogger> log;
  Trace trace;
  StateMachine fsm;
};

TEST_F(StateMachineTest, GotoPushAndPop) {
  fsm.Goto("a");
  fsm.Goto("a");  // self: a warning, no exit, no enter
  fsm.PushGoTo("b");
  fsm.Tick(0.1f);  // only the current state ticks
  fsm.Pop();
  fsm.Tick(0.1f);
  EXPECT_EQ(trace, (Trace{"a.enter", "change", "a.push", "b.enter", "change", "b.tick", "b.exit", "a.pop", "change", "a.tick"}));
  EXPECT_EQ(log->Count("[Warn]:try go to self state a"), 1);
  EXPECT_EQ(*fsm.curStateID(), "a");
  EXPECT_TRUE(fsm.IsStateActive("a"));
  EXPECT_TRUE(fsm.GetState("a")->is_active());

  fsm.Pop();
  fsm.Goto("nowhere");
  fsm.AddTransition("nowhere", std::make_shared<EventTransition>("e", "b"));
  fsm.AddState(std::make_shared<TracedState>("a", trace));
  EXPECT_EQ(log->Count("[Warn]:pop state failed, stack is empty!"), 1);
  EXPECT_EQ(log->Count("[Error]:go to state failed! not find state nowhere"), 2);
  EXPECT_EQ(log->Count("[Error]:add state failed, state already exist a"), 1);
  EXPECT_EQ(*fsm.curStateID(), "a");
}

TEST_F(StateMachineTest, EventTransitionsActAtOnce) {
  fsm.AddTransition("a", std::make_shared<EventTransition>("ev", "b"));
  fsm.AddTransition("a", std::make_shared<EventTransition>("ev", "c"));  // still evaluated after the first moved
  fsm.AddTransition(std::make_shared<EventTransition>("ev", "f"));        // global, after the state's own
  fsm.Goto("a");
  trace.clear();
  fsm.OnEvent("other");
  fsm.OnEvent("ev");
  EXPECT_EQ(trace, (Trace{"a.exit", "b.enter", "change", "b.exit", "c.enter", "change", "c.exit", "f.enter", "change"}));
  EXPECT_EQ(*fsm.curStateID(), "f");
  EXPECT_NE(fsm.GetState<TracedState>("f"), nullptr);
  EXPECT_EQ(fsm.GetState<InnerState>("f"), nullptr);
}

TEST_F(StateMachineTest, FinishTransitionFiresWhenTheStateEndsItself) {
  fsm.AddTransition("a", std::make_shared<FinishTransition>("b"));
  fsm.Goto("a");
  fsm.GetState("a")->Exit();  // a finished its work
  EXPECT_EQ(*fsm.curStateID(), "b");
  fsm.Goto("a");
  trace.clear();
  fsm.Goto("c");  // leaving through the machine: only the requested target becomes active
  EXPECT_EQ(trace, (Trace{"a.exit", "c.enter", "change"}));
  EXPECT_FALSE(fsm.GetState("b")->is_active());
  trace.clear();
  fsm.Goto("b");
  EXPECT_EQ(trace, (Trace{"c.exit", "b.enter", "change"}));
}

// An exit step that goes somewhere itself decides where the machine is: the
// outer Goto or Pop does not enter its own target over it.
TEST_F(StateMachineTest, AnExitStepsOwnTransitionStands) {
  int bEntered = 0;
  fsm.AddState(std::make_shared<InnerState>("s", nullptr, nullptr, [&] { fsm.Goto("b2"); }));
  fsm.AddState(std::make_shared<InnerState>("b2", [&] { ++bEntered; }));
  fsm.Goto("s");
  fsm.Goto("a");
  ASSERT_NE(fsm.curStateID(), nullptr);
  EXPECT_EQ(*fsm.curStateID(), "b2");
  EXPECT_FALSE(fsm.GetState("a")->is_active());
  fsm.Goto("c");
  fsm.Goto("b2");
  EXPECT_EQ(bEntered, 2) << "entered again after leaving";

  fsm.Goto("a");
  fsm.PushGoTo("s");
  fsm.Pop();  // s's exit goes to b2 instead of resuming a
  EXPECT_EQ(*fsm.curStateID(), "b2");
}

TEST_F(StateMachineTest, StopLeavesEverythingAndGotoStartsFresh) {
  fsm.Goto("a");
  fsm.PushGoTo("b");
  fsm.PushGoTo("a");  // already suspended: refused
  EXPECT_EQ(log->Count("[Warn]:try push state already in stack a"), 1);
  trace.clear();
  fsm.Stop();
  EXPECT_EQ(trace, (Trace{"b.exit", "a.exit"}));  // no change notification
  EXPECT_EQ(fsm.curStateID(), nullptr);
  EXPECT_EQ(fsm.stackDepth(), 0u);
  trace.clear();
  fsm.Goto("c");
  fsm.Pop();
  EXPECT_EQ(trace, (Trace{"c.enter", "change"}));

  // Stopping from inside an enter step, as windows do once opened.
  StateMachine window;
  Trace steps;
  window.AddState(std::make_shared<InnerState>(
      "open", [&] { steps.push_back("open"); window.Stop(); }, nullptr, [&] { steps.push_back("opened"); }));
  window.AddState(std::make_shared<InnerState>("close", [&] { steps.push_back("close"); }));
  window.Goto("open");
  EXPECT_EQ(window.curStateID(), nullptr);
  window.Goto("close");
  window.RemoveState("close");  // the current state stays current
  window.Tick(0.5f);
  EXPECT_EQ(steps, (Trace{"open", "opened", "close"}));
  EXPECT_EQ(*window.curStateID(), "close");
  EXPECT_FALSE(window.HasState("close"));
}

}  // namespace
}  // namespace ostrel
