#pragma once
// A sprite in the world: a quad of its rectangle at the sprite's pixels per unit,
// centred on the object, tinted by `color`, flipped on request.
#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

class SpriteRenderer : public Renderer {
 public:
  SpriteRenderer() = default;
  SpriteRenderer(const SpriteRenderer& other)
      : Renderer(other), sprite(other.sprite), flipX(other.flipX), flipY(other.flipY), color(other.color) {}

  Ref<Sprite> sprite;
  bool flipX = false;
  bool flipY = false;
  glm::vec4 color{1.0f};
  // Assigning a sprite of an atlas that is not bound asks for the atlas.
  void SetSprite(Ref<Sprite> s);

  const Mesh* MeshFor(const glm::vec3& eye) override;
  Texture2D* shownTexture() const override;

  BOOST_DESCRIBE_CLASS(SpriteRenderer, (Renderer), (flipX, flipY, color), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite>>{};
  }

 protected:
  const char* defaultShader() const override { return "Sprites/Default"; }

 private:
  // What the quad was built from: it is rebuilt only when one changes.
  struct Built {
    const Sprite* sprite = nullptr;
    const Texture2D* page = nullptr;
    int pageWidth = 0, pageHeight = 0;
    glm::vec4 rect{0.0f};
    float pixelsPerUnit = 0;
    bool flipX = false, flipY = false;
    glm::vec4 color{0.0f};
    bool operator==(const Built&) const = default;
  };
  Built built_;
  Mesh quad_;
};

}  // namespace engine
