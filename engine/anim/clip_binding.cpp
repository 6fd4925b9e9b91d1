/*
 * Connects the curves of an animation clip to the properties they drive on an object and its
 * children. Bind() resolves each curve's path, component type and property name once, and groups
 * the elements of one property into a single entry. Apply() then evaluates the curves at a time
 * and stores each property whole, mixed with its present value when the weight is below 1. IsFor()
 * tells the owner when the binding is out of date, and has to be checked before Apply(), which
 * uses curve indices saved by Bind().
 */
#include "engine/anim/clip_binding.h"

#include <glm/glm.hpp>
#include <string>
#include <string_view>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

// Positions and colours share the same slots, so "y" and "g" both give 1. Any other name gives -1.
int ElementIndex(std::string_view e) {
  if (e == "x" || e == "r") return 0;
  if (e == "y" || e == "g") return 1;
  if (e == "z" || e == "b") return 2;
  if (e == "w" || e == "a") return 3;
  return -1;
}

bool IsTransformProperty(std::string_view base, BoundProperty::Kind& kind) {
  if (base == "localPosition") kind = BoundProperty::Kind::LocalPosition;
  else if (base == "localScale") kind = BoundProperty::Kind::LocalScale;
  else if (base == "localEulerAngles") kind = BoundProperty::Kind::LocalEuler;
  else return false;
  return true;
}

// Resolves one curve's property; false (with `why`) when nothing matches.
bool Resolve(GameObject& root, const AnimationCurveBinding& b, BoundProperty& out, int& element, std::string& why) {
  GameObject* go = &root;
  // An empty path means the root object itself.
  if (!b.path.empty()) {
    Transform* t = root.transform()->Find(b.path);
    if (!t) {
      why = "no object at the path";
      return false;
    }
    go = t->gameObject();
  }
  std::string_view prop = b.property, base = prop, elem;
  // Splits at the last dot: "offset.y" becomes "offset" and "y", while "a.b.x" keeps "a.b" as its
  // base. With no dot the element is empty and index 0 is used, as for a plain float.
  if (auto dot = prop.rfind('.'); dot != std::string_view::npos) {
    base = prop.substr(0, dot);
    elem = prop.substr(dot + 1);
  }
  element = elem.empty() ? 0 : ElementIndex(elem);
  if (element < 0) {
    why = "no element \"" + std::string(elem) + "\"";
    return false;
  }
  BoundProperty::Kind tk;
  // Transform values are set through their own setters, so they are tried before the registry's
  // fields. If the component is not a Transform the code goes on below, where another type may
  // have a field of the same name.
  if (IsTransformProperty(base, tk) && !elem.empty()) {
    Component* c = b.type == "Transform" ? go->transform() : ComponentRegistry::GetComponent(*go, b.type);
    if (auto* t = dynamic_cast<Transform*>(c)) {
      out.kind = tk;
      out.width = 3;
      out.target = Ref<Component>(t);
      // "w" and "a" are valid elements in general, but these properties have only three.
      if (element > 2) {
        why = "no element \"" + std::string(elem) + "\"";
        return false;
      }
      return true;
    }
  }
  const ComponentRegistry::Entry* entry = ComponentRegistry::Find(b.type);
  if (!entry) {
    why = "no component type " + b.type;
    return false;
  }
  Component* c = ComponentRegistry::GetComponent(*go, b.type);
  if (!c) {
    why = "no " + b.type + " on the object";
    return false;
  }
  const FieldInfo* f = entry->Field(base);
  if (!f || !f->isWritable()) {
    why = "no writable property";
    return false;
  }
  const auto& type = *f->type;
  // A scalar must be named without an element and a vector with one; other combinations and types
  // are refused.
  if (elem.empty() && type == typeid(float)) {
    out.kind = BoundProperty::Kind::Float;
    out.width = 1;
  } else if (elem.empty() && type == typeid(double)) {
    out.kind = BoundProperty::Kind::Double;
    out.width = 1;
  } else if (!elem.empty() && type == typeid(glm::vec2)) {
    out.kind = BoundProperty::Kind::Vec2;
    out.width = 2;
  } else if (!elem.empty() && type == typeid(glm::vec3)) {
    out.kind = BoundProperty::Kind::Vec3;
    out.width = 3;
  } else if (!elem.empty() && type == typeid(glm::vec4)) {
    out.kind = BoundProperty::Kind::Vec4;
    out.width = 4;
  } else {
    why = "not a float or a vector element";
    return false;
  }
  // Catches elements the vector lacks, such as "z" (index 2) on a vec2 of width 2.
  if (element >= out.width) {
    why = "no element \"" + std::string(elem) + "\"";
    return false;
  }
  out.target = Ref<Component>(c);
  out.field = f;
  // A raw pointer tied to the component's life; Apply() tests `target` before using it.
  out.fieldObject = entry->fieldObject(*c);
  return true;
}

}  // namespace

// Compares the version as well as the address, so curves edited in place also call for a new
// Bind().
bool ClipBinding::IsFor(const AnimationClip& c, const GameObject& r) const {
  return clip == &c && version == c.curveVersion() && root == &r;
}

