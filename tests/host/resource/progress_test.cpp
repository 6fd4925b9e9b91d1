/*
 * Checks a progress set by hand, a weighted combination of children and a task counter with
 * one-shot listeners. A combined progress is pulled: reading value() walks the children, and that
 * read is what marks it done and raises its listeners, so the order of value() and isDone()
 * matters. Listeners of a simple progress survive Complete and Reset, while those of an action
 * progress are dropped once called.
 */
#include "host/resource/progress.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/resource/action_progress.h"

namespace ostrel {
namespace {

class ProgressTest : public testing::CleanState {};

TEST_F(ProgressTest, SimpleProgressClampsIgnoresTinyStepsAndNeverCompletesBySetValue) {
  SimpleProgress p;
  int completions = 0;
  p.AddOnComplete([&] { ++completions; });
  struct Case {
    float set, expect;
  };
  // The cases run in order on one object, each starting from the value the last one left. From
  // 0.5, a step of 0.000001 is ignored, while one of 0.00002 is taken.
  for (Case c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.5f, 0.5f}, Case{0.500001f, 0.5f}, Case{0.50002f, 0.50002f}}) {
    p.SetValue(c.set);
    EXPECT_FLOAT_EQ(p.value(), c.expect) << c.set;
  }
  EXPECT_FALSE(p.isDone());
  p.SetValue(0.4f);
  p.Complete();
  EXPECT_TRUE(p.isDone());
  // Being done is a flag of its own: Complete does not push the value to 1.
  EXPECT_FLOAT_EQ(p.value(), 0.4f);
  p.Complete();  // raised again: listeners stay
  EXPECT_EQ(completions, 2);
  p.Reset();
  EXPECT_FALSE(p.isDone());
  EXPECT_EQ(p.value(), 0.0f);
  p.Complete();
  EXPECT_EQ(completions, 3);
}

std::shared_ptr<SimpleProgress> Child(float v, bool done) {
  auto p = std::make_shared<SimpleProgress>();
  p->SetValue(v);
  if (done) p->Complete();
  return p;
}

TEST_F(ProgressTest, CombineProgressInBothModes) {
  struct Case {
    EnumCombineMode mode;
    float w1, w2;
  };
  for (Case c : {Case{EnumCombineMode::PERCENT_MODE, 1, 3}, Case{EnumCombineMode::WEIGHT_MODE, 0.25f, 0.75f}}) {
    CombineProgress cp;
    cp.set_mode(c.mode);
    auto second = Child(0.5f, false);
    cp.Add(Child(0.2f, true), c.w1);
    cp.Add(second, c.w2);
    // The finished child counts as 1 whatever its value of 0.2. By percent this is (1 * 1 + 3 *
    // 0.5) / 4 = 0.625; by weight it is 0.25 * 1 + 0.75 * 0.5 = 0.625.
    EXPECT_FLOAT_EQ(cp.value(), 0.625f);
    EXPECT_FALSE(cp.isDone());
    int completions = 0;
    cp.AddOnComplete([&] { ++completions; });
    second->Complete();
    EXPECT_EQ(cp.value(), 1.0f);  // the read discovers completion
    EXPECT_TRUE(cp.isDone());
    EXPECT_EQ(cp.value(), 1.0f);
    EXPECT_EQ(completions, 1);
    // Adding reopens it.
    cp.Add(Child(0.0f, false), c.w1);
    EXPECT_FALSE(cp.isDone());
    if (c.mode == EnumCombineMode::PERCENT_MODE) {
      // The weights now sum to 1 + 3 + 1 = 5, of which the two finished children make 4.
      EXPECT_FLOAT_EQ(cp.value(), 4.0f / 5.0f);
    }
  }
}

TEST_F(ProgressTest, CombineProgressEdgeCases) {
  CombineProgress empty;
  int completions = 0;
  empty.AddOnComplete([&] { ++completions; });
  EXPECT_EQ(empty.value(), 1.0f);  // no children: complete on the first read
  EXPECT_EQ(completions, 1);

  // A later child that finished early counts only when the walk reaches it.
  CombineProgress order;
  auto first = Child(0.0f, false);
  order.Add(first, 1);
  order.Add(Child(0.0f, true), 1);
  EXPECT_FLOAT_EQ(order.value(), 0.0f);
  first->SetValue(0.5f);
  // This is 0.5 * 1 over a total weight of 2. Counting the finished second child would give 0.75,
  // but the first is still unfinished.
  EXPECT_FLOAT_EQ(order.value(), 0.25f);

  // Weights summing to zero give 0, not NaN.
  CombineProgress zero;
  zero.Add(Child(0.5f, false), 0);
  EXPECT_EQ(zero.value(), 0.0f);

  order.Reset();
  EXPECT_EQ(order.count(), 0u);
  EXPECT_FALSE(order.isDone());
}

TEST_F(ProgressTest, ActionProgressCompletesListenersOnce) {
  ActionProgress p;
  EXPECT_EQ(p.totalTask(), 1);
  std::vector<IActionProgress*> calls;
  p.AddCompleted([&](IActionProgress* h) { calls.push_back(h); });
  p.AddCompleted([&](IActionProgress*) { throw std::runtime_error("listener"); });
  p.AddCompleted([&](IActionProgress* h) { calls.push_back(h); });
  p.set_totalTask(3);
  p.Done();
  EXPECT_TRUE(p.isDone());
  // Done fills the count up to the total, so no step-by-step counting is needed first.
  EXPECT_EQ(p.completeTask(), 3);
  EXPECT_EQ(p.progress(), 1.0f);
  EXPECT_EQ(calls, (std::vector<IActionProgress*>{&p, &p}));  // a throwing listener does not stop the rest
  p.Done();
  EXPECT_EQ(calls.size(), 2u);  // dropped after the first completion
  p.Reset();
  EXPECT_FALSE(p.isDone());
  EXPECT_EQ(p.completeTask(), 0);
  EXPECT_EQ(p.totalTask(), 3);
}

TEST_F(ProgressTest, ListenersStillWaitingWhenTheApplicationEndsAreDroppedUncalled) {
  std::weak_ptr<ActionProgress> waiting;
  int calls = 0;
  {
    engine::Application app;
    auto kept = std::make_shared<ActionProgress>();
    // The captured pointer makes a cycle: the handle owns the listener and the listener owns the
    // handle. Only dropping the listener can free it.
    kept->AddCompleted([kept, &calls](IActionProgress*) { ++calls; });  // keeps its handle until done
    waiting = kept;
    {
      ActionProgress gone;  // a list that dies first is forgotten
      gone.AddCompleted([&](IActionProgress*) { ++calls; });
    }
    ActionProgress fired;
    fired.AddCompleted([&](IActionProgress*) { ++calls; });
    // This listener has had its call, so the end of the application must not raise it again.
    fired.Done();
    EXPECT_EQ(calls, 1);
  }
  EXPECT_TRUE(waiting.expired()) << "the handle kept by its own listener is freed";
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ostrel
