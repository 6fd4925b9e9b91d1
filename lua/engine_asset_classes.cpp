// The engine's asset types as scripts see them (what the resource manager
// hands out).
#include "engine/assets/asset_types.h"
#include "engine/assets/mesh.h"
#include "engine/assets/shader.h"
#include "engine/core/ref.h"
#include "engine/assets/text_asset.h"
#include "lua/lua.h"

// Registers the engine's asset types under the Lua name engine, so that scripts can read, build
// and change them. Each chain names one C++ type and adds its base, constructors, static
// functions, properties and methods; a property given one function has only a getter, and a second
// function is its setter. Lambdas sit between script and engine where an argument or result has to
// change form, such as byte colours that scripts see as floats. Material has two constructors,
// told apart by whether the script passes a Shader or another Material. Bounds and BoneWeight are
// the small values that Mesh's bounds and boneWeights carry.
OSTREL_SCRIPT_CLASSES(engine_assets) {
  using namespace engine;
  using ostrel::lua::Class;
  // Each read builds a new std::string, so the result owns its characters and does not depend on
  // how long the asset keeps its buffer.
  Class<TextAsset>("engine", "TextAsset")
      .Base<Object>()
      .Property("text", [](const TextAsset& t) { return std::string(t.text()); })
      .Property("bytes", [](const TextAsset& t) { return std::string(t.bytes()); });
  Class<Texture2D>("engine", "Texture2D").Base<Object>().Property("width", &Texture2D::width).Property("height", &Texture2D::height);
  // These lambdas state no return type, so they return by value: even where an accessor gives a
  // reference, the script's side receives a copy of the name or border.
  Class<Sprite>("engine", "Sprite")
      .Base<Object>()
      .Property("atlasName", [](const Sprite& s) { return s.atlasName(); })
      .Property("texture", [](const Sprite& s) { return s.texture(); })
      .Property("border", [](const Sprite& s) { return s.border(); })
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit);
  Class<SpriteAtlas>("engine", "SpriteAtlas")
      .Base<Object>()
      .Property("spriteCount", &SpriteAtlas::spriteCount)
      .Property("texture", [](const SpriteAtlas& a) { return a.texture(); })
      .Method("GetSprite", [](const SpriteAtlas& a, std::string name) { return a.GetSprite(name); });
  Class<AudioClip>("engine", "AudioClip")
      .Base<Object>()
      .Property("length", &AudioClip::length)
      .Property("frequency", &AudioClip::frequency)
      .Property("channels", &AudioClip::channels);
  // A clip comes about in two ways: the constructor makes an empty one to fill through SetCurve
  // and AddEvent, and FromJson builds one from text. Looping has no setter of its own here, while
  // wrapMode has one.
  Class<AnimationClip>("engine", "AnimationClip")
      .Base<Object>()
      .Constructor([] { return std::make_shared<AnimationClip>(); })
      .Static("FromJson",
              [](std::string_view name, std::string_view json) {
                // The JSON arrives as a view of the caller's characters, so it is copied into a
                // string before SharedBytes takes it. static_pointer_cast makes no runtime check:
                // the type name passed here must go on producing an AnimationClip, or the pointer
                // would be used as the wrong type. A null result stays null through the cast.
                return std::static_pointer_cast<AnimationClip>(
                    BuildAsset("AnimationClip", SharedBytes(std::string(json)), std::string(name), std::string(name)));
              })
      .Property("length", &AnimationClip::length, &AnimationClip::SetLength)
      .Property("isLooping", &AnimationClip::isLooping)
      .Property("wrapMode", &AnimationClip::wrapMode, &AnimationClip::SetWrapMode)
      .Property("events", [](const AnimationClip& c) { return c.events(); })
      .Method("AddEvent", [](AnimationClip& c, const AnimationEvent& e) { c.AddEvent(e); })
      .Method("SetCurve", [](AnimationClip& c, std::string path, std::string type, std::string property,
                             const AnimationCurve& curve) { c.SetCurve(path, type, property, curve); })
      .Method("ClearCurves", &AnimationClip::ClearCurves);
  Class<Font>("engine", "Font").Base<Object>();
  // There is no constructor: Find is the way this class offers to get a shader by name, and the
  // result can then be passed to Material's constructor or its shader property.
  Class<Shader>("engine", "Shader")
      .Base<Object>()
      .Static("Find", [](std::string name) { return Shader::Find(name); })
      .Property("isSupported", &Shader::isSupported)
      .Property("renderQueue", &Shader::renderQueue);
  // Values cross checked: names are plain strings, vectors and colours engine values.
  Class<Material>("engine", "Material")
      .Base<Object>()
      .Constructor([](Shader* s) { return std::make_shared<Material>(s); })
      .Constructor([](Material* m) { return Material::Instance(*m); })
      .Property("shader", [](const Material& m) { return m.shaderObject(); }, &Material::SetShader)
      .Property("renderQueue", &Material::renderQueue, &Material::SetRenderQueue)
      .Method("HasProperty", [](const Material& m, std::string key) { return m.HasProperty(key); })
      .Method("SetFloat", [](Material& m, std::string key, float v) { m.SetFloat(key, v); })
      .Method("GetFloat", [](const Material& m, std::string key) { return m.GetFloat(key); })
      .Method("SetColor", [](Material& m, std::string key, glm::vec4 v) { m.SetColor(key, v); })
      .Method("GetColor", [](const Material& m, std::string key) { return m.GetColor(key); })
      .Method("SetVector", [](Material& m, std::string key, glm::vec4 v) { m.SetVector(key, v); })
      .Method("GetVector", [](const Material& m, std::string key) { return m.GetVector(key); })
      .Method("SetTexture", [](Material& m, std::string key, Texture2D* t) { m.SetTexture(key, t); })
      .Method("GetTexture", [](const Material& m, std::string key) { return Ref<Texture2D>(m.GetTexture(key)); })
      .Method("SetTextureOffset", [](Material& m, std::string key, glm::vec2 v) { m.SetTextureOffset(key, v); })
      .Method("GetTextureOffset", [](const Material& m, std::string key) { return m.GetTextureOffset(key); })
      .Method("SetTextureScale", [](Material& m, std::string key, glm::vec2 v) { m.SetTextureScale(key, v); })
      .Method("GetTextureScale", [](const Material& m, std::string key) { return m.GetTextureScale(key); });

  // Lists cross as Lua sequences of engine.Vector3 / Vector2 / Color values.
  ostrel::lua::Class<Mesh>("engine", "Mesh")
      .Base<Object>()
      .Constructor([] { return std::make_shared<Mesh>(); })
      .Property("vertices", [](const Mesh& m) { return m.vertices(); },
                [](Mesh& m, std::vector<glm::vec3> v) { m.SetVertices(std::move(v)); })
      .Property("normals", [](const Mesh& m) { return m.normals(); },
                [](Mesh& m, std::vector<glm::vec3> v) { m.SetNormals(std::move(v)); })
      .Property("uv", [](const Mesh& m) { return m.uv(); }, [](Mesh& m, std::vector<glm::vec2> v) { m.SetUVs(std::move(v)); })
      .Property("colors",
                [](const Mesh& m) {
                  std::vector<glm::vec4> out;
                  // The byte vector becomes floats before the division, which keeps the fraction:
                  // a stored 128 reads as about 0.502, and 255 as exactly 1.
                  for (auto c : m.colors()) out.push_back(glm::vec4(c) / 255.0f);
                  return out;
                },
                [](Mesh& m, std::vector<glm::vec4> v) {
                  // The script's floats go into a separate byte list, one entry per colour in the
                  // same order. An empty list therefore reaches SetColors as an empty list.
                  std::vector<glm::u8vec4> c;
                  // Clamping comes first because a value above 1 would not fit a byte: 1.2 would
                  // give 306. Adding 0.5 turns the cast's truncation into rounding, so 0.5 becomes
                  // 127.5 + 0.5 = 128 and 1 becomes 255.5, cut to 255. It also lets a colour read
                  // from the mesh and written back keep its bytes despite small float errors.
                  for (const auto& x : v) c.push_back(glm::u8vec4(glm::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f));
                  m.SetColors(std::move(c));
                })
      .Property("triangles", [](const Mesh& m) { return m.GetTriangles(0); },
                [](Mesh& m, std::vector<int> t) { m.SetTriangles(std::move(t), 0); })
      .Property("subMeshCount", &Mesh::subMeshCount, &Mesh::SetSubMeshCount)
      .Property("vertexCount", [](const Mesh& m) { return static_cast<int>(m.vertices().size()); })
      .Method("SetTriangles", [](Mesh& m, std::vector<int> t, int sub) { m.SetTriangles(std::move(t), sub); })
      .Method("GetTriangles", [](const Mesh& m, int sub) { return m.GetTriangles(sub); })
      .Method("RecalculateNormals", &Mesh::RecalculateNormals)
      .Method("RecalculateBounds", &Mesh::RecalculateBounds)
      .Method("Clear", &Mesh::Clear)
      .Property("uv2", [](const Mesh& m) { return m.uv2(); }, [](Mesh& m, std::vector<glm::vec2> v) { m.SetUV2s(std::move(v)); })
      .Property("boneWeights", [](const Mesh& m) { return m.boneWeights(); },
                [](Mesh& m, std::vector<BoneWeight> w) { m.SetBoneWeights(std::move(w)); })
      .Property("bindposeCount", [](const Mesh& m) { return static_cast<int>(m.bindposes().size()); })
      .Property("bounds", [](const Mesh& m) { return m.bounds(); });
  // Only the centre and the half size are stored. The constructor takes the full size and halves
  // it, so size (2, 4, 6) is kept as extents (1, 2, 3); around centre (10, 0, 0) that gives min
  // (9, -2, -3) and max (11, 2, 3). size, min and max are worked out on each read and have no
  // setters. Mesh.bounds returns a copy, so changing that copy leaves the mesh as it was.
  ostrel::lua::Class<Bounds>("engine", "Bounds")
      .Constructor([](glm::vec3 center, glm::vec3 size) { return std::make_shared<Bounds>(Bounds{center, size * 0.5f}); })
      .Property("center", [](const Bounds& b) { return b.center; }, [](Bounds& b, glm::vec3 v) { b.center = v; })
      .Property("extents", [](const Bounds& b) { return b.extents; }, [](Bounds& b, glm::vec3 v) { b.extents = v; })
      .Property("size", [](const Bounds& b) { return b.extents * 2.0f; })
      .Property("min", [](const Bounds& b) { return b.center - b.extents; })
      .Property("max", [](const Bounds& b) { return b.center + b.extents; });
  // One vertex's four bones (indices) and how much each moves it.
  auto bone = ostrel::lua::Class<BoneWeight>("engine", "BoneWeight").Constructor([] { return std::make_shared<BoneWeight>(); });
  // Adds one index property and one weight property for array position k. The inner lambdas
  // capture k by value because they are called long after slot has returned; bone can be a
  // reference, since it is used only during the call. k is not range checked.
  auto slot = [&bone](const char* index, const char* weight, int k) {
    // A write changes one array element and does not rescale the other weights. Mesh.boneWeights
    // returns a copy of its list, so edited entries reach the mesh only when the list is assigned
    // back.
    bone.Property(index, [k](const BoneWeight& b) { return b.boneIndex[k]; }, [k](BoneWeight& b, int v) { b.boneIndex[k] = v; })
        .Property(weight, [k](const BoneWeight& b) { return b.weight[k]; }, [k](BoneWeight& b, float v) { b.weight[k] = v; });
  };
  // The digit in both names has to match k in these four calls: weight2, for example, must read
  // weight[2].
  slot("boneIndex0", "weight0", 0);
  slot("boneIndex1", "weight1", 1);
  slot("boneIndex2", "weight2", 2);
  slot("boneIndex3", "weight3", 3);
}
