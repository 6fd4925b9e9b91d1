#pragma once
// Real numbers kept as a 32-bit count of ten-thousandths, so sums and
// differences are exact and the same on every device. Results outside the
// int range saturate at its ends; NaN reads as 0.
#include <cstdint>
#include <string>

namespace ostrel {

namespace fixed_point {
inline constexpr int kScale = 10000;
// v × 10000 in single precision, widened, rounded half to even.
int FloatToInt(float v);
// The int nearest to v (halves to even), saturating; 0 for NaN.
int RoundToInt(double v);
// a + b and a - b, saturating.
int Add(int a, int b);
int Sub(int a, int b);
}  // namespace fixed_point

class ReliableFloat {
 public:
  static constexpr int scale = fixed_point::kScale;

  ReliableFloat() = default;
  explicit ReliableFloat(float v) : value_(FloatToInt(v)) {}

  float value() const { return float(value_) / float(scale); }
  // The raw count of ten-thousandths.
  int rawValue() const { return value_; }

  void Set(float v) { value_ = FloatToInt(v); }
  void Add(float v) { value_ = fixed_point::Add(value_, FloatToInt(v)); }
  void Add(ReliableFloat other) { value_ = fixed_point::Add(value_, other.value_); }
  void Sub(float v) { value_ = fixed_point::Sub(value_, FloatToInt(v)); }
  void Sub(ReliableFloat other) { value_ = fixed_point::Sub(value_, other.value_); }

  static int FloatToInt(float v) { return fixed_point::FloatToInt(v); }

 private:
  int value_ = 0;
};

class IFloat {
 public:
  static constexpr int scale = fixed_point::kScale;

  IFloat() = default;
  IFloat(float v) : value_(FloatToInt(v)) {}  // NOLINT: converts from float like a number does

  float value() const { return float(value_) / float(scale); }
  void setValue(float v) { value_ = FloatToInt(v); }
  operator float() const { return value(); }  // NOLINT
  int rawValue() const { return value_; }

  friend IFloat operator+(IFloat a, IFloat b) { return Raw(fixed_point::Add(a.value_, b.value_)); }
  friend IFloat operator-(IFloat a, IFloat b) { return Raw(fixed_point::Sub(a.value_, b.value_)); }
  friend IFloat operator*(IFloat a, IFloat b) { return Raw(FloatToInt(a.value() * b.value())); }
  friend IFloat operator/(IFloat a, IFloat b) { return Raw(FloatToInt(float(a.value_) / float(b.value_))); }

  // The shortest text that reads back as the same float ("0.3333", "6").
  std::string ToString() const;

  static int FloatToInt(float v) { return fixed_point::FloatToInt(v); }

 private:
  static IFloat Raw(int raw) {
    IFloat f;
    f.value_ = raw;
    return f;
  }
  int value_ = 0;
};

}  // namespace ostrel
