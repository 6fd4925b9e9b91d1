/*
 * Checks the coroutines that components start and own. A body runs inside StartRoutine up to its
 * first wait; after that Application::Step resumes it once the frame, game time, operation, other
 * routine or condition it waits for is ready. A routine ends early when it is stopped, when its
 * component is destroyed or when its object is deactivated, and its locals are then destroyed. An
 * error nobody catches ends the routine and is logged. The tests follow all this through the
 * journal, the returned handles and the count of live routines.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/time.h"
#include "tests/engine/core/core_test_support.h"

using engine::Application;
using engine::GameObject;
using engine::NextFrame;
using engine::Routine;
using engine::RoutineHandle;
using engine::Time;
using enginetest::journal;

namespace {

using Lines = std::vector<std::string>;

struct Host : engine::Component {};

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().Clear();
    // The app member is already constructed when SetUp runs, and Create needs it.
    host = GameObject::Create("host")->AddComponent<Host>();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) app.Step(0.1f);
  }
  static std::string F() { return std::to_string(Time::frameCount()); }

  enginetest::LogCapture log;
  Application app;
  Host* host = nullptr;
};

// Takes the name by value, so the coroutine keeps its own copy; a reference to the caller's
// temporary would dangle after the first wait. With frames = 2 it writes one begin line and two
// more.
Routine Named(std::string name, int frames) {
  journal().Add(name + " begins " + std::to_string(Time::frameCount()));
  for (int i = 0; i < frames; ++i) {
    co_await NextFrame{};
    journal().Add(name + " " + std::to_string(Time::frameCount()));
  }
}

TEST_F(RoutineTest, BodyRunsAtOnceThenOncePerFrameInStartOrder) {
  Steps(1);
  host->StartRoutine(Named("a", 2));
  host->StartRoutine(Named("b", 1));
  EXPECT_EQ(journal().lines, (Lines{"a begins 1", "b begins 1"}));
  Steps(3);
  EXPECT_EQ(journal().lines, (Lines{"a begins 1", "b begins 1", "a 2", "b 2", "a 3"}));
  EXPECT_EQ(app.routines().count(), 0u);
}

TEST_F(RoutineTest, RoutineStartedDuringTheResumeStepResumesNextFrame) {
  auto outer = [](Host* h) -> Routine {
    co_await NextFrame{};
    // The inner body begins inside this call, in frame 1, but its first wait is not met by the
    // resume step already under way, so it goes on in frame 2.
    h->StartRoutine(Named("inner", 1));
    journal().Add("outer continues " + F());
  };
  host->StartRoutine(outer(host));
  Steps(2);
  EXPECT_EQ(journal().lines, (Lines{"inner begins 1", "outer continues 1", "inner 2"}));
}

TEST_F(RoutineTest, WaitSecondsUsesGameTime) {
  auto r = []() -> Routine {
    co_await engine::WaitSeconds{0.25};
    journal().Add("waited " + F());
  };
  Time::SetTimeScale(0.5f);  // 0.05 s of game time per step
  host->StartRoutine(r());
  // Four steps make 0.20 s of game time, short of the 0.25 s; the fifth reaches it.
  Steps(4);
  EXPECT_TRUE(journal().lines.empty());
  Steps(1);
  EXPECT_EQ(journal().lines, (Lines{"waited 5"}));
}

TEST_F(RoutineTest, WaitsForAnOperationThatCompletesTwoFramesLater) {
  auto op = std::make_shared<engine::AsyncOperation>();
  bool seen_done = false;
  // The coroutine reaches its captures through the lambda object, so r must live as long as the
  // routine may run. A temporary lambda would leave it dangling.
  auto r = [&]() -> Routine {
    co_await op;
    seen_done = op->isDone() && op->isDelivered();
    journal().Add("resumed " + F());
  };
  op->completed += [](engine::AsyncOperation&) { journal().Add("completed " + F()); };
  host->StartRoutine(r());
  Steps(2);
  // Marked done between frames 2 and 3. Frame 3 delivers first and resumes routines later, so the
  // handler's line comes before the routine's.
  op->MarkDone();
  EXPECT_TRUE(journal().lines.empty());
  Steps(1);
  EXPECT_EQ(journal().lines, (Lines{"completed 3", "resumed 3"}));
  EXPECT_TRUE(seen_done);

  // A delivered operation does not suspend.
  journal().Clear();
  auto again = [&]() -> Routine {
    co_await *op;
    journal().Add("no wait " + F());
  };
  host->StartRoutine(again());
  // No Step lies between the start and this check, so the whole body ran inside StartRoutine.
  EXPECT_EQ(journal().lines, (Lines{"no wait 3"}));
}

TEST_F(RoutineTest, AwaitingARoutineRunsItAsAChildAndPropagatesItsError) {
  auto child = [](int frames, bool fail) -> Routine {
    for (int i = 0; i < frames; ++i) co_await NextFrame{};
    if (fail) throw std::runtime_error("child failed");
    journal().Add("child done " + F());
  };
  auto parent = [&]() -> Routine {
    // The child waits through frames 1 and 2, and the parent goes on in the frame in which the
    // child ends, not one later.
    co_await child(2, false);
    journal().Add("parent after child " + F());
    try {
      // Fails without waiting, so the error is thrown and caught still in frame 2.
      co_await child(0, true);
    } catch (const std::runtime_error& e) {
      journal().Add(std::string("caught ") + e.what());
    }
    // This error surfaces in frame 3 with no handler around it. It ends the parent too and is
    // logged once, while the caught one above is not logged.
    co_await child(1, true);
    journal().Add("not reached");
  };
  RoutineHandle h = host->StartRoutine(parent());
  Steps(4);
  EXPECT_EQ(journal().lines,
            (Lines{"child done 2", "parent after child 2", "caught child failed"}));
  EXPECT_TRUE(h.isDone());
  EXPECT_EQ(log.Count(engine::LogType::Exception), 1);
  EXPECT_TRUE(log.Contains("child failed"));
}

TEST_F(RoutineTest, WaitingOnAnotherRoutineHandle) {
  RoutineHandle worker = host->StartRoutine(Named("w", 3));
  auto waiter = [&]() -> Routine {
    // The worker is already running under the host; awaiting its handle only waits for its end and
    // does not run it as a child.
    co_await worker;
    journal().Add("waiter " + F());
  };
  host->StartRoutine(waiter());
  Steps(4);
  // The worker started first, so the waiter sees it end in the same frame.
  EXPECT_EQ(journal().With("waiter"), (Lines{"waiter 3"}));
}

TEST_F(RoutineTest, RoutinesEndWithTheirComponentOrObjectAndCanBeStopped) {
  // Lives in the coroutine's frame. The loop never ends, so the flag is set only when that frame
  // is destroyed.
  struct Sentinel {
    bool* flag;
    ~Sentinel() { *flag = true; }
  };
  bool released = false;
  auto forever = [](bool* flag) -> Routine {
    Sentinel s{flag};
    for (;;) co_await NextFrame{};
  };
  host->StartRoutine(forever(&released));
  Steps(1);
  engine::Object::Destroy(host);
  // Destroy is deferred to the end of a frame, so the release can be checked only after this step.
  Steps(1);
  EXPECT_TRUE(released) << "its frame went with the component, at the end of the frame";
  EXPECT_EQ(app.routines().count(), 0u);

  // Deactivating the object ends its routines too.
  GameObject* g = GameObject::Create("g");
  auto* h2 = g->AddComponent<Host>();
  RoutineHandle r = h2->StartRoutine(Named("x", 5));
  g->SetActive(false);
  Steps(1);
  EXPECT_TRUE(r.isDone());
  // Starting on an inactive object does not throw: the handle comes back already done and the
  // refusal is logged.
  EXPECT_TRUE(h2->StartRoutine(Named("y", 1)).isDone());
  EXPECT_TRUE(log.Contains("is inactive"));

  g->SetActive(true);
  bool stopped_released = false;
  RoutineHandle s1 = h2->StartRoutine(forever(&stopped_released));
  RoutineHandle s2 = h2->StartRoutine(Named("z", 5));
  h2->StopRoutine(s1);
  // No Step in between, unlike the deferred Destroy above.
  EXPECT_TRUE(stopped_released) << "a stopped routine is released at once";
  h2->StopAllRoutines();
  EXPECT_TRUE(s2.isDone());
  Steps(1);
  // Three steps had run when z began. A line for frame 4 would mean that StopAllRoutines had left
  // it alive.
  EXPECT_EQ(journal().With("z "), (Lines{"z begins 3"}));
}

TEST_F(RoutineTest, DestroyingTheOwnerEndsItsRoutinesInTheDestroyCall) {
  // The frame's locals reach into their owner when they go: that must happen
  // before the owner's memory does.
  struct Loader : engine::Component {
    bool busy = false;
    int* released = nullptr;
    struct Busy {
      Loader* l;
      // Writes through the component twice, so the component's memory must still be valid when the
      // coroutine's frame is destroyed.
      ~Busy() {
        l->busy = false;
        ++*l->released;
      }
    };
    Routine Load() {
      busy = true;
      Busy guard{this};
      for (;;) co_await NextFrame{};
    }
  };
  int released = 0;
  for (bool wholeObject : {false, true}) {
    GameObject* g = GameObject::Create("g");
    auto* l = g->AddComponent<Loader>();
    // Must be set before the routine starts, since the guard's destructor follows this pointer
    // whenever the routine ends.
    l->released = &released;
    l->StartRoutine(l->Load());
    Steps(1);
    if (wholeObject)
      engine::Object::DestroyImmediate(g);
    else
      engine::Object::DestroyImmediate(l);
    // The count runs on over both passes: 1 after destroying the component alone, 2 after
    // destroying the whole object.
    EXPECT_EQ(released, wholeObject ? 2 : 1);
    EXPECT_EQ(app.routines().count(), 0u);
    // One more frame, to show that nothing still tries to resume the routine that is gone.
    Steps(1);
  }
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatRoutine) {
  auto bad = []() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
  };
  RoutineHandle b = host->StartRoutine(bad());
  host->StartRoutine(Named("good", 2));
  Steps(2);
  EXPECT_TRUE(b.isDone());
  // The failing routine started first and throws in frame 1, ahead of this one in the same resume
  // step, which still goes on.
  EXPECT_EQ(journal().With("good "), (Lines{"good begins 0", "good 1", "good 2"}));
  EXPECT_TRUE(log.Contains("routine failed"));
}

TEST_F(RoutineTest, WaitUntilAndRoutineStoppingItself) {
  int counter = 0;
  // Assigned only once StartRoutine returns. The body has by then run as far as its wait, with
  // counter still 0, so the handle is set before the routine uses it.
  RoutineHandle self;
  auto r = [&]() -> Routine {
    co_await engine::WaitUntil{[&] { return counter >= 2; }};
    journal().Add("condition met " + F());
    // The routine stops itself while it is running; it then never returns from the wait below.
    host->StopRoutine(self);
    co_await NextFrame{};
    journal().Add("not reached");
  };
  self = host->StartRoutine(r());
  struct Count : engine::Component {
    int* c;
    void Update() override { ++*c; }
  };
  // The pointer has no initial value and must be set before the first Step calls Update.
  GameObject::Create()->AddComponent<Count>()->c = &counter;
  Steps(4);
  // Updates come before routines in a frame, so the condition sees the second increment still in
  // frame 2.
  EXPECT_EQ(journal().lines, (Lines{"condition met 2"}));
  EXPECT_TRUE(self.isDone());
}

}  // namespace
