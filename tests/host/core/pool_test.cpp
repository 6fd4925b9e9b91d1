#include "host/core/pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"

namespace ostrel {
namespace {

struct Item {
  int id = 0;
};
using ItemPtr = std::shared_ptr<Item>;

// Records the hooks it sees.
class TracePool : public Pool<ItemPtr> {
 public:
  using Pool::Pool;
  std::vector<std::string> calls;
  bool createNull = false;

 protected:
  ItemPtr OnCreate() override {
    calls.push_back("create");
    return createNull ? nullptr : std::make_shared<Item>();
  }
  void OnGet(const ItemPtr&) override { calls.push_back("get"); }
  void OnRecycle(const ItemPtr&) override { calls.push_back("recycle"); }
  void OnDestroy(const ItemPtr&) override { calls.push_back("destroy"); }
  void OnClear() override { calls.push_back("clear"); }
};

class PoolTest : public testing::CleanState {};

TEST_F(PoolTest, CountsWithACap) {
  TracePool pool(2);
  EXPECT_EQ(pool.Get(), nullptr) << "Get on an empty pool creates nothing";
  EXPECT_EQ(pool.activeCount(), 0);
  ItemPtr a = pool.GetOrCreate(), b = pool.GetOrCreate(), c = pool.GetOrCreate();
  EXPECT_EQ(pool.activeCount(), 3);
  pool.Recycle(std::vector<ItemPtr>{a, b, c});  // from the last: c, b stored, a refused
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(pool.activeCount(), 0);
  EXPECT_EQ(pool.calls, (std::vector<std::string>{"create", "create", "create", "recycle", "recycle", "destroy"}));
  // The same object twice.
  ItemPtr got = pool.GetOrCreate();
  EXPECT_EQ(got, c) << "the first slot's object comes back first";
  pool.Recycle(got);
  EXPECT_THROW(pool.Recycle(got), PoolError);
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(pool.activeCount(), 0);
  // Add fills in advance, without counting a return.
  TracePool other(1);
  EXPECT_FALSE(other.Add(nullptr));
  auto x = std::make_shared<Item>();
  EXPECT_TRUE(other.Add(x));
  EXPECT_THROW(other.Add(x), PoolError);
  EXPECT_FALSE(other.Add(std::make_shared<Item>())) << "full";
  EXPECT_EQ(other.count(), 1);
  EXPECT_EQ(other.activeCount(), 0);
}

// Counts that must not drift: a creation that fails, an object from
// elsewhere, and objects that come back after a Clear.
TEST_F(PoolTest, CountsNeverDrift) {
  auto log = testing::CaptureLog();
  TracePool pool(0);
  pool.createNull = true;
  EXPECT_EQ(pool.GetOrCreate(), nullptr);
  EXPECT_EQ(pool.activeCount(), 0);
  pool.createNull = false;

  ItemPtr mine = pool.GetOrCreate();
  pool.Recycle(std::make_shared<Item>());
  EXPECT_EQ(pool.activeCount(), 1) << "a foreign object moves no count";
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.calls.back(), "destroy");

  ItemPtr idle = pool.GetOrCreate();
  pool.Recycle(idle);
  pool.Clear();
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.activeCount(), 1) << "the object still out stays counted";
  pool.Recycle(mine);
  EXPECT_EQ(pool.activeCount(), 0);
  EXPECT_EQ(pool.count(), 1);
}

