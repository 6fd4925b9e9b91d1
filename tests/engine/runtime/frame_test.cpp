/*
 * Pins down what one Application::Step does and in which order: deliveries, updates, routines,
 * timers, late updates, then pending destroys. Components and callbacks write lines with the frame
 * number into a shared journal, which the tests compare as a whole, so a wrong order or a doubled
 * call shows up. The journal outlives a single test and is therefore cleared in SetUp. Other tests
 * cover the clocks, errors thrown inside a frame, pause, focus and quit, and the rule that one
 * Application exists at a time.
 */
#include <gtest/gtest.h>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/time.h"
#include "tests/engine/core/core_test_support.h"

using engine::Application;
using engine::GameObject;
using engine::Time;
using enginetest::journal;

namespace {

using Lines = std::vector<std::string>;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { journal().Clear(); }
  enginetest::LogCapture log;
  Application app;
};

// Only the destroy line carries the name; two living probes write identical update and late lines.
struct Probe : engine::Component {
  std::string name = "probe";
  void Update() override { journal().Add("update " + std::to_string(Time::frameCount())); }
  void LateUpdate() override { journal().Add("late " + std::to_string(Time::frameCount())); }
  void OnDestroy() override { journal().Add(name + " destroyed " + std::to_string(Time::frameCount())); }
};

// Has no end of its own, so it stops only when something ends it from outside, here the
// destruction of its component.
engine::Routine Ticker() {
  for (;;) {
    co_await engine::NextFrame{};
    journal().Add("routine " + std::to_string(Time::frameCount()));
  }
}

TEST_F(FrameTest, OneFrameRunsItsStepsInOrder) {
  auto* probe = GameObject::Create("probe")->AddComponent<Probe>();
  probe->StartRoutine(Ticker());
  auto* doomed = GameObject::Create("doomed")->AddComponent<Probe>();
  doomed->name = "doomed";
  // Gets the first frame out of the way, so the lines compared below start with frame 2.
  app.Step(0.1f);
  journal().Clear();

  auto op = std::make_shared<engine::AsyncOperation>();
  op->completed += [](engine::AsyncOperation&) { journal().Add("delivery " + std::to_string(Time::frameCount())); };
  op->MarkDone();
  app.timers().After(0, [] { journal().Add("timer " + std::to_string(Time::frameCount())); });
  GameObject::Destroy(doomed->gameObject());
  // Called at time 0.1, so it is due at 0.25: frame 2 ends at 0.2 and is too early, frame 3
  // reaches 0.3.
  GameObject::Destroy(probe->gameObject(), 0.15f);  // due in the frame after next
  app.Step(0.1f);
  // The doomed object still gets its update and late update in frame 2, because Destroy takes
  // effect only at the end of the frame.
  EXPECT_EQ(journal().lines, (Lines{"delivery 2", "update 2", "update 2", "routine 2", "timer 2", "late 2",
                                    "late 2", "doomed destroyed 2"}));
  journal().Clear();
  app.Step(0.1f);
  EXPECT_EQ(journal().lines, (Lines{"update 3", "routine 3", "late 3", "probe destroyed 3"}));
  EXPECT_EQ(app.routines().count(), 0u) << "the routine ended with its component";
}

TEST_F(FrameTest, AThrowingLogListenerNeverStopsTheFrameLoop) {
  struct Bad : engine::Component {
    void Update() override { throw std::runtime_error("script error"); }
  };
  struct Counter : engine::Component {
    int n = 0;
    void Update() override { ++n; }
  };
  int key = 0;
  int heard = 0;
  engine::Log::messageReceived().Add(engine::Log::MessageEvent::Handler::Keyed(
      &key, [&](std::string_view, std::string_view, engine::LogType t) {
        // Counts before it throws. The total of 3 for three frames shows that the listener's own
        // exception is not sent back to it as another message.
        ++heard;
        if (t == engine::LogType::Exception) throw std::runtime_error("listener failed");
      }));
  GameObject::Create("a")->AddComponent<Bad>();
  auto* c = GameObject::Create("b")->AddComponent<Counter>();
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(app.Step(0.1f));
  // The key alone identifies the handler, so an empty lambda will do. The listener refers to
  // locals of this test and has to be removed before they go.
  engine::Log::messageReceived().Remove(engine::Log::MessageEvent::Handler::Keyed(&key, [](auto...) {}));
  EXPECT_EQ(app.phase(), engine::FramePhase::Idle);
  EXPECT_EQ(app.frameCount(), 3);
  EXPECT_EQ(c->n, 3) << "every frame ran, the component after the failing one included";
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(log.Count(engine::LogType::Exception), 3);
  EXPECT_NO_THROW(engine::Log::Error("a log call never throws"));
}

