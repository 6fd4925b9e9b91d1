/*
 * Drives the shared TickManager one frame at a time and compares which tickers ran, and in what
 * order. Probes append their names to one trace, which Frame() clears before the tick and returns
 * after it. A probe's hook can add or remove tickers in the middle of a pass, and this is how the
 * buffering rules are tested. Instances::ResetAll() replaces the manager, so a reference to it has
 * to be fetched again afterwards. The last test covers the equality of tickers, on which removal
 * and duplicate checks rest.
 */
#include "host/core/tick_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"

namespace ostrel {
namespace {

using Trace = std::vector<std::string>;

// A ticker is bound to the probe's address, so a probe must stay where it is while registered; the
// fixture holds each one by pointer.
struct Probe {
  std::string name;
  Trace* trace = nullptr;
  std::function<void(int frame)> onTick;  // runs after recording the call
  int frame = 0;
  void Tick() {
    trace->push_back(name);
    // The name is recorded first, so a probe whose hook throws still shows in the trace.
    if (onTick) onTick(frame);
  }
  // Builds a new ticker on each call. Tickers with the same method and target are equal, so one
  // made for Remove matches the one made for Add.
  Ticker ticker() { return Ticker::Bind(this, &Probe::Tick); }
};

// The members are public because the lambdas in the case table, which are not members, call T() on
// the fixture.
class TickManagerTest : public testing::CleanState {
 public:
  void SetUp() override {
    testing::CleanState::SetUp();
    log = testing::CaptureLog();
    for (const char* n : {"A", "B", "C", "D"}) {
      auto p = std::make_unique<Probe>();
      p->name = n;
      p->trace = &trace;
      probes[n] = std::move(p);
    }
  }
  // Only "A" to "D" exist; another name would insert a null pointer and dereference it.
  Probe& P(const std::string& n) { return *probes[n]; }
  Ticker T(const std::string& n) { return P(n).ticker(); }
  // Runs one frame and returns the calls it made.
  Trace Frame(int frame) {
    trace.clear();
    // All probes learn the frame number before the pass, so a hook can act in one chosen frame.
    for (auto& [_, p] : probes) p->frame = frame;
    TickManager::instance().Tick();
    return trace;
  }