// Taking and storing go by the lowest full and the lowest empty slot, and
// an object is idle only while the slot it was stored in still holds it,
// whatever came and went in that slot meanwhile.
TEST_F(PoolTest, SlotsAndDoubleReturnsAfterChurn) {
  TracePool pool(0);
  std::vector<ItemPtr> out;
  for (int i = 0; i < 5; ++i) out.push_back(pool.GetOrCreate());
  for (int i = 4; i >= 0; --i) pool.Recycle(out[i]);  // slot i holds out[4 - i]
  ItemPtr first = pool.Get(), second = pool.Get();
  EXPECT_EQ(first, out[4]);
  EXPECT_EQ(second, out[3]);
  pool.Recycle(second);  // into slot 0, where first was stored
  EXPECT_EQ(pool.slots()[0].obj, second);
  pool.Recycle(first);  // first's old slot holds second: first is out, so this is a return
  EXPECT_EQ(pool.slots()[1].obj, first);
  EXPECT_THROW(pool.Recycle(first), PoolError);
  EXPECT_THROW(pool.Recycle(second), PoolError);
  EXPECT_EQ(pool.count(), 5);
  EXPECT_EQ(pool.activeCount(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_NE(pool.Get(), nullptr);
  EXPECT_EQ(pool.Get(), nullptr);
  EXPECT_EQ(pool.activeCount(), 5);
  EXPECT_EQ(pool.count(), 0);
}

TEST_F(PoolTest, IdleExpiry) {
  TracePool pool(0);
  pool.set_autoReleaseLifeTimeSec(20);
  ItemPtr a = pool.GetOrCreate();
  pool.Recycle(a);
  for (int tick = 1; tick <= 3; ++tick) pool.Tick(5);
  EXPECT_EQ(pool.count(), 1);
  pool.Tick(5);
  EXPECT_EQ(pool.count(), 0) << "destroyed on the fourth tick of 5 s";
  EXPECT_EQ(pool.calls.back(), "destroy");
}

// With a budget spent by every check, one check runs per tick; the checks
// go round, so objects in later slots expire although the first slot is
// refilled all the time.
TEST_F(PoolTest, BudgetedExpiryReachesEverySlot) {
  TracePool pool(0);
  double clock = 0;
  pool.set_stopwatch([&clock] { return clock += 1.0; });
  pool.set_autoReleaseLifeTimeSec(1);
  pool.set_releaseMaxSecPerTick(0.5f);
  std::vector<ItemPtr> out;
  for (int i = 0; i < 4; ++i) out.push_back(pool.GetOrCreate());
  for (auto& o : out) pool.Recycle(o);
  ASSERT_EQ(pool.count(), 4);
  pool.Tick(2);
  EXPECT_EQ(pool.count(), 3) << "one check per tick";
  for (int tick = 0; tick < 8 && pool.count() > 1; ++tick) {
    ItemPtr churn = pool.Get();  // takes and refills the lowest slot
    pool.Recycle(churn);
    pool.Tick(2);
  }
  EXPECT_LE(pool.count(), 1);
}

struct Bullet : PoolObject {
  int ticks = 0;
  int recycled = 0;
  int destroyed = 0;
  int life = 1;
  void Tick(float) override {
    if (++ticks >= life) set_isUsing(false);
  }
  void OnRecycle() override { ++recycled; }
  void OnDestroy() override { ++destroyed; }
};

// An object that asks its own pool for more objects while it ticks.
struct Spawner : PoolObject {
  static std::function<void()> spawn;
  int ticks = 0;
  void Tick(float) override {
    if (++ticks == 1 && spawn) {
      spawn();
      spawn();
    }
    if (ticks == 2) set_isUsing(false);
  }
};
std::function<void()> Spawner::spawn;

TEST_F(PoolTest, ObjectPoolTicksWhileItsListGrowsAndShrinks) {
  ObjectPool<Spawner> pool(0);
  int spawned = 0;
  Spawner::spawn = [&pool, &spawned] {
    if (++spawned <= 6) pool.GetOrCreate();
  };
  pool.GetOrCreate();
  for (int i = 0; i < 6; ++i) pool.Tick(0.1f);
  EXPECT_TRUE(pool.activeList().empty()) << "every object ended in its second tick";
  EXPECT_EQ(pool.activeCount(), 0);
  EXPECT_GT(pool.count(), 0);
  Spawner::spawn = nullptr;
}

TEST_F(PoolTest, ObjectPoolRecyclesWhatStoppedUsing) {
  ObjectPool<Bullet> pool(0);
  auto a = pool.GetOrCreate();
  auto b = pool.GetOrCreate();
  b->life = 3;
  EXPECT_TRUE(a->isUsing());
  pool.Tick(0.1f);
  EXPECT_EQ(a->recycled, 1) << "recycled in the tick that cleared isUsing";
  EXPECT_EQ(pool.activeList().size(), 1u);
  EXPECT_EQ(pool.count(), 1);
  pool.Clear();
  EXPECT_EQ(b->destroyed, 1) << "objects in use are destroyed by Clear";
  EXPECT_EQ(pool.activeCount(), 0);
  EXPECT_TRUE(pool.activeList().empty());
}

// A tick that recycles many objects leaves the others in their order, with
// no hole left in the list, and a clear from inside a tick ends the loop.
TEST_F(PoolTest, ObjectPoolTickRecyclesManyAndKeepsTheOrder) {
  ObjectPool<Bullet> pool(0);
  std::vector<std::shared_ptr<Bullet>> all;
  for (int i = 0; i < 1000; ++i) {
    all.push_back(pool.GetOrCreate());
    all.back()->life = i % 2 ? 2 : 1;
  }
  pool.Tick(0.1f);
  ASSERT_EQ(pool.activeList().size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ(pool.activeList()[i], all[2 * i + 1]);
  EXPECT_EQ(pool.activeCount(), 500);
  pool.Tick(0.1f);
  EXPECT_TRUE(pool.activeList().empty());
  EXPECT_EQ(pool.activeCount(), 0);
  for (const auto& b : all) EXPECT_EQ(b->recycled, 1);
}

}  // namespace
}  // namespace ostrel
