/*
 * Supplies what a renderer is drawn with: its material, its per-renderer property values and its
 * mesh. Enabled renderers sit in one shared list. MeshRenderer takes its mesh from a MeshFilter,
 * whereas LineRenderer and TrailRenderer fill points_ and along_ and let BuildStrip turn them into
 * a ribbon facing the eye. The end of the file registers the components by name and exposes the
 * classes to Lua.
 */
#include "engine/render/mesh_renderer.h"

#include <algorithm>

#include "engine/assets/shader.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/lighting.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/runtime/time.h"
#include "lua/lua.h"

namespace engine {
namespace {

// Holds plain pointers in the order of enabling. OnDisable must take a renderer out before it is
// destroyed, or the list would keep a dangling pointer.
std::vector<Renderer*>& Enabled() {
  static std::vector<Renderer*> list;
  return list;
}

// Adding 0.5 rounds to the nearest step, so 0.5 becomes 128. The clamp comes first because values
// outside 0 to 1 would not fit a byte.
glm::u8vec4 Color32(const glm::vec4& c) { return glm::u8vec4(glm::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

// Finds the value by binary search, or inserts it where it keeps values_ sorted by name, the order
// Find relies on as well. A later insertion may move the values, so the reference must not be kept
// across another Slot call.
Material::Value& MaterialPropertyBlock::Slot(std::string_view name) {
  auto it = std::lower_bound(values_.begin(), values_.end(), name,
                             [](const Material::Value& v, std::string_view n) { return v.name < n; });
  if (it == values_.end() || it->name != name) {
    Material::Value v;
    v.name = std::string(name);
    it = values_.insert(it, std::move(v));
  }
  return *it;
}

const Material::Value* MaterialPropertyBlock::Find(std::string_view name) const {
  auto it = std::lower_bound(values_.begin(), values_.end(), name,
                             [](const Material::Value& v, std::string_view n) { return v.name < n; });
  return it != values_.end() && it->name == name ? &*it : nullptr;
}

void MaterialPropertyBlock::SetTexture(std::string_view name, Texture2D* t) {
  Material::Value& v = Slot(name);
  v.texture = t;
  // The block does not own the texture. This life token lets GetTexture return null once the
  // texture is gone, rather than a stale pointer.
  v.textureLife = t ? t->Life() : WeakLife();
}

// A float is read from the x of its vector, and a name that was never set reads as 0.
float MaterialPropertyBlock::GetFloat(std::string_view name) const { return GetVector(name).x; }
glm::vec4 MaterialPropertyBlock::GetVector(std::string_view name) const {
  const Material::Value* v = Find(name);
  return v ? v->vector : glm::vec4(0.0f);
}
Texture2D* MaterialPropertyBlock::GetTexture(std::string_view name) const {
  const Material::Value* v = Find(name);
  return v && v->texture && !v->textureLife.expired() ? v->texture : nullptr;
}

// The first call makes a material for this renderer alone, from the shared one or, without one,
// from the default shader. From then on own_ is what gets drawn, even if sharedMaterial is
// assigned again, until SetMaterial drops it.
Material* Renderer::GetMaterial() {
  if (!own_) {
    if (Material* shared = sharedMaterial.get())
      own_ = Material::Instance(*shared);
    else
      own_ = std::make_shared<Material>(Shader::Find(defaultShader()));
  }
  return own_.get();
}

void Renderer::SetMaterial(Ref<Material> m) {
  own_.reset();
  sharedMaterial = std::move(m);
}

Material* Renderer::drawnMaterial() const { return own_ ? own_.get() : sharedMaterial.get(); }
glm::mat4 Renderer::meshToWorld() const { return transform()->localToWorldMatrix(); }
const std::vector<Renderer*>& Renderer::enabledRenderers() { return Enabled(); }
void Renderer::OnEnable() { Enabled().push_back(this); }
void Renderer::OnDisable() { std::erase(Enabled(), this); }

// The filter is looked up on each call, so a swapped mesh shows at once. The result is null
// without a filter or without a mesh in it.
const Mesh* MeshRenderer::MeshFor(const glm::vec3&) {
  const auto* filter = gameObject()->GetComponent<MeshFilter>();
  return filter ? filter->mesh.get() : nullptr;
}

void LineRenderer::SetPosition(int index, const glm::vec3& p) {
  if (index < 0 || index >= positionCount())
    throw ArgumentError("no line position " + std::to_string(index) + " of " + std::to_string(positionCount()));
  positions[static_cast<size_t>(index)] = p;
}

// The strip's points are already in world space, so the transform must not be applied a second
// time.
glm::mat4 LineRenderer::meshToWorld() const { return glm::mat4(1.0f); }

// Expects points_ and along_ to be of equal length, with along_ running from 0 at the start width
// and colour to 1 at the end ones. Each point gives two vertices, one on either side. Fewer than
// two points give an empty strip.
void LineRenderer::BuildStrip(const glm::vec3& eye) {
  stripVertices_.clear();
  stripColors_.clear();
  stripUvs_.clear();
  stripTriangles_.clear();
  const std::vector<glm::vec3>& points = points_;
  const size_t n = points.size();
  if (n >= 2) {
    for (size_t i = 0; i < n; ++i) {
      // The direction runs from the previous point to the next, which smooths the corners. At the
      // ends the missing neighbour is replaced by the point itself.
      const glm::vec3 dir = points[std::min(i + 1, n - 1)] - points[i > 0 ? i - 1 : 0];
      glm::vec3 side = glm::cross(dir, eye - points[i]);
      const float len = glm::length(side);
      // The cross product vanishes when neighbouring points coincide or the eye looks straight
      // along the line. Dividing by that length would give NaN, so world up stands in.
      side = len > 1e-6f ? side / len : glm::vec3(0, 1, 0);
      const float t = along_[i];
      const float half = glm::mix(startWidth, endWidth, t) * 0.5f;
      const glm::u8vec4 col = Color32(glm::mix(startColor, endColor, t));
      stripVertices_.push_back(points[i] - side * half);
      stripVertices_.push_back(points[i] + side * half);
      stripColors_.push_back(col);
      stripColors_.push_back(col);
      stripUvs_.push_back({t, 0});
      stripUvs_.push_back({t, 1});
      if (i + 1 < n) {
        // Each segment joins its own vertex pair to the next one. For i = 1, a is 2 and the
        // triangles are 2, 3, 5 and 2, 5, 4.
        const int a = static_cast<int>(2 * i);
        for (int k : {a, a + 1, a + 3, a, a + 3, a + 2}) stripTriangles_.push_back(k);
      }
    }
  }
  strip_.AssignStreams(stripVertices_, stripColors_, stripUvs_, stripTriangles_);
}

const Mesh* LineRenderer::MeshFor(const glm::vec3& eye) {
  const glm::mat4 toWorld = useWorldSpace ? glm::mat4(1.0f) : transform()->localToWorldMatrix();
  // Everything the strip depends on besides the positions is gathered here, and an unchanged set
  // returns the strip already built. A new setting that affects BuildStrip must be added to Built,
  // or changing it would have no effect. In world space the matrix is the identity, so moving the
  // transform causes no rebuild.
  const Built now{eye, toWorld, startWidth, endWidth, startColor, endColor};
  if (builtOnce_ && now == built_ && positions == builtPositions_) return &strip_;
  built_ = now;
  builtOnce_ = true;
  builtPositions_ = positions;  // copied into the storage it holds
  points_.resize(positions.size());
  along_.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    points_[i] = useWorldSpace ? positions[i] : glm::vec3(toWorld * glm::vec4(positions[i], 1));
    // Progress goes by index, not by length: five positions give 0, 0.25, 0.5, 0.75 and 1, however
    // far apart they are. A lone point gets 0, which avoids dividing by zero.
    along_[i] = positions.size() > 1 ? float(i) / float(positions.size() - 1) : 0.0f;
  }
  BuildStrip(eye);
  return &strip_;
}

// Both lists are cleared together because born_[i] is the birth time of trail_[i].
void TrailRenderer::Clear() {
  trail_.clear();
  born_.clear();
}

void TrailRenderer::LateUpdate() {
  const double now = Time::time();
  // Points older than the trail's time fall off its end (the oldest first).
  size_t drop = 0;
  while (drop < born_.size() && now - born_[drop] > time) ++drop;
  trail_.erase(trail_.begin(), trail_.begin() + static_cast<std::ptrdiff_t>(drop));
  born_.erase(born_.begin(), born_.begin() + static_cast<std::ptrdiff_t>(drop));
  // Tested after the old points are dropped, so a trail that stops emitting still fades away.
  if (!emitting) return;
  const glm::vec3 at = transform()->position();
  if (!trail_.empty() && glm::distance(trail_.back(), at) < minVertexDistance) {
    trail_.back() = at;
    return;
  }
  trail_.push_back(at);
  born_.push_back(now);
}

// Draws the recorded trail and not the positions inherited from LineRenderer.
const Mesh* TrailRenderer::MeshFor(const glm::vec3& eye) {
  // The newest point is the head (start width and colour). Its age moves
  // every frame, so the strip is built each time.
  const size_t n = trail_.size();
  const double now = Time::time();
  points_.resize(n);
  along_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // trail_ grows at its back, so it is read in reverse to put the newest point first.
    points_[i] = trail_[n - 1 - i];
    // Progress is age over lifetime: a point 0.5 seconds old in a trail of 2 seconds gets 0.25. A
    // time of zero or less gives 0 and avoids the division.
    along_[i] = time > 0 ? std::clamp(float((now - born_[n - 1 - i]) / time), 0.0f, 1.0f) : 0.0f;
  }
  BuildStrip(eye);
  return &strip_;
}

void RegisterRenderComponents() {
  ComponentRegistry::Register<MeshFilter>("MeshFilter");
  ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
  ComponentRegistry::Register<LineRenderer>("LineRenderer");
  ComponentRegistry::Register<TrailRenderer>("TrailRenderer");
  ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer");
  ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  ComponentRegistry::Register<Light>("Light");
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(mesh_renderer) {
  using namespace engine;
  // Both mesh and sharedMesh reach the same field, so neither makes a copy for this filter.
  ostrel::lua::Class<MeshFilter>("engine", "MeshFilter")
      .Base<Component>()
      .Property("mesh", [](const MeshFilter& f) { return f.mesh; }, [](MeshFilter& f, Ref<Mesh> m) { f.mesh = m; })
      .Property("sharedMesh", [](const MeshFilter& f) { return f.mesh; },
                [](MeshFilter& f, Ref<Mesh> m) { f.mesh = m; });
  ostrel::lua::Class<MaterialPropertyBlock>("engine", "MaterialPropertyBlock")
      .Constructor([] { return std::make_shared<MaterialPropertyBlock>(); })
      .Method("SetFloat", [](MaterialPropertyBlock& b, std::string k, float v) { b.SetFloat(k, v); })
      .Method("SetColor", [](MaterialPropertyBlock& b, std::string k, glm::vec4 v) { b.SetColor(k, v); })
      .Method("SetVector", [](MaterialPropertyBlock& b, std::string k, glm::vec4 v) { b.SetVector(k, v); })
      .Method("SetTexture", [](MaterialPropertyBlock& b, std::string k, Texture2D* t) { b.SetTexture(k, t); })
      .Method("GetFloat", [](const MaterialPropertyBlock& b, std::string k) { return b.GetFloat(k); })
      .Method("GetColor", [](const MaterialPropertyBlock& b, std::string k) { return b.GetVector(k); })
      .Method("GetVector", [](const MaterialPropertyBlock& b, std::string k) { return b.GetVector(k); })
      .Method("Clear", &MaterialPropertyBlock::Clear)
      .Property("isEmpty", &MaterialPropertyBlock::isEmpty);
  // Reading material from a script already creates the renderer's own material, while reading
  // sharedMaterial does not.
  ostrel::lua::Class<Renderer>("engine", "Renderer")
      .Base<Component>()
      .Method("SetPropertyBlock", [](Renderer& r, MaterialPropertyBlock& b) { r.SetPropertyBlock(b); })
      .Method("GetPropertyBlock", [](const Renderer& r, MaterialPropertyBlock& b) { r.GetPropertyBlock(b); })
      .Method("HasPropertyBlock", &Renderer::HasPropertyBlock)
      .Property("material", [](Renderer& r) { return r.GetMaterial(); }, &Renderer::SetMaterial)
      .Property("sharedMaterial", [](const Renderer& r) { return r.sharedMaterial; },
                [](Renderer& r, Ref<Material> m) { r.sharedMaterial = m; });
  ostrel::lua::Class<MeshRenderer>("engine", "MeshRenderer").Base<Renderer>();
  ostrel::lua::Class<LineRenderer>("engine", "LineRenderer")
      .Base<Renderer>()
      .Property("positionCount", &LineRenderer::positionCount,
                [](LineRenderer& l, int n) {
                  // Each point becomes two vertices, so a line may have at most half the points a
                  // mesh has vertices.
                  if (n < 0 || n > Mesh::kMaxVertices / 2) throw ArgumentError("a line of " + std::to_string(n) + " points");
                  l.positions.resize(static_cast<size_t>(n));
                })
      .Method("SetPosition", &LineRenderer::SetPosition)
      .Method("GetPosition", [](const LineRenderer& l, int i) {
        if (i < 0 || i >= l.positionCount()) throw ArgumentError("no line position " + std::to_string(i));
        return l.positions[static_cast<size_t>(i)];
      });
  ostrel::lua::Class<TrailRenderer>("engine", "TrailRenderer")
      .Base<LineRenderer>()
      .Method("Clear", &TrailRenderer::Clear)
      .Property("trailPointCount", &TrailRenderer::trailPointCount);
}