  Trace trace;
  std::map<std::string, std::unique_ptr<Probe>> probes;
  std::shared_ptr<testing::CapturingLogger> log;
};

struct BufferCase {
  const char* what;
  // What ticker A does in frame 1 (A, B and C are registered in that order).
  std::function<void(TickManager&, TickManagerTest&)> inFirstTick;
  Trace frame1;
  // Also expected in frame 3, which shows that the change lasts.
  Trace frame2;
  // Counted over all three frames, though the action runs only in the first.
  int duplicateErrors;
};

class TickBuffering : public TickManagerTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(TickBuffering, AppliesAfterThePass) {
  const BufferCase& c = GetParam();
  auto& tm = TickManager::instance();
  // A comes first, so its hook runs while B and C are still waiting in the same pass.
  for (const char* n : {"A", "B", "C"}) tm.Add(T(n));
  P("A").onTick = [&](int frame) {
    if (frame == 1) c.inFirstTick(tm, *this);
  };
  EXPECT_EQ(Frame(1), c.frame1) << c.what;
  EXPECT_EQ(Frame(2), c.frame2) << c.what;
  EXPECT_EQ(Frame(3), c.frame2) << c.what;
  EXPECT_EQ(log->Count("[Error]:try add duplicate ticker."), c.duplicateErrors) << c.what;
  EXPECT_FALSE(tm.isInTick());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickBuffering,
    ::testing::Values(
        BufferCase{"add during tick runs from the next frame",
                   [](TickManager& tm, TickManagerTest& t) { tm.Add(t.T("D")); },
                   {"A", "B", "C"}, {"A", "B", "C", "D"}, 0},
        BufferCase{"self-removal still runs this frame (A removes itself)",
                   [](TickManager& tm, TickManagerTest& t) { tm.Remove(t.T("A")); },
                   {"A", "B", "C"}, {"B", "C"}, 0},
        BufferCase{"a later ticker removed in the pass is not called after its removal",
                   [](TickManager& tm, TickManagerTest& t) { tm.Remove(t.T("C")); },
                   {"A", "B"}, {"A", "B"}, 0},
        BufferCase{"added then removed in one tick ends removed",
                   [](TickManager& tm, TickManagerTest& t) {
                     // The removal has to find the addition that is still pending, or D would turn
                     // up in frame 2.
                     tm.Add(t.T("D"));
                     tm.Remove(t.T("D"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C"}, 0},
        BufferCase{"removed then added again in one tick stays registered",
                   [](TickManager& tm, TickManagerTest& t) {
                     // B keeps its place: it still runs in this frame, and the order in the next
                     // one is unchanged.
                     tm.Remove(t.T("B"));
                     tm.Add(t.T("B"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C"}, 0},
        BufferCase{"removed twice then added again stays registered",
                   [](TickManager& tm, TickManagerTest& t) {
                     // One Add undoes both removals; they are not counted against each other.
                     tm.Remove(t.T("C"));
                     tm.Remove(t.T("C"));
                     tm.Add(t.T("C"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C"}, 0},
        BufferCase{"add, remove, add of a new ticker ends registered",
                   [](TickManager& tm, TickManagerTest& t) {
                     // The last request decides.
                     tm.Add(t.T("D"));
                     tm.Remove(t.T("D"));
                     tm.Add(t.T("D"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C", "D"}, 0},
        BufferCase{"removing an unregistered ticker then adding it registers it",
                   [](TickManager& tm, TickManagerTest& t) {
                     // A removal that matched nothing must not linger and cancel the addition
                     // after it.
                     tm.Remove(t.T("D"));
                     tm.Add(t.T("D"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C", "D"}, 0},
        BufferCase{"adding a registered ticker is a duplicate",
                   [](TickManager& tm, TickManagerTest& t) { tm.Add(t.T("B")); },
                   {"A", "B", "C"}, {"A", "B", "C"}, 1},
        BufferCase{"adding a pending ticker twice is a duplicate",
                   [](TickManager& tm, TickManagerTest& t) {
                     // The second Add is compared with pending tickers too: one error, and D runs
                     // once per frame.
                     tm.Add(t.T("D"));
                     tm.Add(t.T("D"));
                   },
                   {"A", "B", "C"}, {"A", "B", "C", "D"}, 1}));

TEST_F(TickManagerTest, DuplicateOutsideTickIsLoggedOnceAndRunsOnce) {
  auto& tm = TickManager::instance();
  tm.Add(T("A"));
  tm.Add(T("A"));
  tm.Add(Ticker{});  // null: ignored silently
  EXPECT_EQ(Frame(1), (Trace{"A"}));
  EXPECT_EQ(log->Count("try add duplicate ticker."), 1);
  // One line in all, so the null ticker wrote nothing.
  EXPECT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].first, LogLvl::Error);
}

TEST_F(TickManagerTest, ThrowingTickerIsLoggedAndTheOthersStillRun) {
  auto& tm = TickManager::instance();
  for (const char* n : {"A", "B", "C"}) tm.Add(T(n));
  // D is added in the same pass in which B throws. Its call in frame 2 shows that pending
  // additions survive a failing ticker.
  P("A").onTick = [&](int frame) {
    if (frame == 1) tm.Add(T("D"));
  };
  P("B").onTick = [](int) { throw std::runtime_error("boom"); };
  EXPECT_EQ(Frame(1), (Trace{"A", "B", "C"}));
  EXPECT_EQ(Frame(2), (Trace{"A", "B", "C", "D"}));
  EXPECT_FALSE(tm.isInTick());
  EXPECT_TRUE(tm.IsRegistered(T("D")));
  EXPECT_EQ(tm.count(), 4u);
  // B threw in both frames, so a throw does not unregister it.
  EXPECT_EQ(log->Count("[Error]:tick error: std::runtime_error: boom"), 2);
  // Outside a tick additions apply at once again.
  tm.Remove(T("B"));
  EXPECT_EQ(Frame(3), (Trace{"A", "C", "D"}));
}

// A handler dropping another service in the pass: the dropped one, removed
// by its destructor, is never called on its freed memory.
TEST_F(TickManagerTest, ATickerRemovedByAnEarlierOneIsNotCalled) {
  struct Client {
    int* ticks;
    explicit Client(int* t) : ticks(t) { TickManager::instance().Add(Ticker::Bind(this, &Client::Tick)); }
    // The destructor builds an equal ticker from the same address and method, so none has to be
    // stored.
    ~Client() { TickManager::instance().Remove(Ticker::Bind(this, &Client::Tick)); }
    void Tick() { ++*ticks; }
  };
  auto& tm = TickManager::instance();
  int ticks = 0;
  std::unique_ptr<Client> second;
  // Registered before the client exists, so it runs first and destroys the client before that
  // one's turn. The key is the address of the local pointer.
  tm.Add(Ticker::Keyed(&second, [&] { second.reset(); }));
  second = std::make_unique<Client>(&ticks);
  tm.Tick();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(ticks, 0) << "the freed client was called";
  // The keyed ticker is the one that remains.
  EXPECT_EQ(tm.count(), 1u);
}

TEST_F(TickManagerTest, TickerOfADestroyedTargetIsSkippedAndDropped) {
  struct Mortal {
    // Life() hands out a weak reference to this token, and the ticker counts as dead once the
    // token is gone.
    engine::LifeToken token = std::make_shared<engine::LifeBlock>();
    int hits = 0;
    engine::WeakLife Life() const { return token; }
    void Tick() { ++hits; }
  };
  auto& tm = TickManager::instance();
  auto m = std::make_unique<Mortal>();
  tm.Add(T("A"));
  tm.Add(Ticker::Bind(m.get(), &Mortal::Tick));
  tm.Add(T("B"));
  Frame(1);
  EXPECT_EQ(m->hits, 1);
  // Only the token dies. The object itself stays allocated.
  m->token.reset();  // the owner died without removing its ticker
  EXPECT_EQ(Frame(2), (Trace{"A", "B"}));
  // The dead ticker is dropped from the list as well as skipped.
  EXPECT_EQ(tm.count(), 2u);
}

TEST_F(TickManagerTest, ANewTargetAtADeadOnesAddressRegistersTheSameMethod) {
  struct Mortal {
    engine::LifeToken token = std::make_shared<engine::LifeBlock>();
    int hits = 0;
    engine::WeakLife Life() const { return token; }
    void Tick() { ++hits; }
  } m;
  // Every ticker made here has the same method and address; only the token current at that moment
  // tells the old target from the new.
  auto mortal = [&] { return Ticker::Bind(&m, &Mortal::Tick); };
  struct Case {
    const char* what;
    std::function<void(TickManager&)> reRegister;  // run after the first target died
    // Added before frame 2 the target is hit in frames 2 and 3, giving 2. Added during frame 2 it
    // is first called in frame 3, giving 1.
    int hits;                                      // of the new target in frames 2 and 3
  };
  const Case cases[] = {
      {"outside a tick", [&](TickManager& tm) { tm.Add(mortal()); }, 2},
      {"inside a tick",
       [&](TickManager& tm) {
         P("A").onTick = [&](int frame) {
           if (frame == 2) tm.Add(mortal());
         };
       },
       1},
      {"removed and added again inside a tick",
       [&](TickManager& tm) {
         P("A").onTick = [&](int frame) {
           if (frame != 2) return;
           tm.Remove(mortal());
           tm.Add(mortal());
         };
       },
       1},
  };
  for (const Case& c : cases) {
    // Each case starts with a fresh manager and log, so its counts are its own. The manager is
    // fetched after this reset.
    Instances::ResetAll();
    log = testing::CaptureLog();
    // Drops the hook left by the case before.
    P("A").onTick = nullptr;
    auto& tm = TickManager::instance();
    m.token = std::make_shared<engine::LifeBlock>();
    tm.Add(T("A"));
    tm.Add(mortal());
    Frame(1);
    m.token = std::make_shared<engine::LifeBlock>();  // died without removing its ticker; a new one at its address
    // Frame 1 already counted one hit for the first target.
    m.hits = 0;
    c.reRegister(tm);
    Frame(2);
    Frame(3);
    EXPECT_EQ(m.hits, c.hits) << c.what;
    EXPECT_TRUE(tm.IsRegistered(mortal())) << c.what;
    EXPECT_EQ(log->Count("duplicate"), 0) << c.what;
    // A and one entry for m: the dead registration did not stay beside the new one.
    EXPECT_EQ(tm.count(), 2u) << c.what;
  }
}

TEST_F(TickManagerTest, NestedTickIsRefused) {
  auto& tm = TickManager::instance();
  tm.Add(T("A"));
  tm.Add(T("B"));
  // If the inner Tick ran, it would call A again, and so on without end. It is refused with one
  // logged error, and B still gets its turn.
  P("A").onTick = [&](int) { tm.Tick(); };
  EXPECT_EQ(Frame(1), (Trace{"A", "B"}));
  EXPECT_EQ(log->Count("tick error:"), 1);
}

TEST_F(TickManagerTest, ResetGivesAFreshManager) {
  TickManager::instance().Add(T("A"));
  EXPECT_EQ(TickManager::instance().count(), 1u);
  Instances::ResetAll();
  EXPECT_EQ(TickManager::instance().count(), 0u);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

int g_free_ticks = 0;
void FreeTick() { ++g_free_ticks; }

TEST(Ticker, IdentityIsMethodAndTargetWhicheverWayItWasMade) {
  struct T {
    long n = 0;
    void* spare = nullptr;
    void A() { ++n; }
    void B() { --n; }
  } x, y;
  // Of takes the method as a template argument and Bind as a value, yet both give the same
  // identity.
  EXPECT_EQ(Ticker::Bind(&x, &T::A), Ticker::Of<&T::A>(&x));
  EXPECT_FALSE(Ticker::Bind(&x, &T::A) == Ticker::Bind(&x, &T::B));
  EXPECT_FALSE(Ticker::Bind(&x, &T::A) == Ticker::Bind(&y, &T::A));
  int key = 0;
  // The two lambdas have different types, so the key alone decides equality.
  EXPECT_EQ(Ticker::Keyed(&key, [] {}), Ticker::Keyed(&key, [] {}));
  EXPECT_EQ(Ticker(&FreeTick), Ticker(&FreeTick));
  // Null tickers equal nothing, not even each other.
  EXPECT_FALSE(Ticker() == Ticker());
  Ticker::Of<&T::A>(&x)();
  Ticker::Bind(&x, &T::B)();
  Ticker::Bind(&x, &T::A)();
  // The counter is global and would keep its value if the test ran again in the same process.
  g_free_ticks = 0;
  Ticker{&FreeTick}();
  int calls = 0;
  Ticker::Keyed(&key, [&] { ++calls; })();
  // A, B and A ran in turn: 0 + 1 - 1 + 1 = 1.
  EXPECT_EQ(x.n, 1);
  EXPECT_EQ(g_free_ticks, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ostrel
