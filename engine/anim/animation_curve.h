#pragma once
// Curves of keyframes: cubic Hermite segments between keys, each key with an
// incoming and an outgoing slope (an infinite slope holds the value as a
// step), and what happens before the first and after the last key (hold,
// repeat or reflect). Clips sample them; code samples them for easing,
// arcs and layouts.
//
//   auto c = engine::AnimationCurve::EaseInOut(0, 0, 1, 10);
//   float y = c.Evaluate(0.25f);
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <vector>

namespace engine {

// How time runs past the ends of a curve or a clip. Once and Clamp are one
// mode: a clip played Once stops at its end, a curve holds its end values;
// ClampForever keeps a clip playing on its last frame.
enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };
BOOST_DESCRIBE_ENUM(WrapMode, Default, Once, Loop, PingPong, ClampForever)

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;

  Keyframe() = default;
  Keyframe(float t, float v) : time(t), value(v) {}
  Keyframe(float t, float v, float in, float out) : time(t), value(v), inTangent(in), outTangent(out) {}
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};
BOOST_DESCRIBE_STRUCT(Keyframe, (), (time, value, inTangent, outTangent))

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys in any order; they are kept sorted by time (a later key at an equal
  // time replaces the earlier one).
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // The value at `time`: 0 without keys, the one key's value with one.
  float Evaluate(float time) const;

  // Adds a key with smooth slopes (from its neighbours); answers its index,
  // or -1 when a key already sits at that time.
  int AddKey(float time, float value);
  int AddKey(const Keyframe& key);
  // Replaces key `index` (keeping the order by time); answers its new index,
  // -1 for an index out of range or a time another key holds.
  int MoveKey(int index, const Keyframe& key);
  void RemoveKey(int index);
  // Slopes of key `index` from its neighbours' values; weight 0 is the
  // Catmull-Rom slope, 1 flat.
  void SmoothTangents(int index, float weight);

  const std::vector<Keyframe>& keys() const { return keys_; }
  void SetKeys(std::vector<Keyframe> keys);
  int length() const { return static_cast<int>(keys_.size()); }
  // Time of the first and last key (0 and 0 without keys).
  float startTime() const { return keys_.empty() ? 0.0f : keys_.front().time; }
  float endTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

  WrapMode preWrapMode = WrapMode::Once;
  WrapMode postWrapMode = WrapMode::Once;

  // A constant value from timeStart to timeEnd.
  static AnimationCurve Constant(float timeStart, float timeEnd, float value);
  // A straight line (the slopes of both keys are the line's).
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  // Flat at both ends: smoothstep between the two values.
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

  friend bool operator==(const AnimationCurve& a, const AnimationCurve& b) {
    return a.keys_ == b.keys_ && a.preWrapMode == b.preWrapMode && a.postWrapMode == b.postWrapMode;
  }

 private:
  void Sort();
  float EvaluateInside(float time) const;

  std::vector<Keyframe> keys_;
};

// Clip-local time for a time that may run past [0, length]: held at the
// ends, repeated (Loop) or reflected (PingPong). Used by curves and clips.
double WrapTime(double time, double length, WrapMode mode);

// Two-dimensional gradient noise: smooth, about 0.5 on average and within
// [0, 1]; the same inputs always give the same value.
float PerlinNoise(float x, float y);

}  // namespace engine
