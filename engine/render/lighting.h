#pragma once
// Scene lighting for the lit shader: one directional light (the first
// enabled Light), the ambient colour, and the baked lightmaps renderers
// point into by index. Without a Light the material's own light values hold.
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

enum class LightType { Directional };
BOOST_DESCRIBE_ENUM(LightType, Directional)

// A light shining along its transform's +z.
class Light : public Component {
 public:
  LightType type = LightType::Directional;
  glm::vec4 color{1.0f};
  float intensity = 1;

  glm::vec3 direction() const;
  // The first enabled light, or null.
  static Light* main();
  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Light, (), (type, color, intensity), (), ())
};

// A baked lightmap: the light that reached each texel, as a colour texture.
struct LightmapData {
  Ref<Texture2D> lightmapColor;
};

class LightmapSettings {
 public:
  // The scene's lightmaps; a renderer's lightmapIndex picks one.
  static std::vector<LightmapData>& lightmaps();
  // The colour texture at `index`, or null (no such lightmap, or it is gone).
  static Texture2D* ColorAt(int index);
};

class RenderSettings {
 public:
  // The ambient colour the lit shader adds when a Light lights the scene.
  static glm::vec4& ambientLight();
};

}  // namespace engine
