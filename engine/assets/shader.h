#pragma once
// The fixed library of shaders materials draw with, found by name. Each
// declares its properties (name, type, default); how a shader draws lives
// in the renderer. A name not in the library gives the error shader, and
// one log line naming it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/core/object.h"

namespace engine {

class Shader : public Object {
 public:
  enum class PropertyType { Float, Color, Vector, Texture };
  struct Property {
    std::string name;
    PropertyType type;
    glm::vec4 value{0.0f};  // the default (a float in x)
  };
  enum class Blend { Alpha, Additive };

  // The library's shader of that name; the error shader for any other.
  static Shader* Find(std::string_view name);
  // Shown for materials whose shader is not in the library: magenta.
  static Shader* Error();
  // Every shader of the library (the error shader last).
  static const std::vector<Shader*>& All();

  const std::vector<Property>& properties() const { return properties_; }
  const Property* FindProperty(std::string_view name) const;
  Blend blend() const { return blend_; }
  int renderQueue() const { return renderQueue_; }
  // False for the error shader.
  bool isSupported() const { return supported_; }

  Shader(std::string name, std::vector<Property> properties, Blend blend, int renderQueue, bool supported);

 private:
  std::vector<Property> properties_;
  Blend blend_;
  int renderQueue_;
  bool supported_;
};

}  // namespace engine
