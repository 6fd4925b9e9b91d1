/*
 * Tests three services: observer lists, instances created on first use, and random ranges. The
 * observer tests record calls in one shared list, so that order can be compared. The instance
 * tests follow a slot from creation through failure to reset, and the random tests check bounds
 * both on drawn numbers and on chosen raw draws passed to MapFloat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "host/core/random_system.h"
#include "host/core/singleton.h"
#include "host/core/subject.h"
#include "host/core/testing/clean_state.h"

namespace ostrel {
namespace {

// Writes its name and the code to the list before running the hook, so a call is recorded even if
// the hook throws. The list is not owned and must outlive the recorder.
struct Recorder : IObserver {
  std::string name;
  std::vector<std::string>* calls;
  std::function<void(ISubject*)> onReceive;
  Recorder(std::string n, std::vector<std::string>* c) : name(std::move(n)), calls(c) {}
  void Receive(ISubject* s, int code) override {
    calls->push_back(name + ":" + std::to_string(code));
    if (onReceive) onReceive(s);
  }
};

// The list starts as a, b, c, a. Index 0 calls a, which leaves b, c, a; index 1 is now c, which
// appends late; indexes 2 and 3 call a and late. The end is therefore checked anew at each step,
// not fixed at the start.
TEST(Subject, NotifyWalksByIndexAsObserversChange) {
  std::vector<std::string> calls;
  Subject s;
  Recorder a("a", &calls), b("b", &calls), c("c", &calls), late("late", &calls);
  s.AddObserver(&a);
  s.AddObserver(&b);
  s.AddObserver(&c);
  s.AddObserver(&a);  // present twice, called twice
  // a removes its first occurrence during the walk: the one after it (b) is passed over.
  a.onReceive = [&](ISubject* subj) {
    subj->RemoveObserver(&a);
    a.onReceive = nullptr;
  };
  // c adds an observer, which is called in the same walk.
  c.onReceive = [&](ISubject* subj) {
    subj->AddObserver(&late);
    c.onReceive = nullptr;
  };
  s.Notify(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:7", "c:7", "a:7", "late:7"}));
  s.RemoveObserver(&b);
  s.RemoveObserver(&b);  // absent: nothing
  calls.clear();
  s.Notify(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"c:1", "a:1", "late:1"}));
}

TEST(Subject, ObserverErrorsReachTheCaller) {
  std::vector<std::string> calls;
  Subject s;
  Recorder a("a", &calls);
  a.onReceive = [](ISubject*) { throw std::runtime_error("x"); };
  s.AddObserver(&a);
  EXPECT_THROW(s.Notify(0), std::runtime_error);
}

int g_constructed = 0;
bool g_fail_next = false;
struct Service : Singleton<Service> {
  Service() {
    if (g_fail_next) {
      // Cleared before the throw, so only one construction fails and the next attempt succeeds.
      g_fail_next = false;
      throw std::runtime_error("no");
    }
    // Counts finished constructors only; the failed attempt does not show in the total.
    ++g_constructed;
  }
  int value = 0;
};
// Asks for the instance while it is still being built. Unless this is detected, the call would
// construct again and recurse without end.
struct SelfReferring : Singleton<SelfReferring> {
  SelfReferring() { SelfReferring::instance(); }
};

class SingletonTest : public testing::CleanState {};

TEST_F(SingletonTest, CreatedOnceRetriedAfterAFailedConstructorAndResettable) {
  // These are globals that outlive a test, so they are set here and not assumed.
  g_constructed = 0;
  g_fail_next = true;
  EXPECT_THROW(Service::instance(), std::runtime_error);
  EXPECT_FALSE(Service::HasInstance());
  Service::instance().value = 5;
  EXPECT_EQ(&Service::instance(), &Service::instance());
  EXPECT_EQ(g_constructed, 1);
  Instances::ResetAll();
  EXPECT_FALSE(Service::HasInstance());
  EXPECT_EQ(Service::instance().value, 0);
  EXPECT_EQ(g_constructed, 2);
}

TEST_F(SingletonTest, ConstructorThatAsksForItselfIsAnError) {
  EXPECT_THROW(SelfReferring::instance(), engine::InvalidOperationError);
  EXPECT_FALSE(SelfReferring::HasInstance());
}

struct Outer;
struct Inner {
  static int destroyed;
  ~Inner() { ++destroyed; }
};
int Inner::destroyed = 0;
struct Outer {
  // A destructor that asks for another instance during the reset.
  ~Outer() { InstanceSlot<Inner>::Get(); }
};

// Destroying Outer creates an Inner while the reset is running. One pass over the slots filled at
// the start would leave that Inner alive, so the reset has to go on until none is left.
TEST_F(SingletonTest, ResetAllEmptiesSlotsFilledDuringTheReset) {
  InstanceSlot<Outer>::Get();
  Instances::ResetAll();
  EXPECT_EQ(InstanceSlot<Outer>::Peek(), nullptr);
  EXPECT_EQ(InstanceSlot<Inner>::Peek(), nullptr);
  EXPECT_EQ(Instances::LiveCount(), 0u);
}

class RandomSystemTest : public testing::CleanState {};

TEST_F(RandomSystemTest, SameSeedSameSequence) {
  RandomSystem::Seed(42);
  std::vector<float> first;
  // Mixes the integer and the float overload and changes the integer span with i, so both must
  // repeat after the same seed.
  for (int i = 0; i < 20; ++i) first.push_back(RandomSystem::Range(i, 1000) + RandomSystem::Range(0.0f, 1.0f));
  RandomSystem::Seed(42);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(first[i], RandomSystem::Range(i, 1000) + RandomSystem::Range(0.0f, 1.0f));
}

TEST_F(RandomSystemTest, IntegerRangeBounds) {
  EXPECT_EQ(RandomSystem::Range(3, 3), 3);
  // Reversed bounds are an error for integers, while floats accept them.
  EXPECT_THROW(RandomSystem::Range(5, 2), engine::ArgumentError);
  const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  for (int i = 0; i < 1000; ++i) {
    // The span is 4294967295, which a signed int can't hold; computing it in int would overflow.
    const int r = RandomSystem::Range(lo, hi);  // span wider than int
    EXPECT_LT(r, hi);
  }
  std::vector<int> counts(10, 0);
  for (int i = 0; i < 100000; ++i) {
    const int r = RandomSystem::Range(0, 10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++counts[r];
  }
  // Each value is due 10000 times with a standard deviation of about 95, so 600 leaves more than
  // six deviations.
  for (int c : counts) EXPECT_NEAR(c, 10000, 600);
}

TEST_F(RandomSystemTest, FloatRangeNeverReachesMax) {
  // This is 16777215. A float has 24 significant bits and holds each draw up to it exactly.
  const std::uint32_t top = (1u << 24) - 1;  // the largest draw
  EXPECT_LT(RandomSystem::MapFloat(top, 0.0f, 1.0f), 1.0f);
  // Wide ranges round the product onto max; it is stepped back inside.
  EXPECT_LT(RandomSystem::MapFloat(top, 1.0f, 1.0e9f), 1.0e9f);
  EXPECT_LT(RandomSystem::MapFloat(top, -3.0f, 100.0f), 100.0f);
  EXPECT_EQ(RandomSystem::MapFloat(0, 2.0f, 5.0f), 2.0f);
  // min > max gives (max, min].
  EXPECT_EQ(RandomSystem::MapFloat(0, 5.0f, 2.0f), 5.0f);
  EXPECT_GT(RandomSystem::MapFloat(top, 5.0f, 2.0f), 2.0f);
  // With equal bounds there is no value below max to step back to, so the bound itself comes out.
  EXPECT_EQ(RandomSystem::MapFloat(top, 4.0f, 4.0f), 4.0f);
  for (int i = 0; i < 100000; ++i) {
    const float r = RandomSystem::Range(0.0f, 1.0f);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

}  // namespace
}  // namespace ostrel
