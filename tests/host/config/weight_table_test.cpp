/*
 * Tests the weighted random table by drawing many times and comparing each key's share of the
 * draws with its weight's share of the sum. The tests that draw a lot first seed the shared
 * generator in RandomSystem, so their results repeat. The last two check which tables leave that
 * generator alone and what a failed parse leaves behind.
 */
#include "host/config/weight_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/core/random_system.h"
#include "host/core/testing/clean_state.h"

namespace ostrel::testing {
namespace {

class WeightTableTest : public CleanState {};

// Only drawn keys get an entry, so a map of size 1 proves that no other key came up.
template <class T>
std::map<T, int> Draw(const WeightTable<T>& table, int n) {
  std::map<T, int> counts;
  for (int i = 0; i < n; ++i) ++counts[table.GetRandom()];
  return counts;
}

TEST_F(WeightTableTest, DrawsFollowTheWeights) {
  RandomSystem::Seed(7);
  const int n = 100000;
  auto weighted = Draw(WeightTable<std::string>::Parse<std::string>("a=1,b=3", ',', '='), n);
  EXPECT_NEAR(weighted["a"] / double(n), 0.25, 0.015);
  EXPECT_NEAR(weighted["b"] / double(n), 0.75, 0.015);

  auto bare = Draw(WeightTable<std::string>::Parse<std::string>("a,b", ',', '='), n);
  EXPECT_NEAR(bare["a"] / double(n), 0.5, 0.015);

  auto zero = Draw(WeightTable<int>::Parse<int>("1=0,2=5,3=0", ',', '='), 2000);
  EXPECT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[2], 2000);
}

TEST_F(WeightTableTest, LargeWeightSumsAreDrawnExactly) {
  // With a single-precision draw a weight of 1 next to 4e9 would be lost or
  // over-drawn; with an integer draw every weight keeps its share.
  RandomSystem::Seed(3);
  WeightTable<int> t;
  // The two weights add up to 4294967295, the largest 32-bit unsigned value, so key 2 is due about
  // 0.466 of the draws.
  t.Add(1, 0xFFFFFFFFu - 2'000'000'000u);
  t.Add(2, 2'000'000'000u);
  auto counts = Draw(t, 100000);
  double p2 = 2e9 / double(0xFFFFFFFFu);
  EXPECT_NEAR(counts[2] / 100000.0, p2, 0.015);

  // A sum beyond 32 bits does not wrap: three maximal weights draw evenly.
  WeightTable<int> wide;
  for (int k = 0; k < 3; ++k) wide.Add(k, 0xFFFFFFFFu);
  auto even = Draw(wide, 60000);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(even[k] / 60000.0, 1.0 / 3, 0.015) << k;
}

TEST_F(WeightTableTest, OneEntryAndEmptyTablesDoNotDraw) {
  RandomSystem::Seed(11);
  int expected = RandomSystem::Range(0, 1000000);
  // Seeding again rewinds the sequence, so any draw made by the tables would shift the last Range
  // away from expected.
  RandomSystem::Seed(11);
  WeightTable<std::string> one;
  one.Add("only", 0);
  EXPECT_EQ(one.GetRandom(), "only");
  EXPECT_EQ(WeightTable<int>().GetRandom(), 0);
  EXPECT_EQ(WeightTable<std::string>().GetRandom(), "");
  EXPECT_EQ(RandomSystem::Range(0, 1000000), expected);  // the sequence was not touched
}

TEST_F(WeightTableTest, ParseKeepsPairsBeforeAnError) {
  WeightTable<int> t;
  try {
    // Parse adds to t pair by pair, so 1=2 is stored before z fails.
    t.Parse("1=2,z", ',', '=');
    FAIL() << "no error";
  } catch (const engine::FormatError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("WeightTable can't parse pair 'z' key from z to Int32.", 0), 0u) << e.what();
  }
  ASSERT_EQ(t.count(), 1);
  EXPECT_EQ(t.GetKey(0), 1);
  EXPECT_EQ(t.GetWeight(0), 2u);
  EXPECT_THROW(t.GetKey(1), std::out_of_range);
}

}  // namespace
}  // namespace ostrel::testing
