/*
 * Turns a modifier given as text, or as a kind and an amount, into one stored form and applies it
 * to int or float numbers. Percentages are held as fractions, and a flag tells whether the int or
 * the float field carries the amount. The typed setters end by rewriting a subtraction as the
 * addition of a negative, so combining and applying handle just set, add and add-percent.
 */
#include "host/gameplay/value_modifier.h"

#include "host/config/cell_convert.h"
#include "host/core/log_system.h"
#include "host/gameplay/attribute.h"

namespace ostrel {

using attribute_detail::Saturate;
using attribute_detail::TruncToInt;

void ValueModifier::SetModifier(std::string_view strValue) {
  is_use_int_value_ = false;
  std::string_view text = TrimCell(strValue);
  float v = 0;
  // A trailing percent sign selects the kind: "25%" is stored as 0.25 and "7" as 7. Text never
  // yields SET.
  if (!text.empty() && text.back() == '%') {
    ConvertCell(text.substr(0, text.size() - 1), v);
    modify_type_ = EnumModifyType::ADD_PERCENT;
    float_value_ = v / 100.0f;
  } else {
    ConvertCell(text, v);
    modify_type_ = EnumModifyType::ADD;
    float_value_ = v;
  }
}

void ValueModifier::SetModifier(EnumModifyType modifyType, std::int32_t value) {
  modify_type_ = modifyType;
  // A percentage goes to the float field even when it arrives as an int, so 25 becomes 0.25.
  if (IsPercentMod()) {
    float_value_ = float(value) / 100.0f;
    is_use_int_value_ = false;
  } else {
    int_value_ = value;
    is_use_int_value_ = true;
  }
  // Must come last, because it negates the amount stored above.
  ChangeSubToAdd();
}

void ValueModifier::SetModifier(EnumModifyType modifyType, float value) {
  modify_type_ = modifyType;
  float_value_ = IsPercentMod() ? value / 100.0f : value;
  is_use_int_value_ = false;
  ChangeSubToAdd();
}

void ValueModifier::ChangeSubToAdd() {
  if (modify_type_ == EnumModifyType::SUB) {
    modify_type_ = EnumModifyType::ADD;
    // Widened before negating, since the negative of INT32_MIN does not fit an int32. Both fields
    // change sign; the flag still picks the one that counts.
    int_value_ = Saturate(-std::int64_t(int_value_));
    float_value_ = -float_value_;
  } else if (modify_type_ == EnumModifyType::SUB_PERCENT) {
    // Taking a percentage away is adding its negative percentage.
    modify_type_ = EnumModifyType::ADD_PERCENT;
    float_value_ = -float_value_;
  }
}

void ValueModifier::Combine(const ValueModifier& other) {
  // Subtractions are already additions here, so "add 10" and "subtract 3" share a kind and combine
  // to 7.
  if (other.modify_type_ != modify_type_) {
    LogSystem::Error("ValueModifer combine failed! different operate can't combine");
    return;
  }
  if (is_use_int_value_ && other.is_use_int_value_) {
    int_value_ = Saturate(std::int64_t(int_value_) + other.int_value_);
    return;
  }
  // A whole and a fractional value add up as fractional.
  float mine = is_use_int_value_ ? float(int_value_) : float_value_;
  float theirs = other.is_use_int_value_ ? float(other.int_value_) : other.float_value_;
  float_value_ = mine + theirs;
  // From here on the float field counts: int 3 combined with float 0.5 leaves 3.5, and the old int
  // is ignored.
  is_use_int_value_ = false;
}

std::int32_t ValueModifier::Modify(std::int32_t oriValue) const {
  switch (modify_type_) {
    case EnumModifyType::ADD_PERCENT:
      // In exact ten-thousandths, as attributes keep percentages.
      return attribute_detail::ScaleExact(oriValue, ReliableFloat::FloatToInt(float_value_));
    case EnumModifyType::ADD:
      // Summed in 64 bits so that the addition cannot overflow before Saturate narrows it. A
      // fractional amount is converted to int before the addition, not after.
      return Saturate(std::int64_t(oriValue) + (is_use_int_value_ ? int_value_ : TruncToInt(float_value_)));
    case EnumModifyType::SET:
      return is_use_int_value_ ? int_value_ : TruncToInt(float_value_);
    default:
      return oriValue;
  }
}

float ValueModifier::Modify(float oriValue) const {
  switch (modify_type_) {
    case EnumModifyType::ADD_PERCENT:
      // The stored value is a fraction: 0.25 turns 80 into 100.
      return (1.0f + float_value_) * oriValue;
    case EnumModifyType::ADD:
      return oriValue + (is_use_int_value_ ? float(int_value_) : float_value_);
    case EnumModifyType::SET:
      return is_use_int_value_ ? float(int_value_) : float_value_;
    default:
      return oriValue;
  }
}

}  // namespace ostrel
