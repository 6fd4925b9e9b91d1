/*
 * Stores a material's shader and its named values, and checks the sizes of render textures. Values
 * live in a list sorted by name: the setters go through Slot, which creates a missing entry and
 * raises the version, while the getters go through Find and change nothing. A vector that was not
 * set falls back to the shader's declared default. The shader itself can be held as a name only
 * and is looked up when first needed.
 */
#include <algorithm>

#include "engine/assets/asset_types.h"
#include "engine/assets/shader.h"
#include "engine/base/errors.h"

namespace engine {

RenderTexture::RenderTexture(int width, int height, int depth)
    : Texture2D("RenderTexture", width, height, std::string()), depth_(depth) {
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize)
    throw ArgumentError("a render texture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels: each side must be 1 to " + std::to_string(kMaxSize));
  if (depth != 0 && depth != 16 && depth != 24)
    throw ArgumentError("a render texture's depth is 0, 16 or 24 bits, not " + std::to_string(depth));
}

// Numbers and arrays of two to four numbers become value slots; other kinds stay in properties_
// only. Creating a slot asks for the shader's default, so the shader may already be looked up
// during construction.
Material::Material(std::string name, std::string shader, boost::json::object properties)
    : Object(std::move(name)), shader_(std::move(shader)), properties_(std::move(properties)) {
  for (const auto& [key, v] : properties_) {
    if (v.is_number()) {
      Slot(key).vector.x = static_cast<float>(v.to_number<double>());
    } else if (const auto* a = v.if_array(); a && a->size() >= 2 && a->size() <= 4) {
      // Missing parts become 0 and a missing w becomes 1: [0.5, 0.25] gives (0.5, 0.25, 0, 1).
      glm::vec4 out(0, 0, 0, a->size() == 4 ? 0.0f : 1.0f);
      bool numbers = true;
      for (size_t i = 0; i < a->size(); ++i) {
        numbers = numbers && (*a)[i].is_number();
        if (numbers) out[static_cast<int>(i)] = static_cast<float>((*a)[i].to_number<double>());
      }
      // One element that is not a number rejects the whole array, so no half-filled vector is
      // stored.
      if (numbers) Slot(key).vector = out;
    }
  }
}

Material::Material(Shader* shader)
    : Object(shader ? shader->name() : Shader::Error()->name()),
      shader_(shader ? shader->name() : Shader::Error()->name()),
      shaderObject_(shader ? shader : Shader::Error()) {}

// The constructor seeds slots from the JSON properties, then the assignment of values_ replaces
// them with the source's current values. That order keeps changes made to the source since it was
// loaded.
std::shared_ptr<Material> Material::Instance(const Material& source) {
  auto m = std::make_shared<Material>(source.name() + " (Instance)", source.shader_, source.properties_);
  m->shaderObject_ = source.shaderObject_;
  m->values_ = source.values_;
  m->renderQueue_ = source.renderQueue_;
  m->kept_ = source.kept_;
  return m;
}

Shader* Material::shaderObject() const {
  // The result is cached from a const method, so even a getter can write to the material here.
  if (!shaderObject_) shaderObject_ = Shader::Find(shader_);
  return shaderObject_;
}

// Null selects the error shader. Existing slots are kept, including those that began as defaults
// of the previous shader.
void Material::SetShader(Shader* shader) {
  shaderObject_ = shader ? shader : Shader::Error();
  shader_ = shaderObject_->name();
  ++version_;
}

bool Material::HasProperty(std::string_view key) const {
  return Find(key) || properties_.contains(key) || shaderObject()->FindProperty(key);
}

// Inserting at the lower bound keeps the list sorted, which the binary search in Find needs. The
// returned reference lasts only until the next insertion. Reads should use Find, since each call
// here raises the version.
Material::Value& Material::Slot(std::string_view name) {
  auto it = std::lower_bound(values_.begin(), values_.end(), name,
                             [](const Value& v, std::string_view n) { return v.name < n; });
  if (it == values_.end() || it->name != name) {
    Value v;
    v.name = std::string(name);
    // Starting from the shader's default lets SetFloat change x alone, and lets SetTexture add a
    // slot without altering what GetVector returns.
    if (const Shader::Property* p = shaderObject()->FindProperty(name)) v.vector = p->value;
    it = values_.insert(it, std::move(v));
  }
  ++version_;
  return *it;
}

const Material::Value* Material::Find(std::string_view name) const {
  auto it = std::lower_bound(values_.begin(), values_.end(), name,
                             [](const Value& v, std::string_view n) { return v.name < n; });
  return it != values_.end() && it->name == name ? &*it : nullptr;
}

void Material::SetFloat(std::string_view name, float value) { Slot(name).vector.x = value; }
float Material::GetFloat(std::string_view name) const { return GetVector(name).x; }
void Material::SetVector(std::string_view name, const glm::vec4& value) { Slot(name).vector = value; }

glm::vec4 Material::GetVector(std::string_view name) const {
  if (const Value* v = Find(name)) return v->vector;
  if (const Shader::Property* p = shaderObject()->FindProperty(name)) return p->value;
  return glm::vec4(0.0f);
}

void Material::SetTexture(std::string_view name, Texture2D* texture) {
  Value& v = Slot(name);
  v.texture = texture;
  // The material does not own the texture. This life handle lets GetTexture return null after the
  // texture is gone instead of handing out a stale pointer.
  v.textureLife = texture ? texture->Life() : WeakLife();
}

Texture2D* Material::GetTexture(std::string_view name) const {
  const Value* v = Find(name);
  return v && v->texture && !v->textureLife.expired() ? v->texture : nullptr;
}

void Material::SetTextureOffset(std::string_view name, glm::vec2 offset) { Slot(name).offset = offset; }
glm::vec2 Material::GetTextureOffset(std::string_view name) const {
  const Value* v = Find(name);
  return v ? v->offset : glm::vec2(0.0f);
}
void Material::SetTextureScale(std::string_view name, glm::vec2 scale) { Slot(name).scale = scale; }
glm::vec2 Material::GetTextureScale(std::string_view name) const {
  const Value* v = Find(name);
  // A missing slot reads as scale 1, not 0, so that unset textures are not collapsed to a point.
  return v ? v->scale : glm::vec2(1.0f);
}

// A negative renderQueue_ means the material has no queue of its own and follows the shader; 0 is
// a real value.
int Material::renderQueue() const { return renderQueue_ >= 0 ? renderQueue_ : shaderObject()->renderQueue(); }

}  // namespace engine
