#pragma once
// Small maths the UI layer and its users share: an axis-aligned rectangle,
// clamped interpolation, critically damped smoothing.
#include <algorithm>
#include <cmath>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

namespace boost::json {
class value;
}

namespace engine {

// x, y is the lower-left corner.
struct Rect2D {
  float x = 0, y = 0, width = 0, height = 0;

  static Rect2D MinMax(glm::vec2 min, glm::vec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
  glm::vec2 min() const { return {x, y}; }
  glm::vec2 max() const { return {x + width, y + height}; }
  glm::vec2 size() const { return {width, height}; }
  glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Minimum edges inside, maximum edges outside.
  bool Contains(glm::vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  // Strict: rectangles that only touch do not overlap.
  bool Overlaps(const Rect2D& o) const {
    return o.x < x + width && o.x + o.width > x && o.y < y + height && o.y + o.height > y;
  }
  friend bool operator==(const Rect2D&, const Rect2D&) = default;
};
BOOST_DESCRIBE_STRUCT(Rect2D, (), (x, y, width, height))

struct JsonPath;
template <class T>
struct JsonTraits;
// In data as [x, y, width, height] or {"x", "y", "width", "height"}.
template <>
struct JsonTraits<Rect2D> {
  static void Read(const boost::json::value& v, Rect2D& out, const JsonPath& at);
  static boost::json::value Write(const Rect2D& r);
};

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Equal within 1e-5, the tolerance positions are compared with.
inline bool NearlyEqual(float a, float b) { return std::fabs(a - b) < 1e-5f; }

// Moves `current` towards `target` like a critically damped spring reaching
// it in about `smoothTime` seconds; `velocity` carries over between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = INFINITY);

}  // namespace engine
