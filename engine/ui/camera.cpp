/*
 * Converts between world points, screen pixels and rays, using a camera's viewport and its
 * transform's position and rotation. Enabling a camera appends it to the current UI system's list
 * and disabling removes it; main() takes the front. The conversions read the viewport and the
 * view's half extents afresh on each call, so a changed target texture or field of view counts at
 * once.
 */
#include "engine/ui/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_types.h"
#include "engine/base/errors.h"
#include "engine/core/transform.h"
#include "engine/io/screen.h"
#include "engine/ui/graphics.h"
#include "engine/ui/ui_system.h"
#include "lua/lua.h"

namespace engine {

Camera* Camera::main() {
  UISystem* ui = UISystem::current();
  if (!ui) return nullptr;
  return ui->cameras.empty() ? nullptr : ui->cameras.front();
}

// This is the live list, so enabling or disabling a camera while looping over it can invalidate
// the iterators.
const std::vector<Camera*>& Camera::allCameras() {
  static const std::vector<Camera*> none;
  UISystem* ui = UISystem::current();
  return ui ? ui->cameras : none;
}

void Camera::OnEnable() {
  if (UISystem* ui = UISystem::current()) ui->cameras.push_back(this);
}

void Camera::OnDisable() {
  if (UISystem* ui = UISystem::current()) std::erase(ui->cameras, this);
}

// In the pixels of what the camera draws into: its target texture, else the screen.
Rect2D Camera::pixelRect() const {
  const Texture2D* target = targetTexture.get();
  const float w = static_cast<float>(target ? target->width() : Screen::width());
  const float h = static_cast<float>(target ? target->height() : Screen::height());
  return {rect.x * w, rect.y * h, rect.width * w, rect.height * h};
}

float Camera::aspect() const {
  Rect2D r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

// In perspective the half height is tan(fov / 2): 60 degrees gives about 0.577, and the
// conversions multiply that by the depth.
glm::vec2 Camera::HalfExtents() const {
  float half_h = orthographic ? orthographicSize : std::tan(glm::radians(fieldOfView) * 0.5f);
  return {half_h * aspect(), half_h};
}

// Undoes the camera's position and rotation, not its scale, then maps -1..1 to the viewport's
// pixels. With orthographicSize 5 and a full 800x600 view, a point 5 units to the right gives 5 /
// 6.667 = 0.75, so x = 700. Perspective divides by q.z, so x and y are meaningful only for a z
// above 0.
glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  Transform* t = transform();
  glm::vec3 q = glm::inverse(t->rotation()) * (world - t->position());
  glm::vec2 half = HalfExtents();
  glm::vec2 ndc = orthographic ? glm::vec2(q) / half : glm::vec2(q) / (half * q.z);
  Rect2D r = pixelRect();
  return {r.x + (ndc.x + 1.0f) * 0.5f * r.width, r.y + (ndc.y + 1.0f) * 0.5f * r.height, q.z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
  Rect2D r = pixelRect();
  glm::vec2 ndc((screen.x - r.x) / r.width * 2.0f - 1.0f, (screen.y - r.y) / r.height * 2.0f - 1.0f);
  glm::vec2 half = HalfExtents();
  glm::vec2 xy = orthographic ? ndc * half : ndc * half * screen.z;
  Transform* t = transform();
  return t->position() + t->rotation() * glm::vec3(xy, screen.z);
}

Ray Camera::ScreenPointToRay(glm::vec2 screen) const {
  Ray ray;
  ray.origin = ScreenToWorldPoint(glm::vec3(screen, nearClipPlane));
  if (orthographic) {
    ray.direction = transform()->forward();
  } else {
    // Needs nearClipPlane above 0: at 0 the origin is the eye itself, leaving a zero vector to
    // normalize.
    ray.direction = glm::normalize(ray.origin - transform()->position());
  }
  return ray;
}

void Camera::Render() {
  ++render_count_;
  if (onRender) onRender(*this);
  // Tested after the hook has run, so a target texture set by the hook already counts here.
  if (RenderBackend* b = Graphics::backend(); b && targetTexture.get()) b->RenderCamera(*this);
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(camera) {
  using engine::Camera;
  ostrel::lua::Class<Camera>("engine", "Camera")
      .Base<engine::Component>()
      .StaticProperty("main", &Camera::main)
      .Property("aspect", &Camera::aspect)
      .Property("targetTexture", [](const Camera& c) { return c.targetTexture; },
                [](Camera& c, engine::Ref<engine::Texture2D> t) { c.targetTexture = t; })
      .Property("rect", [](const Camera& c) { return glm::vec4(c.rect.x, c.rect.y, c.rect.width, c.rect.height); },
                [](Camera& c, glm::vec4 r) {
                  // All four are checked before the assignment, so a rejected value leaves the old
                  // rect in place.
                  for (int i = 0; i < 4; ++i)
                    if (!std::isfinite(r[i])) throw engine::ArgumentError("a camera's rect must be finite");
                  c.rect = {r.x, r.y, std::max(0.0f, r.z), std::max(0.0f, r.w)};
                })
      .Property("pixelRect", [](const Camera& c) {
        const engine::Rect2D r = c.pixelRect();
        return glm::vec4(r.x, r.y, r.width, r.height);
      })
      .Static("allCameras", [] { return std::vector<engine::Ref<Camera>>(Camera::allCameras().begin(), Camera::allCameras().end()); })
      .Enum<engine::CameraClearFlags>("ClearFlags")
      .Method("Render", &Camera::Render)
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
}