// A curve that cannot be resolved is logged and skipped, and the others still play. The clip is
// marked as bound all the same, so the error appears once per binding and not on each frame.
void ClipBinding::Bind(GameObject& r, const AnimationClip& c) {
  clip = &c;
  version = c.curveVersion();
  root = &r;
  properties.clear();
  const auto& curves = c.curves();
  for (int i = 0; i < static_cast<int>(curves.size()); ++i) {
    BoundProperty p;
    int element = 0;
    std::string why;
    if (!Resolve(r, curves[i], p, element, why)) {
      Log::Error("AnimationClip \"" + c.name() + "\": cannot animate \"" +
                 (curves[i].path.empty() ? "" : curves[i].path + ":") + curves[i].type + "." + curves[i].property +
                 "\" on \"" + r.name() + "\" (" + why + ")");
      continue;
    }
    // Elements of one property share an entry.
    BoundProperty* same = nullptr;
    // All three must match: two vec3 fields of one component have the same target and kind and
    // differ only in `field`.
    for (auto& q : properties)
      if (q.target.get() == p.target.get() && q.kind == p.kind && q.field == p.field) same = &q;
    if (!same) {
      properties.push_back(p);
      // This pointer is good only until the next push_back, so it is used right away and looked up
      // anew for the next curve.
      same = &properties.back();
    }
    // If two curves drive the same element, the later one wins.
    same->curve[element] = i;
  }
  // Done after all curves are placed, since they can come in any order. A clip that moves only
  // localPosition.y leaves x and z without a curve, and the entry is partial.
  for (auto& p : properties) {
    p.partial = false;
    for (int k = 0; k < p.width; ++k)
      if (p.curve[k] < 0) p.partial = true;
  }
}

void ClipBinding::Apply(const AnimationClip& c, float time, float weight) const {
  const auto& curves = c.curves();
  for (const auto& p : properties) {
    Component* target = p.target.get();
    // The component may have been destroyed since Bind(); its entry is then passed over.
    if (!target) continue;
    float v[4] = {0, 0, 0, 0};
    // The present value is needed to keep elements that have no curve and to blend at less than
    // full weight. Otherwise the curves replace every element and the read is saved.
    bool read = p.partial || weight < 1;
    bool isTransform = p.kind == BoundProperty::Kind::LocalPosition || p.kind == BoundProperty::Kind::LocalScale ||
                       p.kind == BoundProperty::Kind::LocalEuler;
    // The cast holds because Resolve() sets these kinds only after a dynamic_cast to Transform
    // succeeded.
    auto* t = isTransform ? static_cast<Transform*>(target) : nullptr;
    if (read) {
      switch (p.kind) {
        case BoundProperty::Kind::LocalPosition: {
          glm::vec3 x = t->localPosition();
          v[0] = x.x, v[1] = x.y, v[2] = x.z;
          break;
        }
        case BoundProperty::Kind::LocalScale: {
          glm::vec3 x = t->localScale();
          v[0] = x.x, v[1] = x.y, v[2] = x.z;
          break;
        }
        case BoundProperty::Kind::LocalEuler: {
          glm::vec3 x = t->localEulerAngles();
          v[0] = x.x, v[1] = x.y, v[2] = x.z;
          break;
        }
        case BoundProperty::Kind::Float:
          p.field->Load(p.fieldObject, v[0]);
          break;
        // Doubles are blended as floats, so the stored result has float precision.
        case BoundProperty::Kind::Double: {
          double d = 0;
          p.field->Load(p.fieldObject, d);
          v[0] = float(d);
          break;
        }
        case BoundProperty::Kind::Vec2: {
          glm::vec2 x(0);
          p.field->Load(p.fieldObject, x);
          v[0] = x.x, v[1] = x.y;
          break;
        }
        case BoundProperty::Kind::Vec3: {
          glm::vec3 x(0);
          p.field->Load(p.fieldObject, x);
          v[0] = x.x, v[1] = x.y, v[2] = x.z;
          break;
        }
        case BoundProperty::Kind::Vec4: {
          glm::vec4 x(0);
          p.field->Load(p.fieldObject, x);
          v[0] = x.x, v[1] = x.y, v[2] = x.z, v[3] = x.w;
          break;
        }
      }
    }
    for (int k = 0; k < p.width; ++k) {
      if (p.curve[k] < 0) continue;
      float s = curves[static_cast<std::size_t>(p.curve[k])].curve.Evaluate(time);
      // Moves from the present value towards the curve: 10 towards 20 at weight 0.25 gives 12.5.
      // At full weight the curve value is taken directly, as `v` may still hold zeros that were
      // never read.
      v[k] = weight >= 1 ? s : v[k] + (s - v[k]) * weight;
    }
    // The property is written back as a whole, including elements without a curve, which carry the
    // value read above.
    switch (p.kind) {
      case BoundProperty::Kind::LocalPosition:
        t->SetLocalPosition({v[0], v[1], v[2]});
        break;
      case BoundProperty::Kind::LocalScale:
        t->SetLocalScale({v[0], v[1], v[2]});
        break;
      case BoundProperty::Kind::LocalEuler:
        t->SetLocalEulerAngles({v[0], v[1], v[2]});
        break;
      case BoundProperty::Kind::Float:
        p.field->Store(p.fieldObject, v[0]);
        break;
      case BoundProperty::Kind::Double:
        p.field->Store(p.fieldObject, double(v[0]));
        break;
      case BoundProperty::Kind::Vec2:
        p.field->Store(p.fieldObject, glm::vec2(v[0], v[1]));
        break;
      case BoundProperty::Kind::Vec3:
        p.field->Store(p.fieldObject, glm::vec3(v[0], v[1], v[2]));
        break;
      case BoundProperty::Kind::Vec4:
        p.field->Store(p.fieldObject, glm::vec4(v[0], v[1], v[2], v[3]));
        break;
    }
  }
}

}  // namespace engine
