#pragma once
// A 2D sprite renderer as data: the sprite it would draw.
#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"

namespace engine {

class SpriteRenderer : public Component {
 public:
  Ref<Sprite> sprite;
  bool flipX = false;
  bool flipY = false;
  // Assigning a sprite of an atlas that is not bound asks for the atlas.
  void SetSprite(Ref<Sprite> s);

  BOOST_DESCRIBE_CLASS(SpriteRenderer, (), (flipX, flipY), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite>>{};
  }
};

}  // namespace engine
