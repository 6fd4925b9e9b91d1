#pragma once
// A camera as projection maths: perspective or orthographic, a viewport on
// the screen, and the conversions between world, screen and rays. It looks
// along its transform's +z with +y up. Nothing is drawn; Render() counts and
// calls a hook so code that renders into a texture can be tested.
#include <functional>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"
#include "engine/ui/ui_math.h"

namespace engine {

class Texture2D;

// What a camera clears its viewport to before drawing: the sky (the
// background colour, as no sky is drawn), the background colour, only the
// depth (what earlier cameras drew stays), or nothing.
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
BOOST_DESCRIBE_ENUM(CameraClearFlags, Skybox, SolidColor, Depth, Nothing)

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};
  glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
 public:
  bool orthographic = false;
  float fieldOfView = 60.0f;  // vertical, degrees
  float orthographicSize = 5.0f;  // half the view height in world units
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Rect2D rect{0, 0, 1, 1};  // viewport, as fractions of the screen
  float depth = 0;
  // Layers it draws, a bit each (objects on a layer whose bit is clear are not seen).
  int cullingMask = -1;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  glm::vec4 backgroundColor{0, 0, 0, 0};
  Ref<Texture2D> targetTexture;

  // The first enabled camera of the current application, in enabling order.
  static Camera* main();
  static const std::vector<Camera*>& allCameras();

  Rect2D pixelRect() const;
  float aspect() const;

  // Screen pixels and, in z, the distance along the view direction.
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  // The world point at screen (x, y) and distance z in front of the camera.
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
  Ray ScreenPointToRay(glm::vec2 screen) const;

  // Whether its culling mask takes objects of this layer (0-31).
  bool Sees(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer & 1) != 0; }

  // Counts and calls the hook; the target texture stays as set.
  void Render();
  int renderCount() const { return render_count_; }
  std::function<void(Camera&)> onRender;

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Camera, (), (orthographic, fieldOfView, orthographicSize, nearClipPlane, farClipPlane, depth,
                                    cullingMask, clearFlags, backgroundColor, rect),
                       (), ())
  // Data and scripts set the viewport and the target through these.
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"rect", &Camera::rect, &Camera::rect>,
                      Property<"targetTexture", &Camera::targetTexture, &Camera::targetTexture>>{};
  }

 private:
  // Half extents of the view at distance 1 (perspective) or of the box.
  glm::vec2 HalfExtents() const;
  int render_count_ = 0;
};

}  // namespace engine
