/*
 * Cuts a ray through a screen point with a rectangle's plane, then builds local conversion and hit
 * testing on that result; two smaller helpers project world points and gather scale.
 */
#include "engine/ui/rect_util.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"

namespace engine::RectUtil {

bool ScreenPointToWorldPointInRectangle(const UIRect& rect, glm::vec2 screen, const Camera* camera, glm::vec3& world) {
  Ray ray;
  if (camera) {
    ray = camera->ScreenPointToRay(screen);
  } else {
    ray.origin = glm::vec3(screen, -100.0f);
  }
  // Sync comes before the rotation and position are read; it is non-const, hence the cast.
  const_cast<UIRect&>(rect).Sync();
  const glm::vec3 normal = rect.rotation() * glm::vec3(0, 0, 1);
  const float denom = glm::dot(ray.direction, normal);
  // world stays unwritten on failure, so callers must test the result.
  if (std::fabs(denom) < 1e-12f) return false;
  // t may be negative: the plane can lie behind the origin.
  const float t = glm::dot(rect.position() - ray.origin, normal) / denom;
  world = ray.GetPoint(t);
  return true;
}

bool ScreenPointToLocalPointInRectangle(const UIRect& rect, glm::vec2 screen, const Camera* camera, glm::vec2& local) {
  glm::vec3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screen, camera, world)) return false;
  local = glm::vec2(rect.InverseTransformPoint(world));
  return true;
}

bool RectangleContainsScreenPoint(const UIRect& rect, glm::vec2 screen, const Camera* camera) {
  glm::vec2 local;
  // The order matters: local is set only when the conversion succeeds.
  return ScreenPointToLocalPointInRectangle(rect, screen, camera, local) && rect.rect().Contains(local);
}

glm::vec2 WorldToScreenPoint(const Camera* camera, const glm::vec3& world) {
  return camera ? glm::vec2(camera->WorldToScreenPoint(world)) : glm::vec2(world);
}

glm::vec3 GetUIWorldScale(const UIRect& rect) {
  glm::vec3 s(1.0f);
  for (const Transform* t = &rect; t; t = t->parent()) {
    s *= t->localScale();
    if (t->GetComponent<CanvasScaler>()) break;
  }
  return s;
}

}  // namespace engine::RectUtil
