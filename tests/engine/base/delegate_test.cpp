#include "engine/base/delegate.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
