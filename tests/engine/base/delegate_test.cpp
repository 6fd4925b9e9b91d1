#include "engine/base/delegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/life.h"

namespace {

struct Counter {
  int hits = 0;
  void Hit(int n) { hits += n; }
  void Other(int n) { hits -= n; }
};

struct Mortal {
  engine::LifeToken token = std::make_shared<engine::LifeBlock>();
  int hits = 0;
  engine::WeakLife Life() const { return token; }
  void Hit(int n) { hits += n; }
};

int g_free = 0;
void FreeHit(int n) { g_free += n; }

TEST(Delegate, IdentityIsMethodAndTarget) {
  Counter a, b;
  using D = engine::Delegate<void(int)>;
  EXPECT_EQ(D::Bind(&a, &Counter::Hit), D::Bind(&a, &Counter::Hit));
  EXPECT_NE(D::Bind(&a, &Counter::Hit), D::Bind(&b, &Counter::Hit));
  EXPECT_NE(D::Bind(&a, &Counter::Hit), D::Bind(&a, &Counter::Other));
  EXPECT_EQ(D(&FreeHit), D(&FreeHit));
  int key = 0;
  EXPECT_EQ(D::Keyed(&key, [](int) {}), D::Keyed(&key, [](int) {}));
  EXPECT_NE(D([](int) {}), D([](int) {}));  // anonymous lambdas have no identity
}

TEST(Event, AddRemoveByIdentityAndSnapshot) {
  g_free = 0;  // the test may run more than once in one process
  Counter a;
  engine::Event<int> ev;
  using D = engine::Delegate<void(int)>;
  ev += D::Bind(&a, &Counter::Hit);
  ev += D::Bind(&a, &Counter::Hit);
  ev += D(&FreeHit);
  ev.Invoke(1);
  EXPECT_EQ(a.hits, 2);
  EXPECT_EQ(g_free, 1);
  EXPECT_TRUE(ev.Remove(D::Bind(&a, &Counter::Hit)));
  ev.Invoke(1);
  EXPECT_EQ(a.hits, 3);
  ev -= D::Bind(&a, &Counter::Hit);
  ev -= D(&FreeHit);
  EXPECT_TRUE(ev.empty());

  // A handler that removes itself and adds another during invoke: the
  // snapshot runs as it was, the change shows next time.
  std::vector<std::string> calls;
  int key = 0;
  ev += D::Keyed(&key, [&](int) {
    calls.push_back("self");
    ev.Remove(D::Keyed(&key, [](int) {}));
    ev.Add([&](int) { calls.push_back("added"); });
  });
  ev.Invoke(0);
  ev.Invoke(0);
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
}

TEST(Event, DestroyedTargetIsSkipped) {
  Mortal m;
  engine::Event<int> ev;
  ev += engine::Delegate<void(int)>::Bind(&m, &Mortal::Hit);
  ev.Invoke(1);
  m.token.reset();
  ev.Invoke(1);
  EXPECT_EQ(m.hits, 1);
}

int g_late = 0;
void LateHit(int n) { g_late += n; }

// A handler that removes a later one during a dispatch: the removed one is not
// called once Remove returned, whatever its kind.
TEST(Event, HandlerRemovedDuringADispatchIsNotCalledAfterwards) {
  Counter target;
  int key = 0;
  int keyed = 0;
  using D = engine::Delegate<void(int)>;
  const std::pair<const char*, D> kinds[] = {
      {"bound member", D::Bind(&target, &Counter::Hit)},
      {"keyed lambda", D::Keyed(&key, [&](int n) { keyed += n; })},
      {"free function", D(&LateHit)},
  };
  for (const auto& [what, late] : kinds) {
    SCOPED_TRACE(what);
    for (bool each : {false, true}) {
      target.hits = keyed = g_late = 0;
      engine::Event<int> ev;
      int first = 0;
      ev.Add(D::Keyed(&first, [&, late = late](int) { EXPECT_TRUE(ev.Remove(late)); }));
      ev.Add(late);
      if (each)
        ev.InvokeEach([](std::exception_ptr) {}, 1);
      else
        ev.Invoke(1);
      EXPECT_EQ(target.hits + keyed + g_late, 0);
      EXPECT_EQ(ev.size(), 1u);
    }
  }
}

// Raised on a worker while the main thread removes the handler (an object
// going away): Remove returns only once the call in flight has ended, and a
// handler may still remove itself from inside its own call.
TEST(Event, RemovalWaitsForACallInFlightOnAnotherThread) {
  engine::Event<int> ev;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  int key = 0;
  using D = engine::Delegate<void(int)>;
  ev.Add(D::Keyed(&key, [&](int) {
    ++calls;
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finished = true;
  }));
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) ev.Invoke(0);
  });
  while (!entered) std::this_thread::yield();
  EXPECT_TRUE(ev.Remove(D::Keyed(&key, [](int) {})));
  EXPECT_TRUE(finished) << "Remove returned while the handler was running";
  const int after = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls, after) << "called after its removal returned";
  stop = true;
  worker.join();

  int self = 0;
  ev.Add(D::Keyed(&self, [&](int) { ev.Remove(D::Keyed(&self, [](int) {})); }));
  ev.Invoke(0);  // would wait for itself forever if it counted its own call
  EXPECT_TRUE(ev.empty());
}

// A batch of raises through one Raiser sees the handler list as it changes
// between raises: added handlers from the next raise on, removed ones (even
// removing themselves) never again, throwing ones reported and the rest run;
// a removal on another thread waits for the batch's end.
TEST(Event, RaiserFollowsChangesBetweenRaises) {
  using D = engine::Delegate<void(int)>;
  engine::Event<int> ev;
  std::vector<int> seen, late;
  int errors = 0;
  int a = 0, b = 0, c = 0;
  ev.Add(D::Keyed(&a, [&](int n) {
    seen.push_back(n);
    if (n == 1) ev.Add(D::Keyed(&b, [&](int m) { late.push_back(m); }));
    if (n == 3) ev.Remove(D::Keyed(&a, [](int) {}));
  }));
  ev.Add(D::Keyed(&c, [&](int n) {
    if (n == 2) throw std::runtime_error("bad");
  }));
  std::optional<engine::Event<int>::Raiser> raise;
  raise.emplace(ev);
  for (int n = 1; n <= 5; ++n) raise->InvokeEach([&](std::exception_ptr) { ++errors; }, n);
  std::atomic<bool> removed{false};
  std::thread other([&] {
    ev.Remove(D::Keyed(&c, [](int) {}));
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed) << "removed while the batch held the handler";
  raise->InvokeEach([&](std::exception_ptr) { ++errors; }, 6);
  raise.reset();  // the batch ends: the removal goes through
  other.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(late, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ev.size(), 1u);
}

}  // namespace
