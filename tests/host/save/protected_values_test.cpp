#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/reflect/json.h"
#include "host/save/e_int32.h"
#include "host/save/reliable_float.h"

namespace ostrel {
namespace {

struct Wallet {
  EInt32 gold;
  EInt32 diamond;
  BOOST_DESCRIBE_CLASS(Wallet, (), (gold, diamond), (), ())
};

TEST(EInt32Test, EqualityAndHashFollowThePlainValue) {
  EInt32 a(5);
  EInt32 b(5);
  b.setKey(a.key() ^ 0x1234);
  b.setValue(5);
  ASSERT_NE(a.key(), b.key());
  ASSERT_NE(a.encryptValue(), b.encryptValue());
  EXPECT_TRUE(a.Equals(b));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  EXPECT_EQ(std::hash<EInt32>()(a), std::hash<EInt32>()(b));
  EXPECT_TRUE(a.Equals(5));
  EXPECT_FALSE(a.Equals(6));
  EXPECT_FALSE(a.Equals(5L));  // another integer type is never equal
  EXPECT_FALSE(a.Equals(5.0));
  EXPECT_EQ(a.ToString(), "5");
  EXPECT_EQ(EInt32(-42).ToString(), "-42");

  std::unordered_set<EInt32> set{a};
  EXPECT_EQ(set.count(b), 1u);
}

TEST(EInt32Test, PlainValueNeverStoredAndMasksAreInRange) {
  for (int v : {0, 1, -1, 1200, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    EInt32 e(v);
    EXPECT_EQ(e.value(), v);
    EXPECT_EQ(int(e), v);
    EXPECT_EQ(e.encryptValue() ^ e.key(), v);
    EXPECT_GE(e.key(), 0);
    EXPECT_LE(e.key(), 2147483646);
  }
  // Masks differ from value to value (a fixed mask would be no protection).
  std::set<int> keys;
  for (int i = 0; i < 50; ++i) keys.insert(EInt32(7).key());
  EXPECT_GT(keys.size(), 45u);
}

TEST(EInt32Test, SettingKeepsTheMaskConvertingDrawsANewOne) {
  EInt32 e(10);
  int key = e.key();
  e.setValue(99);
  EXPECT_EQ(e.key(), key);
  EXPECT_EQ(e.value(), 99);
  EXPECT_EQ(e.encryptValue(), 99 ^ key);

  std::set<int> keys{key};
  for (int i = 0; i < 20; ++i) {
    e = 99;  // from int: a new value with a new mask
    keys.insert(e.key());
    EXPECT_EQ(e.value(), 99);
  }
  EXPECT_GT(keys.size(), 1u);
}

TEST(EInt32Test, JsonHoldsBothFieldsAndReadingBackRemasks) {
  Wallet w;
  w.gold = 1200;
  w.diamond = 0;
  boost::json::value json = engine::ToJsonValue(w);
  const auto& gold = json.at("gold").as_object();
  ASSERT_EQ(gold.size(), 2u);
  EXPECT_EQ(gold.at("encrypt_value_").as_int64(), w.gold.encryptValue());
  EXPECT_EQ(gold.at("key_").as_int64(), w.gold.key());
  // A zero is stored as its key twice.
  EXPECT_EQ(json.at("diamond").at("encrypt_value_"), json.at("diamond").at("key_"));

  // Reading back gives the same plain values under new masks; try a few
  // times so a chance repeat of the mask cannot fail the test.
  bool remasked = false;
  for (int i = 0; i < 5 && !remasked; ++i) {
    Wallet back = engine::FromJsonValue<Wallet>(json);
    EXPECT_EQ(back.gold.value(), 1200);
    EXPECT_EQ(back.diamond.value(), 0);
    remasked = back.gold.key() != w.gold.key();
  }
  EXPECT_TRUE(remasked);

  EXPECT_THROW(engine::FromJson<Wallet>(R"({"gold": 5})"), engine::FormatError);
}

TEST(EInt32Test, MasksDrawnOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        EInt32 e(i * t);
        if (e.value() != i * t || e.key() < 0) ++bad[std::size_t(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

TEST(FixedPointTest, FloatToIntRoundsTheSinglePrecisionProductHalfToEven) {
  struct Case {
    float in;
    int out;
  };
  const Case cases[] = {
      {0.00025f, 2},    // the float product is exactly 2.5: to the even neighbour
      {0.00045f, 4},    // 4.5 → 4
      {0.00055f, 6},    // 5.5 → 6
      {0.00005f, 0},    // 0.5 → 0
      {-0.00025f, -2},  // negatives round the same way
      {-0.00036f, -4},  // above one half: away from zero
      {0.1f, 1000},
      {1.0f / 3.0f, 3333},
      {1000.5f, 10005000},
      {0.0f, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReliableFloat::FloatToInt(c.in), c.out) << c.in;
    EXPECT_EQ(IFloat::FloatToInt(c.in), c.out) << c.in;
  }
  // Outside the int range: saturated, never undefined; NaN reads as zero.
  EXPECT_EQ(IFloat::FloatToInt(1e9f), std::numeric_limits<int>::max());
  EXPECT_EQ(IFloat::FloatToInt(-1e9f), std::numeric_limits<int>::min());
  EXPECT_EQ(IFloat::FloatToInt(INFINITY), std::numeric_limits<int>::max());
  EXPECT_EQ(IFloat::FloatToInt(NAN), 0);
}

TEST(FixedPointTest, ReliableFloatSumsAreExact) {
  ReliableFloat r(0.1f);
  for (int i = 0; i < 10; ++i) r.Add(0.1f);
  EXPECT_EQ(r.rawValue(), 11000);
  EXPECT_FLOAT_EQ(r.value(), 1.1f);

  ReliableFloat other(0.25f);
  r.Sub(other);
  EXPECT_EQ(r.rawValue(), 8500);
  r.Add(other);
  r.Sub(0.1f);
  EXPECT_EQ(r.rawValue(), 10000);
  r.Set(-2.5f);
  EXPECT_EQ(r.rawValue(), -25000);

  ReliableFloat big(214748.0f);
  big.Add(big);  // beyond the range: saturates instead of wrapping negative
  EXPECT_EQ(big.rawValue(), std::numeric_limits<int>::max());
}

TEST(FixedPointTest, IFloatArithmetic) {
  EXPECT_EQ((IFloat(2.0f) * IFloat(3.0f)).rawValue(), 60000);
  EXPECT_FLOAT_EQ(float(IFloat(2.0f) * IFloat(3.0f)), 6.0f);
  EXPECT_EQ((IFloat(1.0f) / IFloat(3.0f)).rawValue(), 3333);
  EXPECT_EQ((IFloat(0.1f) + IFloat(0.2f)).rawValue(), 3000);
  EXPECT_EQ((IFloat(0.1f) - IFloat(0.3f)).rawValue(), -2000);
  EXPECT_EQ((IFloat(1.0f) / IFloat(3.0f)).ToString(), "0.3333");
  EXPECT_EQ(IFloat(6.0f).ToString(), "6");

  IFloat f;
  f.setValue(1.5f);
  EXPECT_EQ(f.rawValue(), 15000);
  f = 2.25f;
  EXPECT_FLOAT_EQ(f.value(), 2.25f);

  // Division by zero saturates (or reads 0 for 0 / 0) instead of being undefined.
  EXPECT_EQ((IFloat(1.0f) / IFloat(0.0f)).rawValue(), std::numeric_limits<int>::max());
  EXPECT_EQ((IFloat(0.0f) / IFloat(0.0f)).rawValue(), 0);
}

}  // namespace
}  // namespace ostrel