TEST_F(FrameTest, ClocksAdvancePerFrame) {
  double real = 100;
  // A fixed clock makes the real time exact and shows that Step does not add its deltas to it.
  app.SetRealtimeClock([&] { return real; });
  EXPECT_EQ(Time::frameCount(), 0);
  app.Step(0.5f);
  Time::SetTimeScale(2);
  app.Step(0.25f);
  EXPECT_EQ(Time::frameCount(), 2);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.5f);
  // 0.5 at scale 1 plus 0.25 at scale 2 gives 1.0; without the scale the sum is 0.75.
  EXPECT_DOUBLE_EQ(Time::time(), 1.0);
  EXPECT_DOUBLE_EQ(Time::unscaledTime(), 0.75);
  EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 100);
  // At scale 0 game time stands still at 1.0, while the unscaled clock takes the full second and
  // reaches 1.75.
  Time::SetTimeScale(0);
  app.Step(1);
  EXPECT_DOUBLE_EQ(Time::time(), 1.0);
  app.Step(-3);  // nonsense deltas count as 0
  EXPECT_DOUBLE_EQ(Time::unscaledTime(), 1.75);
  Time::SetTargetFrameRate(60);
  EXPECT_EQ(app.targetFrameRate(), 60);
}

TEST_F(FrameTest, PauseFocusAndQuitReachEveryActiveComponent) {
  GameObject::Create("a")->AddComponent<enginetest::Recorder>("a");
  GameObject* off = GameObject::Create("off");
  off->AddComponent<enginetest::Recorder>("off");
  off->SetActive(false);
  // Drops whatever the recorders wrote while the objects were set up.
  journal().Clear();
  app.SetPaused(true);
  app.SetPaused(true);
  app.SetFocus(false);
  app.Quit();
  app.Quit();
  // The repeated SetPaused and Quit calls add no second line, and the inactive object hears
  // nothing. Outside a frame the messages go out without a Step.
  EXPECT_EQ(journal().lines, (Lines{"a.Pause(true)", "a.Focus(false)", "a.Quit"}));
  EXPECT_TRUE(app.isQuitting());
  EXPECT_EQ(app.Run({.frames = 5}), 0) << "Run ends once quit";
}

TEST_F(FrameTest, QuitDuringAFrameIsSentAtItsEnd) {
  struct Quitter : engine::Component {
    void Update() override {
      // The frame is not cut short: the rest of this Update and the late updates still run before
      // the quit message.
      Application::current()->Quit();
      journal().Add("after quit");
    }
    void LateUpdate() override { journal().Add("late"); }
    void OnApplicationQuit() override { journal().Add("quit"); }
  };
  GameObject::Create()->AddComponent<Quitter>();
  app.Step(0.1f);
  EXPECT_EQ(journal().lines, (Lines{"after quit", "late", "quit"}));
}

TEST_F(FrameTest, RunStopsAtTheFrameLimit) {
  // A high target rate keeps the waits between frames short. Run is given no delta, so the
  // positive deltaTime checked below comes from its own timing.
  app.SetTargetFrameRate(1000);
  auto* probe = GameObject::Create()->AddComponent<enginetest::Recorder>("p");
  EXPECT_EQ(app.Run({.frames = 3}), 3);
  EXPECT_EQ(probe->updates, 3);
  EXPECT_EQ(Time::frameCount(), 3);
  EXPECT_GT(Time::deltaTime(), 0.0f);
}

TEST(ApplicationTest, OneAtATimeAndEachStartsClean) {
  enginetest::LogCapture log;
  {
    Application first;
    // The failed constructor must leave the first application in place as the current one.
    EXPECT_THROW(Application second, engine::InvalidOperationError);
    EXPECT_EQ(Application::current(), &first);
    GameObject::Create("left over");
    first.Step(1);
    // Due long after the single step, so this timer is still pending when the application goes and
    // must not turn up in the next one.
    first.timers().After(5, [] {});
  }
  EXPECT_EQ(Application::current(), nullptr);
  EXPECT_EQ(Time::frameCount(), 0);
  EXPECT_EQ(engine::SceneManager::current(), nullptr);
  // Objects need a running application; between two of them Create throws.
  EXPECT_THROW(GameObject::Create("no app"), engine::InvalidOperationError);
  Application fresh;
  EXPECT_EQ(GameObject::Find("left over"), nullptr);
  EXPECT_EQ(fresh.timers().count(), 0u);
  EXPECT_EQ(Time::time(), 0.0);
}

}  // namespace
