/*
 * Holds the process-wide shader library and answers lookups by name. The library is built in full
 * on first use and its shader list does not change afterwards, so lookups scan it without a lock.
 * Only the set of unknown names keeps changing, and the mutex guards that set.
 */
#include "engine/assets/shader.h"

#include <mutex>
#include <set>

#include "engine/base/log.h"

namespace engine {
namespace {

using P = Shader::Property;
using T = Shader::PropertyType;

// `owned` keeps the shaders alive, while `all` lists the same objects in the same order as plain
// pointers. Each shader sits in its own allocation, so those pointers stay valid as the vectors
// grow.
struct Library {
  std::vector<std::unique_ptr<Shader>> owned;
  std::vector<Shader*> all;
  Shader* error = nullptr;
  std::mutex reported;  // names already logged
  std::set<std::string, std::less<>> unknown;

  // Entries that name no blend or queue get Alpha and 3000; Unlit/Texture, for example, passes
  // 2000 instead.
  void Add(std::string name, std::vector<P> props, Shader::Blend blend = Shader::Blend::Alpha, int queue = 3000,
           bool supported = true) {
    owned.push_back(std::make_unique<Shader>(std::move(name), std::move(props), blend, queue, supported));
    all.push_back(owned.back().get());
  }

  Library() {
    const P mainTex{"_MainTex", T::Texture, glm::vec4(1)};
    const P color{"_Color", T::Color, glm::vec4(1)};
    Add("UI/Default", {mainTex, color});
    Add("Sprites/Default", {mainTex, color});
    Add("Unlit/Texture", {mainTex}, Shader::Blend::Alpha, 2000);
    Add("Unlit/Color", {color}, Shader::Blend::Alpha, 2000);
    // One directional light and ambient; a lightmap when one is set.
    Add("Simple/Lit",
        {mainTex, color, {"_LightColor", T::Color, glm::vec4(1)}, {"_LightDirection", T::Vector, {0, -1, 1, 0}},
         {"_Ambient", T::Color, {0.3f, 0.3f, 0.3f, 1}}, {"_LightMap", T::Texture, glm::vec4(1)}},
        Shader::Blend::Alpha, 2000);
    Add("Particles/Additive", {mainTex, {"_TintColor", T::Color, {0.5f, 0.5f, 0.5f, 0.5f}}}, Shader::Blend::Additive);
    Add("Particles/Alpha Blended", {mainTex, {"_TintColor", T::Color, {0.5f, 0.5f, 0.5f, 0.5f}}});
    // A glow towards the edges in the rim colour.
    Add("Effects/Rim Highlight", {mainTex, {"_MainColor", T::Color, {1, 1, 1, 1}}, {"_RimPower", T::Float, {2, 0, 0, 0}}});
    // Frozen by the amount `_xiosan` (0 none, 1 all ice).
    Add("Effects/Freeze", {mainTex, {"_xiosan", T::Float, glm::vec4(0)}, {"_IceColor", T::Color, {0.55f, 0.8f, 1, 1}}});
    Add("Unlit/UV Scroll", {mainTex, {"_ScrollX", T::Float, glm::vec4(0)}, {"_ScrollY", T::Float, glm::vec4(0)}});
    // A separable Gaussian blur: each copy through it blurs along one axis,
    // the next along the other; `_Size` spreads the taps.
    Add("UI/UI-BlurImage", {mainTex, {"_Size", T::Float, {1, 0, 0, 0}}});
    // Has to be added last, because the next line takes the error shader from the end of the list.
    // It is the one entry marked unsupported.
    Add("Hidden/InternalErrorShader", {}, Shader::Blend::Alpha, 2000, false);
    error = all.back();
  }
};

// A function-local static is initialised once even when several threads make the first call
// together.
Library& library() {
  static Library l;
  return l;
}

}  // namespace

Shader::Shader(std::string name, std::vector<Property> properties, Blend blend, int renderQueue, bool supported)
    : Object(std::move(name)), properties_(std::move(properties)), blend_(blend), renderQueue_(renderQueue),
      supported_(supported) {}

Shader* Shader::Find(std::string_view name) {
  Library& l = library();
  // The error shader is skipped, so asking for it by its own name counts as unknown: it is logged
  // and still returned. Matching is exact, including letter case.
  for (Shader* s : l.all)
    if (s != l.error && s->name() == name) return s;
  {
    std::lock_guard<std::mutex> lock(l.reported);
    // insert reports true only for a name not yet in the set, so a material asking for the same
    // missing shader twice causes one log line.
    if (l.unknown.insert(std::string(name)).second)
      Log::Error("Shader.Find: no shader '" + std::string(name) + "' in the library; the error shader draws instead");
  }
  return l.error;
}

Shader* Shader::Error() { return library().error; }
const std::vector<Shader*>& Shader::All() { return library().all; }

// The pointer leads into this shader's own list and is valid as long as the shader lives; null
// means that no property has exactly this name.
const Shader::Property* Shader::FindProperty(std::string_view name) const {
  for (const Property& p : properties_)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace engine
