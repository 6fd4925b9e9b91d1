/*
 * Drives the application's timer queue frame by frame and compares what fired, and in which frame,
 * with a written-out list. A test schedules callbacks, advances game time through Steps, and the
 * callbacks use Note to append their label and the current frame number to lines. Entries such as
 * "a 2" therefore pin both firing order and frame. Frame numbers start at 1 with the first step
 * and keep counting through a test, so a later phase continues from the earlier steps.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "tests/engine/core/core_test_support.h"

using engine::Application;
using engine::TimerHandle;
using engine::Time;

namespace {

using Lines = std::vector<std::string>;

class TimersTest : public ::testing::Test {
 protected:
  void Steps(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) app.Step(dt);
  }
  void Note(const std::string& s) { lines.push_back(s + " " + std::to_string(Time::frameCount())); }

  // Declared before app, so the capture is in place while the application is built and is still
  // there when it is destroyed.
  enginetest::LogCapture log;
  Application app;
  Lines lines;
};

TEST_F(TimersTest, OneShotsFireOnceWhenDueInDueOrder) {
  // With 0.1 s frames, the 0.15 s timer is first due at 0.2 s (frame 2) and the 0.25 s ones at 0.3
  // s (frame 3), although "b" was added before "a".
  app.timers().After(0.25, [&] { Note("b"); });
  app.timers().After(0.15, [&] { Note("a"); });
  app.timers().After(0.25, [&] { Note("c"); });  // same due time: order added
  TimerHandle cancelled = app.timers().After(0.1, [&] { Note("x"); });
  EXPECT_EQ(app.timers().count(), 4u);
  EXPECT_TRUE(app.timers().Cancel(cancelled));
  EXPECT_FALSE(app.timers().Cancel(cancelled));
  Steps(5);
  EXPECT_EQ(lines, (Lines{"a 2", "b 3", "c 3"}));
  EXPECT_EQ(app.timers().count(), 0u);
}

TEST_F(TimersTest, UsesGameTime) {
  Time::SetTimeScale(0.5f);
  // At half speed a 0.1 s step moves game time by 0.05 s, so the 0.1 s delay takes two steps.
  app.timers().After(0.1, [&] { Note("t"); });
  Steps(1);
  EXPECT_TRUE(lines.empty());
  Steps(1);
  EXPECT_EQ(lines, (Lines{"t 2"}));
}

TEST_F(TimersTest, TimersAddedDuringTheTimerStepWaitForALaterFrame) {
  app.timers().After(0, [&] {
    Note("outer");
    app.timers().After(0, [&] { Note("inner"); });
    // A negative delay is accepted and acts like zero: it waits for the next frame and does not
    // overtake "inner", which was added before it.
    app.timers().After(-1, [&] { Note("inner2"); });
  });
  Steps(2);
  EXPECT_EQ(lines, (Lines{"outer 1", "inner 2", "inner2 2"}));
}

TEST_F(TimersTest, RepeatingFiresAtMostOncePerFrameAndKeepsItsPhase) {
  int fired = 0;
  TimerHandle h = app.timers().Every(0.1, [&] { ++fired; });
  // Due times 0.1, 0.2 and 0.3 have passed. The next one stays on the original grid at 0.4, not
  // 0.45, which the steps to 0.39 and 0.41 tell apart.
  Steps(1, 0.35f);  // three periods passed: one call
  EXPECT_EQ(fired, 1);
  Steps(1, 0.04f);  // t = 0.39: next due at 0.4
  EXPECT_EQ(fired, 1);
  Steps(1, 0.02f);
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(app.timers().IsActive(h));
  app.timers().Cancel(h);
  Steps(3);
  EXPECT_EQ(fired, 2);

  int every_frame = 0;
  // A zero period means one call per frame. A negative period is refused, unlike a negative delay
  // for After.
  app.timers().Every(0, [&] { ++every_frame; });
  Steps(3);
  EXPECT_EQ(every_frame, 3);
  EXPECT_THROW(app.timers().Every(-1, [] {}), engine::ArgumentError);
}

TEST_F(TimersTest, CallbacksMayCancelThemselvesAndOthersAndMayThrow) {
  TimerHandle self, other;
  int self_calls = 0;
  // The handles are captured by reference because they are assigned only once Every and After
  // return. By the time the callback runs, both hold real values.
  self = app.timers().Every(0.1, [&] {
    ++self_calls;
    app.timers().Cancel(self);
    app.timers().Cancel(other);
    // Thrown after both cancellations: the exception is logged and must not keep "third", due in
    // the same frame, from running.
    throw std::runtime_error("timer failed");
  });
  other = app.timers().After(0.1, [&] { Note("other"); });
  TimerHandle third = app.timers().After(0.1, [&] { Note("third"); });
  Steps(3);
  EXPECT_EQ(self_calls, 1);
  EXPECT_EQ(lines, (Lines{"third 1"}));
  EXPECT_FALSE(app.timers().IsActive(third));
  EXPECT_TRUE(log.Contains("timer failed"));
  EXPECT_EQ(app.timers().count(), 0u);
}

TEST_F(TimersTest, StaleHandlesDoNotReachReusedSlots) {
  TimerHandle first = app.timers().After(0, [&] { Note("first"); });
  Steps(1);
  // A finished timer's handle must not match or cancel a later timer, even if that one takes over
  // its storage.
  TimerHandle second = app.timers().After(1, [&] { Note("second"); });
  EXPECT_FALSE(first == second);
  EXPECT_FALSE(app.timers().Cancel(first));
  EXPECT_TRUE(app.timers().IsActive(second));

  // Clear drops every timer; their handles stay stale for the timers after it.
  app.timers().Clear();
  EXPECT_FALSE(app.timers().IsActive(second));
  TimerHandle third = app.timers().After(0, [&] { Note("third"); });
  EXPECT_FALSE(app.timers().Cancel(second));
  EXPECT_TRUE(app.timers().IsActive(third));
  Steps(1);
  EXPECT_EQ(lines, (Lines{"first 1", "third 2"}));
}

// Timers and posts of an owner that is gone never run.
TEST_F(TimersTest, TimersAndPostsOfADeadOwnerNeverRun) {
  engine::GameObject* g = engine::GameObject::Create("owner");
  const engine::WeakLife owner = g->Life();
  // The owner is still alive while the timers and posts are added, so PostToMainThread accepts its
  // callback. Destroying it before the first step must silence all four, while "free", which has
  // no owner, still runs.
  app.timers().After(0.05, [&] { Note("once"); }, owner);
  engine::TimerHandle every = app.timers().Every(0.1, [&] { Note("every"); }, owner);
  app.delivery().Post(owner, [&] { Note("posted"); });
  EXPECT_TRUE(engine::PostToMainThread(owner, [&] { Note("posted too"); }));
  app.timers().After(0.05, [&] { Note("free"); });
  engine::Object::DestroyImmediate(g);
  Steps(3);
  EXPECT_EQ(lines, (Lines{"free 1"}));
  EXPECT_FALSE(app.timers().IsActive(every)) << "dropped once its owner was seen gone";
  EXPECT_EQ(app.timers().count(), 0u);

  engine::GameObject* alive = engine::GameObject::Create("alive");
  app.timers().After(0, [&] { Note("alive"); }, alive->Life());
  app.delivery().Post(alive->Life(), [&] { Note("post alive"); });
  Steps(1);
  // Posts run ahead of timers within a frame, so "post alive" comes first although its timer was
  // added earlier.
  EXPECT_EQ(lines, (Lines{"free 1", "post alive 4", "alive 4"}));
}

// Timers of one due time share a queue entry: their order, cancellation from
// a sibling's callback and a Clear from inside a callback must all hold.
TEST_F(TimersTest, GroupsOfTheSameDueTimeKeepOrderCancelAndClear) {
  std::vector<TimerHandle> group;
  for (int i = 0; i < 4; ++i)
    group.push_back(app.timers().Every(0.1, [this, i, &group] {
      Note("g" + std::to_string(i));
      // Cancels a sibling that is already due in this very frame, so "g2" must be missing from
      // frame 2 and not just from later ones.
      if (i == 0 && Time::frameCount() == 2) app.timers().Cancel(group[2]);
    }));
  app.timers().Every(0.1, [&] { Note("late"); });  // joins the group, added last
  Steps(2);
  EXPECT_EQ(lines, (Lines{"g0 1", "g1 1", "g2 1", "g3 1", "late 1", "g0 2", "g1 2", "g3 2", "late 2"}));

  lines.clear();
  app.timers().Clear();
  app.timers().Every(0, [&] {
    Note("clearing");
    // Clear drops the running timer and "never", which is due in the same frame. The timer added
    // right after it belongs to the emptied queue, survives and fires one frame later.
    app.timers().Clear();
    app.timers().After(0, [&] { Note("after clear"); });
  });
  app.timers().Every(0, [&] { Note("never"); });
  Steps(3);
  EXPECT_EQ(lines, (Lines{"clearing 3", "after clear 4"}));
  EXPECT_EQ(app.timers().count(), 0u);
}

// A group of one due time whose members differ (another period, an owner, a
// one-shot, one added from a callback) still fires each member when due, in
// order, and splits where their next due times part.
TEST_F(TimersTest, MixedGroupsFireEachMemberWhenDue) {
  engine::GameObject* g = engine::GameObject::Create("owner");
  app.timers().Every(0.1, [&] { Note("a"); });
  app.timers().Every(0.2, [&] { Note("slow"); });
  app.timers().Every(0.1, [&] { Note("owned"); }, g->Life());
  app.timers().After(0.1, [&] { Note("once"); });
  app.timers().Every(0.1, [&] {
    Note("b");
    // Added while the 0.1 s group is firing, so it is due at 0.2. It must come after "b" there,
    // which means a repeating timer keeps its place ahead of timers its own callback adds.
    if (Time::frameCount() == 1) app.timers().Every(0.1, [&] { Note("new"); });
  });
  Steps(1, 0.1f);
  Steps(1, 0.1f);
  // From here "owned" is silent. "slow" is absent from frame 3 as well, since its next due time is
  // 0.4.
  engine::Object::DestroyImmediate(g);
  Steps(1, 0.1f);
  // "slow" was scheduled for 0.2 before the others were rescheduled for it.
  EXPECT_EQ(lines, (Lines{"a 1", "owned 1", "once 1", "b 1",             //
                         "slow 2", "a 2", "owned 2", "b 2", "new 2",  //
                         "a 3", "b 3", "new 3"}));
}

}  // namespace
