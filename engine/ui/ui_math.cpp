/*
 * Reads and writes rectangles as JSON, smooths a value towards a target over time, and offers the
 * rectangle type to scripts. Reading takes an array or an object and reports bad input with its
 * path, while writing gives the object form, which reading accepts back. The smoothing keeps no
 * state of its own: the caller holds the velocity and passes it in again on the next step.
 */
#include "engine/ui/ui_math.h"

#include <boost/json.hpp>

#include "engine/reflect/json.h"
#include "lua/lua.h"

namespace engine {

void JsonTraits<Rect2D>::Read(const boost::json::value& v, Rect2D& out, const JsonPath& at) {
  float* parts[4] = {&out.x, &out.y, &out.width, &out.height};
  if (const auto* a = v.if_array()) {
    if (a->size() != 4) ThrowJsonError(at, "expected [x, y, width, height]");
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(*a)[i].is_number()) ThrowJsonError(at.Element(i), "expected number");
      *parts[i] = float((*a)[i].to_number<double>());
    }
    return;
  }
  const auto* o = v.if_object();
  if (!o) ThrowJsonError(at, "expected [x, y, width, height] or {\"x\", \"y\", \"width\", \"height\"}");
  const char* names[4] = {"x", "y", "width", "height"};
  // Keys may come in any order. A missing key leaves that member of `out` as it was, so the
  // caller's defaults survive.
  for (const auto& [key, value] : *o) {
    int i = 0;
    while (i < 4 && key != names[i]) ++i;
    if (i == 4) ThrowJsonError(at, "unknown key \"" + std::string(key) + "\" (a rectangle has x, y, width, height)");
    if (!value.is_number()) ThrowJsonError(at.Field(names[i]), "expected number");
    *parts[i] = float(value.to_number<double>());
  }
}

boost::json::value JsonTraits<Rect2D>::Write(const Rect2D& r) {
  return boost::json::object{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime, float maxSpeed) {
  // The floor keeps the division below finite when smoothTime is zero or negative.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  const float original = target;
  const float maxChange = maxSpeed * smoothTime;
  change = std::clamp(change, -maxChange, maxChange);
  // Rebases the target on the clamped distance, which limits the speed. With the default infinite
  // maxSpeed nothing is clamped.
  target = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * exp;
  // From 0 to 10 at rest, with smoothTime 0.1 and deltaTime 0.05: omega is 20, x is 1, change and
  // temp are -10, so out is 10 - 20 * 0.368, about 2.63.
  float out = target + (change + temp) * exp;
  // Never overshoot the target.
  if ((original - current > 0.0f) == (out > original)) {
    out = original;
    // The test on deltaTime avoids 0 / 0; the velocity ends at zero either way.
    velocity = deltaTime > 0 ? (out - original) / deltaTime : 0.0f;
  }
  return out;
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(ui_math) {
  using engine::Rect2D;
  // A rectangle by its lower-left corner and size (a camera's viewport, a raw image's uvs).
  ostrel::lua::Class<Rect2D>("engine", "Rect")
      .Constructor([] { return std::make_shared<Rect2D>(); })
      .Constructor([](float x, float y, float w, float h) { return std::make_shared<Rect2D>(Rect2D{x, y, w, h}); })
      .Property("x", [](const Rect2D& r) { return r.x; }, [](Rect2D& r, float v) { r.x = v; })
      .Property("y", [](const Rect2D& r) { return r.y; }, [](Rect2D& r, float v) { r.y = v; })
      .Property("width", [](const Rect2D& r) { return r.width; }, [](Rect2D& r, float v) { r.width = v; })
      .Property("height", [](const Rect2D& r) { return r.height; }, [](Rect2D& r, float v) { r.height = v; });
}
