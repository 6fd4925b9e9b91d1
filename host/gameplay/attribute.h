#pragma once
// Numeric character attributes: a base value plus summed flat and
// percentage bonuses (percentages as fractions: 0.25 is +25 %), the final
// value computed on the next read after a change, in one of two orders.
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <string>

#include "host/save/reliable_float.h"

namespace ostrel {

enum class EnumModifySequence : std::int32_t { ADD_FIRST = 0, PERCENT_FIRST = 1 };
BOOST_DESCRIBE_ENUM(EnumModifySequence, ADD_FIRST, PERCENT_FIRST)

enum class EnumFloatToIntType : std::int32_t { FLOOR = 0, ROUND = 1, CEIL = 2 };
BOOST_DESCRIBE_ENUM(EnumFloatToIntType, FLOOR, ROUND, CEIL)

// Single precision throughout. ADD_FIRST: (base + flat) * (1 + percent).
// PERCENT_FIRST: flat + whole(base * (1 + percent)), whole by the rounding
// rule: FLOOR toward zero, ROUND to nearest with halves to even, CEIL up.
class FloatAttribute {
 public:
  explicit FloatAttribute(EnumModifySequence sequence = EnumModifySequence::ADD_FIRST) : sequence_(sequence) {}
  FloatAttribute(float value, EnumModifySequence sequence) : ori_value_(value), sequence_(sequence) {}

  float value() const;
  float totalAddValue() const;
  float oriValue() const { return ori_value_; }
  float addValue() const { return add_value_; }
  float addPercent() const { return add_percent_; }
  EnumModifySequence sequence() const { return sequence_; }
  bool isDirty() const { return is_dirty_; }

  EnumFloatToIntType floatToIntType() const { return float_to_int_type_; }
  // Marks the attribute dirty only when the rule changes.
  void set_floatToIntType(EnumFloatToIntType type);

  void SetOriValue(float value);
  void SetAddValue(float value);
  void SetAddPercent(float percent);
  void AddValue(float value);
  void AddPercent(float percent);
  // Adds (subtracts) the other's base, flat sum and percentage sum.
  void Add(const FloatAttribute& other);
  void Sub(const FloatAttribute& other);
  FloatAttribute Clone() const;
  // "ori_value=10, add_value=5, add_percent=0.5, total_add_value=12.5, value=22.5"
  std::string ToString() const;

 private:
  void Recompute() const;

  float ori_value_ = 0;
  float add_value_ = 0;
  float add_percent_ = 0;
  mutable bool is_dirty_ = true;
  EnumModifySequence sequence_;
  EnumFloatToIntType float_to_int_type_ = EnumFloatToIntType::FLOOR;
  mutable float total_add_value_ = 0;
  mutable float final_value_ = 0;
};

// Whole numbers; the percentage sum is kept as ten-thousandths, so sums of
// percentages are exact. ADD_FIRST: (base + flat) * (1 + percent) and
// PERCENT_FIRST: flat + base * (1 + percent), the fraction dropped toward
// zero, computed exactly from the ten-thousandths (225 at +4 % is 234) and
// kept within the int range.
class IntAttribute {
 public:
  explicit IntAttribute(EnumModifySequence sequence = EnumModifySequence::ADD_FIRST) : sequence_(sequence) {}
  IntAttribute(std::int32_t value, EnumModifySequence sequence) : ori_value_(value), sequence_(sequence) {}

  std::int32_t value() const;
  std::int32_t totalAddValue() const;
  std::int32_t oriValue() const { return ori_value_; }
  std::int32_t addValue() const { return add_value_; }
  float addPercent() const { return add_percent_.value(); }
  // The percentage sum in ten-thousandths.
  int addPercentRaw() const { return add_percent_.rawValue(); }
  EnumModifySequence sequence() const { return sequence_; }
  bool isDirty() const { return is_dirty_; }

  void SetOriValue(std::int32_t value);
  void SetAddValue(std::int32_t value);
  void SetAddPercent(float percent);
  void AddValue(std::int32_t value);
  void AddPercent(float percent);
  void Add(const IntAttribute& other);
  void Sub(const IntAttribute& other);
  IntAttribute Clone() const;
  std::string ToString() const;

 private:
  void Recompute() const;

  std::int32_t ori_value_ = 0;
  std::int32_t add_value_ = 0;
  ReliableFloat add_percent_;
  mutable bool is_dirty_ = true;
  EnumModifySequence sequence_;
  mutable std::int32_t total_add_value_ = 0;
  mutable std::int32_t final_value_ = 0;
};

namespace attribute_detail {
// value * (10000 + tenThousandths) / 10000, the fraction dropped toward
// zero, within the int range.
std::int32_t ScaleExact(std::int64_t value, int tenThousandths);
std::int32_t Saturate(std::int64_t v);
// A float made whole toward zero, within the int range (NaN gives 0).
std::int32_t TruncToInt(float v);
}  // namespace attribute_detail

}  // namespace ostrel
