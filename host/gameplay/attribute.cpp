/*
 * Computes an attribute's final value from a base, a flat sum and a percentage sum, once in floats
 * and once in saturating integers. Setters only change these inputs and set is_dirty_; the next
 * value() or totalAddValue() runs Recompute, which fills both cached results and clears the flag.
 * Since these const reads may write the cache, threads sharing an object need a lock even for
 * reading.
 */
#include "host/gameplay/attribute.h"

#include <cmath>
#include <limits>

#include "engine/base/format.h"

namespace ostrel {

namespace attribute_detail {

// Callers add in 64 bits and clamp here, so 2147483000 + 1000 stops at 2147483647 instead of
// overflowing.
std::int32_t Saturate(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return std::int32_t(v < lo ? lo : v > hi ? hi : v);
}

std::int32_t ScaleExact(std::int64_t value, int tenThousandths) {
  // The product is formed in 128 bits because a 64-bit value times the factor could overflow. 225
  // with 400 gives 225 * 10400 / 10000 = 234; -15 with 5000 gives -22.5, which the division cuts
  // to -22.
  __int128 scaled = static_cast<__int128>(value) * (10000 + std::int64_t(tenThousandths)) / 10000;
  if (scaled > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (scaled < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(scaled);
}

std::int32_t TruncToInt(float v) {
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
  if (std::isnan(v)) return 0;
  // 2147483648 is exactly representable as a float while the int maximum is not, so the bound is
  // tested with >=.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(v);
}

}  // namespace attribute_detail

using attribute_detail::Saturate;

namespace {

template <class A>
std::string AttributeText(const A& a) {
  return engine::Format("ori_value={0}, add_value={1}, add_percent={2}, total_add_value={3}, value={4}", a.oriValue(),
                        a.addValue(), a.addPercent(), a.totalAddValue(), a.value());
}

}  // namespace

// ---- FloatAttribute ----

float FloatAttribute::value() const {
  if (is_dirty_) Recompute();
  return final_value_;
}

float FloatAttribute::totalAddValue() const {
  if (is_dirty_) Recompute();
  return total_add_value_;
}

void FloatAttribute::set_floatToIntType(EnumFloatToIntType type) {
  if (type == float_to_int_type_) return;
  float_to_int_type_ = type;
  is_dirty_ = true;
}

void FloatAttribute::SetOriValue(float value) { ori_value_ = value, is_dirty_ = true; }
void FloatAttribute::SetAddValue(float value) { add_value_ = value, is_dirty_ = true; }
void FloatAttribute::SetAddPercent(float percent) { add_percent_ = percent, is_dirty_ = true; }
void FloatAttribute::AddValue(float value) { add_value_ += value, is_dirty_ = true; }
void FloatAttribute::AddPercent(float percent) { add_percent_ += percent, is_dirty_ = true; }

// Only the three inputs are combined; this object keeps its own order and rounding rule, whatever
// the other one uses.
void FloatAttribute::Add(const FloatAttribute& other) {
  ori_value_ += other.ori_value_;
  add_value_ += other.add_value_;
  add_percent_ += other.add_percent_;
  is_dirty_ = true;
}

// Float sums round, so subtracting what was added before may leave a tiny remainder.
void FloatAttribute::Sub(const FloatAttribute& other) {
  ori_value_ -= other.ori_value_;
  add_value_ -= other.add_value_;
  add_percent_ -= other.add_percent_;
  is_dirty_ = true;
}

// The cached results are not copied; the clone starts dirty and computes them on its first read.
FloatAttribute FloatAttribute::Clone() const {
  FloatAttribute c(ori_value_, sequence_);
  c.float_to_int_type_ = float_to_int_type_;
  c.add_value_ = add_value_;
  c.add_percent_ = add_percent_;
  return c;
}

void FloatAttribute::Recompute() const {
  if (sequence_ == EnumModifySequence::PERCENT_FIRST) {
    // Base 10, flat 5 and percent 0.25 scale to 12.5, so FLOOR gives 17, ROUND also 17 because the
    // half goes to the even 12, and CEIL 18.
    float scaled = ori_value_ * (1.0f + add_percent_);
    switch (float_to_int_type_) {
      case EnumFloatToIntType::FLOOR:
        // Truncation goes toward zero, so -12.5 becomes -12, not -13.
        final_value_ = add_value_ + std::trunc(scaled);
        break;
      case EnumFloatToIntType::ROUND:
        final_value_ = add_value_ + float(std::nearbyint(double(scaled)));
        break;
      case EnumFloatToIntType::CEIL:
        final_value_ = add_value_ + std::ceil(scaled);
        break;
    }
  } else {
    // Here the percentage applies to the flat sum too and nothing is rounded: (10 + 5) * 1.25 =
    // 18.75.
    final_value_ = (ori_value_ + add_value_) * (1.0f + add_percent_);
  }
  // Covers everything above the base, the percentage's share included, not just the flat sum.
  total_add_value_ = final_value_ - ori_value_;
  is_dirty_ = false;
}

std::string FloatAttribute::ToString() const { return AttributeText(*this); }

// ---- IntAttribute ----

std::int32_t IntAttribute::value() const {
  if (is_dirty_) Recompute();
  return final_value_;
}

std::int32_t IntAttribute::totalAddValue() const {
  if (is_dirty_) Recompute();
  return total_add_value_;
}

void IntAttribute::SetOriValue(std::int32_t value) { ori_value_ = value, is_dirty_ = true; }
void IntAttribute::SetAddValue(std::int32_t value) { add_value_ = value, is_dirty_ = true; }
void IntAttribute::SetAddPercent(float percent) { add_percent_.Set(percent), is_dirty_ = true; }
void IntAttribute::AddValue(std::int32_t value) { add_value_ = Saturate(std::int64_t(add_value_) + value), is_dirty_ = true; }
void IntAttribute::AddPercent(float percent) { add_percent_.Add(percent), is_dirty_ = true; }

void IntAttribute::Add(const IntAttribute& other) {
  ori_value_ = Saturate(std::int64_t(ori_value_) + other.ori_value_);
  add_value_ = Saturate(std::int64_t(add_value_) + other.add_value_);
  add_percent_.Add(other.add_percent_);
  is_dirty_ = true;
}

// A sum that was clamped does not come back: the int maximum plus 10 stays at the maximum, and
// taking 10 off then gives the maximum minus 10.
void IntAttribute::Sub(const IntAttribute& other) {
  ori_value_ = Saturate(std::int64_t(ori_value_) - other.ori_value_);
  add_value_ = Saturate(std::int64_t(add_value_) - other.add_value_);
  add_percent_.Sub(other.add_percent_);
  is_dirty_ = true;
}

IntAttribute IntAttribute::Clone() const {
  IntAttribute c(ori_value_, sequence_);
  c.add_value_ = add_value_;
  c.add_percent_ = add_percent_;
  return c;
}

void IntAttribute::Recompute() const {
  int k = add_percent_.rawValue();
  if (sequence_ == EnumModifySequence::PERCENT_FIRST) {
    // Base 10, flat 5 and +50 % give 15 + 5 = 20 in this order; the other branch gives 15 * 1.5 =
    // 22.5, cut to 22.
    final_value_ = Saturate(std::int64_t(add_value_) + attribute_detail::ScaleExact(ori_value_, k));
  } else {
    // The sum stays in 64 bits until it is scaled, so a negative percentage can bring a sum beyond
    // the int range back inside it.
    final_value_ = attribute_detail::ScaleExact(std::int64_t(ori_value_) + add_value_, k);
  }
  // The difference can leave the int range when the base is negative, hence the clamp.
  total_add_value_ = Saturate(std::int64_t(final_value_) - ori_value_);
  is_dirty_ = false;
}

std::string IntAttribute::ToString() const { return AttributeText(*this); }

}  // namespace ostrel

#include "host/gameplay/attribute_parse.h"

namespace ostrel {
namespace {
// Beside the attributes, so any program that uses them can read them from tables.
const ParseFuncRegistrar attribute_parsers(RegisterAttributeParseFuncs);
}  // namespace
}  // namespace ostrel
