#pragma once
// One change to a number: set it, add to it, or add a percentage of it.
// Subtracting kinds are kept in their additive form.
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <string_view>

namespace ostrel {

enum class EnumModifyType : std::int32_t { SET = 0, ADD = 1, SUB = 2, ADD_PERCENT = 3, SUB_PERCENT = 4 };
BOOST_DESCRIBE_ENUM(EnumModifyType, SET, ADD, SUB, ADD_PERCENT, SUB_PERCENT)

class ValueModifier {
 public:
  ValueModifier() = default;
  // "25%" adds 25 percent; "7" adds 7. Throws engine::FormatError for a
  // text that is not a number.
  explicit ValueModifier(std::string_view strValue) { SetModifier(strValue); }
  // Percent kinds take whole percent points (25 is 0.25).
  ValueModifier(EnumModifyType modifyType, std::int32_t value) { SetModifier(modifyType, value); }
  ValueModifier(EnumModifyType modifyType, float value) { SetModifier(modifyType, value); }

  void SetModifier(std::string_view strValue);
  void SetModifier(EnumModifyType modifyType, std::int32_t value);
  void SetModifier(EnumModifyType modifyType, float value);

  bool IsPercentMod() const {
    return modify_type_ == EnumModifyType::ADD_PERCENT || modify_type_ == EnumModifyType::SUB_PERCENT;
  }
  // Adds another modifier of the same kind (logged and ignored otherwise).
  void Combine(const ValueModifier& other);
  std::int32_t Modify(std::int32_t oriValue) const;
  float Modify(float oriValue) const;

  EnumModifyType modifyType() const { return modify_type_; }
  bool isUseIntValue() const { return is_use_int_value_; }
  std::int32_t intValue() const { return int_value_; }
  float floatValue() const { return float_value_; }

 private:
  void ChangeSubToAdd();

  EnumModifyType modify_type_ = EnumModifyType::ADD;
  bool is_use_int_value_ = false;
  std::int32_t int_value_ = 0;
  float float_value_ = 0;
};

}  // namespace ostrel
