#pragma once
// Graphics: a colour, a raycast-target switch and the mesh they would draw,
// rebuilt after late update once marked dirty. Images (sprite, simple,
// sliced or filled), raw images (texture), rectangle masks and the raycast
// filter interface.
#include <cstdint>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_precision.hpp>

#include "engine/assets/asset_types.h"
// Asset fields read and write as asset references (the JSON form lives there).
#include "engine/assets/component_registry.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"
#include "engine/ui/ui_behaviour.h"
#include "engine/ui/ui_math.h"

namespace engine {

class Camera;
class Canvas;
class Sprite;
class Texture2D;
class UIRect;

struct UIVertex {
  glm::vec3 position{0.0f};
  glm::u8vec4 color{255};
  glm::vec2 uv{0.0f};
};

class MeshBuilder {
 public:
  void Clear() {
    vertices_.clear();
    indices_.clear();
  }
  void AddVert(const glm::vec3& position, glm::u8vec4 color, glm::vec2 uv) { vertices_.push_back({position, color, uv}); }
  void AddTriangle(int a, int b, int c) { indices_.insert(indices_.end(), {a, b, c}); }
  // Four corners in order (lower left, upper left, upper right, lower right)
  // as two triangles.
  void AddQuad(const glm::vec3 (&corners)[4], glm::u8vec4 color, const glm::vec2 (&uvs)[4]);

  int vertexCount() const { return static_cast<int>(vertices_.size()); }
  int indexCount() const { return static_cast<int>(indices_.size()); }
  int triangleCount() const { return indexCount() / 3; }
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }
  // For mesh modifiers, which move and recolour vertices in place.
  std::vector<UIVertex>& mutableVertices() { return vertices_; }

 private:
  std::vector<UIVertex> vertices_;
  std::vector<int> indices_;
};

glm::u8vec4 ToColor32(const glm::vec4& c);

// Implemented by components that change the mesh of their object's graphic
// after it is built and before it is drawn (per-character effects on a
// text's glyph mesh, for example); they run in component order.
class MeshModifier {
 public:
  virtual ~MeshModifier() = default;
  virtual void ModifyMesh(MeshBuilder& mesh) = 0;
};

// Implemented by components that may refuse a raycast on their object.
class RaycastFilter {
 public:
  virtual ~RaycastFilter() = default;
  virtual bool IsRaycastLocationValid(glm::vec2 screen, Camera* eventCamera) = 0;
};

class Graphic : public UIBehaviour {
 public:
  glm::vec4 color{1.0f};
  bool raycastTarget = true;

  const glm::vec4& GetColor() const { return color; }
  void SetColor(const glm::vec4& c);
  float alpha() const { return color.a; }
  void SetAlpha(float a);

  UIRect* rectTransform() const;
  Canvas* canvas() const;

  // Queues a mesh rebuild for after late update.
  void SetVerticesDirty();
  bool isDirty() const { return dirty_; }
  // Builds the mesh now.
  void Rebuild();
  const MeshBuilder& mesh() const { return mesh_; }

  // False refuses the raycast (the default asks the raycast filters on the
  // object); the rectangle test has passed already.
  virtual bool Raycast(glm::vec2 screen, Camera* eventCamera);

  void OnEnable() override;

  // The material set for it (a scene names a material asset); null draws
  // with the default, "UI/Default".
  Ref<Material> material;
  // The material it draws with: the one set, else its own, made from
  // "UI/Default" on first use and kept.
  Material* GetMaterial();
  // Another material (null returns to its own); the same one changes nothing.
  void SetMaterial(Ref<Material> m);

  BOOST_DESCRIBE_CLASS(Graphic, (), (color, raycastTarget), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"color", &Graphic::color, &Graphic::SetColor>,
                      Property<"material", &Graphic::material, &Graphic::SetMaterial>>{};
  }

 protected:
  Graphic() : UIBehaviour(Kind::Graphic) {}
  Graphic(const Graphic& other)
      : UIBehaviour(other), color(other.color), raycastTarget(other.raycastTarget), material(other.material) {}
  // The default is one quad over the rectangle in the graphic's colour.
  virtual void OnPopulateMesh(MeshBuilder& mesh);

 private:
  MeshBuilder mesh_;
  bool dirty_ = false;
  std::shared_ptr<Material> ownMaterial_;
};

enum class ImageType { Simple, Sliced, Tiled, Filled };
BOOST_DESCRIBE_ENUM(ImageType, Simple, Sliced, Tiled, Filled)
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
BOOST_DESCRIBE_ENUM(FillMethod, Horizontal, Vertical, Radial90, Radial180, Radial360)

class Image : public Graphic {
 public:
  Image() = default;
  Image(const Image&) = default;

  Ref<Sprite> sprite;
  ImageType type = ImageType::Simple;
  // Sliced and tiled keep the sprite's border at its size: its pixels count
  // the canvas's reference pixels per unit over the sprite's, divided by
  // this (2 draws the edges half as wide).
  float pixelsPerUnitMultiplier = 1.0f;
  bool fillCenter = true;
  FillMethod fillMethod = FillMethod::Horizontal;
  // Horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: the
  // start edge, 0 bottom, 1 left, 2 top, 3 right.
  int fillOrigin = 0;
  float fillAmount = 1.0f;
  bool fillClockwise = true;
  bool preserveAspect = false;

  void SetSprite(Ref<Sprite> s);
  void SetFillAmount(float v);
  // Sprite pixels per canvas unit: the sprite's pixels per unit over the
  // root canvas's reference (its scaler's, else 100), times the multiplier.
  float multipliedPixelsPerUnit() const;
  bool hasBorder() const;

  BOOST_DESCRIBE_CLASS(Image, (Graphic), (type, pixelsPerUnitMultiplier, fillCenter, fillMethod, fillOrigin, fillAmount, fillClockwise,
                                          preserveAspect),
                       (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"color", &Image::color, &Image::SetColor>,
                      Property<"fillAmount", &Image::fillAmount, &Image::SetFillAmount>,
                      Property<"material", &Image::material, &Image::SetMaterial>,
                      Property<"sprite", &Image::sprite, &Image::SetSprite>>{};
  }

 protected:
  void OnPopulateMesh(MeshBuilder& mesh) override;
};

class RawImage : public Graphic {
 public:
  RawImage() = default;
  RawImage(const RawImage&) = default;

  Ref<Texture2D> texture;
  Rect2D uvRect{0, 0, 1, 1};

  BOOST_DESCRIBE_CLASS(RawImage, (Graphic), (texture, uvRect), (), ())

 protected:
  void OnPopulateMesh(MeshBuilder& mesh) override;
};

// Clips raycasts (and what would be drawn) of its object and everything
// under it to its rectangle.
class RectMask : public UIBehaviour {
 public:
  RectMask() : UIBehaviour(Kind::RectMask) {}
  RectMask(const RectMask&) = default;

  BOOST_DESCRIBE_CLASS(RectMask, (), (), (), ())
};

}  // namespace engine
