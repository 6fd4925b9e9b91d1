/*
 * Pins down the arithmetic of attributes (a base changed by a flat amount and a percentage) and of
 * modifiers that change a plain number. Tables of cases fix the order of steps, the rounding and
 * the limits; further tests cover recomputing on demand, combining, and error handling. The last
 * test takes the same types through ConfigParser, where parse functions named in the table's
 * second row turn cell text into the fields of HeroRow.
 */
#include "host/gameplay/attribute.h"

#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <string>

#include "engine/base/errors.h"
#include "host/config/config.h"
#include "host/config/config_parser.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/gameplay/attribute_parse.h"
#include "host/gameplay/value_modifier.h"

namespace ostrel {

// Each table column fills the field of the same name, and the Config base is described along with
// them. A new field also has to go into the describe list below, or reflection will not see it.
struct HeroRow : Config {
  IntAttribute Attack;
  FloatAttribute Speed;
  ValueModifier Bonus;
};
BOOST_DESCRIBE_STRUCT(HeroRow, (Config), (Attack, Speed, Bonus))

namespace {

using Seq = EnumModifySequence;
using Round = EnumFloatToIntType;

// ADD_FIRST scales the sum and keeps the fraction: (10 + 5) * 1.5 = 22.5. PERCENT_FIRST rounds the
// scaled base to a whole number before the flat amount is added: 10 * 1.25 = 12.5, floored to 12,
// plus 1 is 13. The total is the value less the base, so it includes the effect of rounding.
TEST(AttributeTest, FloatOrderAndRounding) {
  struct Case {
    Seq seq;
    Round rounding;
    float base, flat, percent, value, total;
  };
  const Case cases[] = {
      {Seq::ADD_FIRST, Round::FLOOR, 10, 5, 0.5f, 22.5f, 12.5f},
      {Seq::PERCENT_FIRST, Round::FLOOR, 10, 1, 0.25f, 13, 3},
      {Seq::PERCENT_FIRST, Round::ROUND, 10, 1, 0.25f, 13, 3},  // 12.5 to the even 12, plus 1
      {Seq::PERCENT_FIRST, Round::CEIL, 10, 1, 0.25f, 14, 4},
      {Seq::PERCENT_FIRST, Round::FLOOR, -2, 0, 0.25f, -2, 0},  // -2.5 toward zero
      {Seq::PERCENT_FIRST, Round::CEIL, -2, 0, 0.25f, -2, 0},
      {Seq::PERCENT_FIRST, Round::ROUND, 14, 0, 0.25f, 18, 4},  // 17.5 to the even 18
      {Seq::PERCENT_FIRST, Round::ROUND, 2, 0, 0.25f, 2, 0},    // 2.5 to the even 2
  };
  for (const auto& c : cases) {
    FloatAttribute a(c.base, c.seq);
    a.set_floatToIntType(c.rounding);
    a.AddValue(c.flat);
    a.AddPercent(c.percent);
    EXPECT_FLOAT_EQ(a.value(), c.value) << c.base << " " << int(c.rounding);
    EXPECT_FLOAT_EQ(a.totalAddValue(), c.total);
  }
}

// The cases lie where single precision would go wrong: 16777217 is 2^24 + 1, the first whole
// number a float cannot hold. Percentages can also pass below -100%: 100 * (1 - 1.5) + 5 = -45.
TEST(AttributeTest, IntAttributesAreExact) {
  struct Case {
    Seq seq;
    std::int32_t base, flat;
    float percent;
    std::int32_t value;
  };
  const Case cases[] = {
      {Seq::ADD_FIRST, 7, 0, 0.5f, 10},     // 10.5, the fraction dropped
      {Seq::ADD_FIRST, 225, 0, 0.04f, 234},  // single precision gave 233
      {Seq::PERCENT_FIRST, 225, 3, 0.04f, 237},
      {Seq::ADD_FIRST, -7, 0, 0.5f, -10},    // toward zero
      {Seq::ADD_FIRST, 16777217, 0, 0, 16777217},
      {Seq::ADD_FIRST, 2000000000, 0, 0.5f, INT32_MAX},  // kept within the int range
      {Seq::PERCENT_FIRST, 100, 5, -1.5f, -45},
  };
  for (const auto& c : cases) {
    IntAttribute a(c.base, c.seq);
    a.AddValue(c.flat);
    a.AddPercent(c.percent);
    EXPECT_EQ(a.value(), c.value) << c.base;
    // The difference is taken in 64 bits so that the check itself cannot overflow.
    EXPECT_EQ(a.totalAddValue(), std::int64_t(c.value) - c.base > INT32_MAX ? INT32_MAX : c.value - c.base);
  }
  IntAttribute p(0, Seq::ADD_FIRST);
  for (int i = 0; i < 3; ++i) p.AddPercent(0.1f);
  // Percentages are held in whole ten-thousandths, so three additions of 0.1f make exactly 3000
  // with no drift.
  EXPECT_EQ(p.addPercentRaw(), 3000);
  EXPECT_FLOAT_EQ(p.addPercent(), 0.3f);
  IntAttribute big(INT32_MAX, Seq::ADD_FIRST);
  big.AddValue(INT32_MAX);
  // The flat amount is already at the largest int; one more has to stay there, not wrap to a
  // negative number.
  big.AddValue(1);
  EXPECT_EQ(big.addValue(), INT32_MAX);
}

TEST(AttributeTest, RecomputedOnlyAfterAChange) {
  FloatAttribute a(10, Seq::PERCENT_FIRST);
  // A new attribute starts dirty, and the first value() call computes the result and clears the
  // flag.
  EXPECT_TRUE(a.isDirty());
  a.AddPercent(0.25f);
  EXPECT_FLOAT_EQ(a.value(), 12);
  EXPECT_FALSE(a.isDirty());
  a.set_floatToIntType(Round::FLOOR);  // unchanged: stays clean
  EXPECT_FALSE(a.isDirty());
  a.set_floatToIntType(Round::CEIL);
  EXPECT_TRUE(a.isDirty());
  // 12.5 is now rounded up, where the earlier rule gave 12.
  EXPECT_FLOAT_EQ(a.value(), 13);

  // Add, Sub and Clone carry base, flat and percentage, not the rule.
  FloatAttribute b(2, Seq::ADD_FIRST);
  b.AddValue(1);
  b.AddPercent(0.5f);
  a.Add(b);
  EXPECT_FLOAT_EQ(a.oriValue(), 12);
  EXPECT_FLOAT_EQ(a.addValue(), 1);
  EXPECT_FLOAT_EQ(a.addPercent(), 0.75f);
  EXPECT_EQ(a.floatToIntType(), Round::CEIL);
  FloatAttribute c = a.Clone();
  a.Sub(b);
  // The clone was taken before Sub, so it still holds base 12, flat 1 and 75%; 22 also shows that
  // changing the original leaves it alone.
  EXPECT_FLOAT_EQ(c.value(), 1 + 21);  // 12 * 1.75 = 21
  // Sub brings back base 10 and 25%, and 13 instead of 12 shows that the CEIL rule survived both
  // calls.
  EXPECT_FLOAT_EQ(a.value(), 13);

  FloatAttribute t(10, Seq::ADD_FIRST);
  t.AddValue(5);
  t.AddPercent(0.5f);
  EXPECT_EQ(t.ToString(), "ori_value=10, add_value=5, add_percent=0.5, total_add_value=12.5, value=22.5");
  IntAttribute i(7, Seq::ADD_FIRST);
  i.AddPercent(0.5f);
  IntAttribute j = i.Clone();
  j.Add(i);
  // Add merges the parts before anything is computed: base 14 with 100% gives 28, not twice the 10
  // that each attribute gives alone.
  EXPECT_EQ(j.ToString(), "ori_value=14, add_value=0, add_percent=1, total_add_value=14, value=28");
}

class ModifierTest : public testing::CleanState {};

TEST_F(ModifierTest, KindsTextsAndApplying) {
  struct Case {
    ValueModifier m;
    std::int32_t on;
    std::int32_t gives;
  };
  const Case cases[] = {
      {ValueModifier("25%"), 200, 250},
      {ValueModifier(" 7 "), 3, 10},
      {ValueModifier(EnumModifyType::SUB, 4), 10, 6},
      {ValueModifier("4%"), 225, 234},
      {ValueModifier(EnumModifyType::SET, 9), 100, 9},
      {ValueModifier(EnumModifyType::SET, 2.75f), 100, 2},
      {ValueModifier(EnumModifyType::ADD, -2.5f), 10, 8},
      {ValueModifier(EnumModifyType::SUB_PERCENT, 20), 100, 80},
      {ValueModifier(EnumModifyType::ADD_PERCENT, 25), 8, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(c.m.Modify(c.on), c.gives) << c.on;

  ValueModifier pct(EnumModifyType::ADD_PERCENT, 25);
  EXPECT_TRUE(pct.IsPercentMod());
  EXPECT_FALSE(pct.isUseIntValue());
  // The constructor takes percent points, but the stored value is the fraction: 25 becomes 0.25.
  EXPECT_FLOAT_EQ(pct.floatValue(), 0.25f);
  // The float argument picks the overload that keeps fractions; the cases above go through the
  // whole-number one.
  EXPECT_FLOAT_EQ(pct.Modify(8.0f), 10.0f);
  EXPECT_FLOAT_EQ(ValueModifier(EnumModifyType::SUB_PERCENT, 20).Modify(100.0f), 80.0f);
  EXPECT_FLOAT_EQ(ValueModifier(EnumModifyType::SET, 9).Modify(1.5f), 9.0f);
  EXPECT_FLOAT_EQ(ValueModifier("1.5").Modify(1.0f), 2.5f);
  EXPECT_THROW(ValueModifier("abc"), engine::FormatError);
  EXPECT_THROW(ValueModifier("x%"), engine::FormatError);
}

TEST_F(ModifierTest, Combining) {
  auto log = testing::CaptureLog();
  ValueModifier a(EnumModifyType::ADD, 5);
  a.Combine(ValueModifier(EnumModifyType::ADD, 3));
  EXPECT_EQ(a.Modify(0), 8);
  a.Combine(ValueModifier(EnumModifyType::ADD, 2.5f));  // a whole and a fraction add as a fraction
  EXPECT_FALSE(a.isUseIntValue());
  EXPECT_FLOAT_EQ(a.Modify(0.0f), 10.5f);
  // A percentage cannot join a flat addition: the call logs an error instead of throwing, and the
  // modifier keeps its 10.5.
  a.Combine(ValueModifier("10%"));
  EXPECT_EQ(log->Count("[Error]:ValueModifer combine failed! different operate can't combine"), 1);
  EXPECT_FLOAT_EQ(a.Modify(0.0f), 10.5f);
}

// The first row names the columns and the second gives a type or a parse function, with its
// arguments after dashes. Row 2 has empty cells, which must load as neutral values: an attribute
// of 0 and a modifier that leaves 5 at 5.
TEST_F(ModifierTest, TablesReadAttributeColumns) {
  ConfigParser<HeroRow> p;
  p.LoadString(
      "ID\tAttack\tSpeed\tBonus\n"
      "int\t&ParseFunc=ParseIntAttribute-PERCENT_FIRST\t&ParseFunc=ParseFloatAttribute-PERCENT_FIRST-CEIL"
      "\t&ParseFunc=ParseValueModifier\n"
      "1\t120\t2.5\t25%\n"
      "2\t\t\t\n");
  auto one = p.GetData(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Attack.oriValue(), 120);
  EXPECT_EQ(one->Attack.sequence(), Seq::PERCENT_FIRST);
  EXPECT_EQ(one->Speed.floatToIntType(), Round::CEIL);
  // 2.5 with no percentage is still rounded, so the CEIL from the header gives 3.
  EXPECT_FLOAT_EQ(one->Speed.value(), 3);
  EXPECT_EQ(one->Bonus.Modify(200), 250);
  auto two = p.GetData(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Attack.value(), 0);
  EXPECT_EQ(two->Bonus.Modify(5), 5);

  // The shared registry offers them to every record type.
  auto kinds = ParseFuncRegistry::instance().CellFuncResults("ParseValueModifier", typeid(HeroRow));
  EXPECT_EQ(kinds.size(), 1u);
  auto set = ParseValueModifier("7", {"SET"});
  // The SET argument overrides the default addition, which would have given 107.
  EXPECT_EQ(set.Modify(100), 7);
}

}  // namespace
}  // namespace ostrel
