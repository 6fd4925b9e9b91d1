#include "host/save/reliable_float.h"

#include <cmath>
#include <limits>

#include "engine/base/format.h"

namespace ostrel {

namespace fixed_point {

int RoundToInt(double v) {
  if (std::isnan(v)) return 0;
  // nearbyint rounds in the default mode: to nearest, halves to even.
  double r = std::nearbyint(v);
  if (r >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(r);
}

int FloatToInt(float v) {
  // The product stays single precision: 0.00025f × 10000 is exactly 2.5f and
  // rounds to 2, where a double product (2.5000001) would give 3.
  float product = v * float(kScale);
  return RoundToInt(double(product));
}

namespace {
int Clamp(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(v);
}
}  // namespace

int Add(int a, int b) { return Clamp(std::int64_t(a) + b); }
int Sub(int a, int b) { return Clamp(std::int64_t(a) - b); }

}  // namespace fixed_point

std::string IFloat::ToString() const {
  std::string out;
  engine::AppendNumber(out, value(), "");
  return out;
}

}  // namespace ostrel
