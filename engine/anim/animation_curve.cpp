/*
 * Evaluates and edits keyframe curves, and maps running time into a clip's range. Every edit keeps
 * the keys sorted with one key per time, which the binary searches and the division by segment
 * length depend on. Evaluate first brings the time into the key range, then EvaluateInside finds
 * the segment and blends its two keys. The noise function stands apart and shares no state with
 * the curves.
 */
#include "engine/anim/animation_curve.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/noise.hpp>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) { Sort(); }

void AnimationCurve::SetKeys(std::vector<Keyframe> keys) {
  keys_ = std::move(keys);
  Sort();
}

void AnimationCurve::Sort() {
  // Must be stable: keys with equal times keep the order they were given in, so the merge below
  // ends with the last of them.
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  // One key per time: the later one given wins.
  std::vector<Keyframe> out;
  out.reserve(keys_.size());
  for (const auto& k : keys_) {
    if (!std::isfinite(k.time)) continue;
    if (!out.empty() && out.back().time == k.time)
      out.back() = k;
    else
      out.push_back(k);
  }
  keys_ = std::move(out);
}

double WrapTime(double time, double length, WrapMode mode) {
  // Also catches a NaN length, and keeps fmod from dividing by zero.
  if (!(length > 0)) return 0;
  switch (mode) {
    case WrapMode::Loop: {
      // fmod keeps the sign of the time: with length 2, -0.5 stays -0.5 and is lifted to 1.5. A
      // time of exactly 2 gives 0, the start of the next pass.
      double t = std::fmod(time, length);
      return t < 0 ? t + length : t;
    }
    case WrapMode::PingPong: {
      // One period is there and back. With length 2, time 3 lies 3 into a period of 4 and is
      // reflected to 1.
      double period = 2 * length;
      double t = std::fmod(time, period);
      if (t < 0) t += period;
      return t <= length ? t : period - t;
    }
    default:
      return std::clamp(time, 0.0, length);
  }
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (keys_.size() == 1) return keys_[0].value;
  float start = keys_.front().time, end = keys_.back().time;
  if (std::isnan(time)) return keys_.front().value;
  // Both comparisons are strict, so a looping curve asked for exactly its end time gives the last
  // key's value, not the first. For keys from 1 to 3, a looped time of 4 is 3 past the start,
  // wraps to 1 and is read at 2.
  if (time < start || time > end) {
    WrapMode mode = time < start ? preWrapMode : postWrapMode;
    if (mode == WrapMode::Loop || mode == WrapMode::PingPong)
      time = start + float(WrapTime(double(time) - start, double(end) - start, mode));
    else
      return time < start ? keys_.front().value : keys_.back().value;
  }
  return EvaluateInside(time);
}

float AnimationCurve::EvaluateInside(float time) const {
  // The segment [k0, k1] with k0.time <= time < k1.time (the last key's time
  // belongs to the last segment).
  auto it = std::upper_bound(keys_.begin(), keys_.end(), time,
                             [](float t, const Keyframe& k) { return t < k.time; });
  // Reached at the last key's time, where no later key exists.
  if (it == keys_.end()) return keys_.back().value;
  if (it == keys_.begin()) return keys_.front().value;
  const Keyframe& k1 = *it;
  const Keyframe& k0 = *(it - 1);
  // An infinite slope on either side holds the left value until the time of k1, and keeps infinity
  // out of the sums below.
  if (std::isinf(k0.outTangent) || std::isinf(k1.inTangent)) return k0.value;
  float dt = k1.time - k0.time;
  float s = (time - k0.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  // Cubic Hermite weights. Slopes are per unit of time, hence the factor dt on them. For flat keys
  // (0, 0) and (1, 10) at time 0.25, h01 is 0.15625 and the result 1.5625.
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

int AnimationCurve::AddKey(const Keyframe& key) {
  if (!std::isfinite(key.time)) return -1;
  // Finds the first key not earlier than the new one, which is both the only possible duplicate
  // and the place to insert.
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  if (it != keys_.end() && it->time == key.time) return -1;
  return static_cast<int>(keys_.insert(it, key) - keys_.begin());
}

int AnimationCurve::AddKey(float time, float value) {
  int i = AddKey(Keyframe(time, value));
  // Only the new key is smoothed; its neighbours keep their slopes.
  if (i >= 0) SmoothTangents(i, 0);
  return i;
}

int AnimationCurve::MoveKey(int index, const Keyframe& key) {
  if (index < 0 || index >= length()) return -1;
  // Checked before the erase, so a time held by another key leaves the curve as it was.
  for (int i = 0; i < length(); ++i)
    if (i != index && keys_[i].time == key.time) return -1;
  keys_.erase(keys_.begin() + index);
  return AddKey(key);
}

void AnimationCurve::RemoveKey(int index) {
  if (index >= 0 && index < length()) keys_.erase(keys_.begin() + index);
}

void AnimationCurve::SmoothTangents(int index, float weight) {
  if (index < 0 || index >= length()) return;
  Keyframe& k = keys_[index];
  float slope = 0;
  if (length() > 1) {
    // At either end the key stands in for its missing neighbour, giving a one-sided slope. Between
    // (0, 0) and (2, 4) the slope is 2, and weight 0.25 reduces it to 1.5.
    const Keyframe& a = keys_[index > 0 ? index - 1 : index];
    const Keyframe& b = keys_[index + 1 < length() ? index + 1 : index];
    if (b.time != a.time) slope = (b.value - a.value) / (b.time - a.time);
  }
  slope *= 1 - std::clamp(weight, 0.0f, 1.0f);
  k.inTangent = k.outTangent = slope;
}

AnimationCurve AnimationCurve::Constant(float timeStart, float timeEnd, float value) {
  // Equal times collapse to a single key in the constructor.
  return AnimationCurve({Keyframe(timeStart, value), Keyframe(timeEnd, value)});
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  // Avoids dividing by a zero time span; valueEnd is dropped.
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
  float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
  return AnimationCurve({Keyframe(timeStart, valueStart, slope, slope), Keyframe(timeEnd, valueEnd, slope, slope)});
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
  // The two-argument keys have zero slopes, which is what makes both ends flat.
  return AnimationCurve({Keyframe(timeStart, valueStart), Keyframe(timeEnd, valueEnd)});
}

float PerlinNoise(float x, float y) {
  float p = glm::perlin(glm::vec2(x, y));
  // Shifts noise centred on 0 to be centred on 0.5, so 0 becomes 0.5; the clamp cuts off
  // overshoot.
  return std::clamp((p + 1.0f) * 0.5f, 0.0f, 1.0f);
}

}  // namespace engine
