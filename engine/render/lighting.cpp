/*
 * Keeps the scene's lighting as process-wide state: the enabled lights, the lightmap list and the
 * ambient colour. Lights enter and leave their list through OnEnable and OnDisable, while the
 * other two are reached by reference and can be replaced from scripts.
 */
#include "engine/render/lighting.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/core/transform.h"
#include "lua/lua.h"

namespace engine {
namespace {

// The pointers do not own their lights, so a light must be disabled before it is destroyed.
std::vector<Light*>& Lights() {
  static std::vector<Light*> list;
  return list;
}

}  // namespace

glm::vec3 Light::direction() const { return transform()->forward(); }
// The longest-enabled light leads. When it is disabled the next takes over, and enabling it again
// puts it last.
Light* Light::main() { return Lights().empty() ? nullptr : Lights().front(); }
void Light::OnEnable() { Lights().push_back(this); }
void Light::OnDisable() { std::erase(Lights(), this); }

std::vector<LightmapData>& LightmapSettings::lightmaps() {
  static std::vector<LightmapData> list;
  return list;
}

Texture2D* LightmapSettings::ColorAt(int index) {
  const auto& list = lightmaps();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)].lightmapColor.get();
}

glm::vec4& RenderSettings::ambientLight() {
  static glm::vec4 ambient{0.2f, 0.2f, 0.2f, 1};
  return ambient;
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(lighting) {
  using namespace engine;
  ostrel::lua::Class<Light>("engine", "Light").Base<Component>().Enum<LightType>("Type");
  ostrel::lua::Class<LightmapData>("engine", "LightmapData")
      .Constructor([] { return std::make_shared<LightmapData>(); })
      .Property("lightmapColor", [](const LightmapData& d) { return d.lightmapColor; },
                [](LightmapData& d, Ref<Texture2D> t) { d.lightmapColor = t; });
  ostrel::lua::Class<LightmapSettings>("engine", "LightmapSettings")
      .StaticProperty("lightmaps", [] { return LightmapSettings::lightmaps(); },
                      [](std::vector<LightmapData> list) {
                        // Checked before the assignment, so a refused list leaves the current
                        // lightmaps in place.
                        if (list.size() > 4096) throw ArgumentError("at most 4096 lightmaps");
                        LightmapSettings::lightmaps() = std::move(list);
                      });
  ostrel::lua::Class<RenderSettings>("engine", "RenderSettings")
      .StaticProperty("ambientLight", [] { return RenderSettings::ambientLight(); },
                      [](glm::vec4 c) { RenderSettings::ambientLight() = c; });
}
