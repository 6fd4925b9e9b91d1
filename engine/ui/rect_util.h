#pragma once
// Conversions between the screen and rectangles. With no camera (overlay
// canvases) a screen point is a world point; with one, the camera's ray
// through the point is cut with the rectangle's plane.
#include <glm/glm.hpp>

namespace engine {

class Camera;
class UIRect;

namespace RectUtil {

// False when the ray runs parallel to the rectangle's plane.
bool ScreenPointToLocalPointInRectangle(const UIRect& rect, glm::vec2 screen, const Camera* camera, glm::vec2& local);
bool ScreenPointToWorldPointInRectangle(const UIRect& rect, glm::vec2 screen, const Camera* camera, glm::vec3& world);
bool RectangleContainsScreenPoint(const UIRect& rect, glm::vec2 screen, const Camera* camera);
// Screen pixels of a world point (itself, in x and y, without a camera).
glm::vec2 WorldToScreenPoint(const Camera* camera, const glm::vec3& world);
// The product of the local scales from `rect` up to, and including, the
// object holding the canvas scaler (or the root).
glm::vec3 GetUIWorldScale(const UIRect& rect);

}  // namespace RectUtil

}  // namespace engine
