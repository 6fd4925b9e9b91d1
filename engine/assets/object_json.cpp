/*
 * Turns JSON object descriptions into detached game object trees in two passes, and writes trees
 * back out as JSON. Create walks the JSON first and makes the objects, transforms and components,
 * keeping a Built record for each object; Fill then walks the same JSON beside those records and
 * reads component fields. The split lets a field refer by path to an object described later. While
 * Fill runs, a RefScope publishes the roots and collects resolved assets, which AttachHeld hands
 * to the objects. The JSON must stay unchanged between the passes, since Fill relies on the checks
 * Create made.
 */
#include "engine/assets/object_json.h"

#include <atomic>
#include <initializer_list>
#include <optional>

#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

struct TransformJson {
  std::optional<glm::vec3> position;
  std::optional<glm::quat> rotation;
  std::optional<glm::vec3> eulerAngles;
  std::optional<glm::vec3> scale;
};
BOOST_DESCRIBE_STRUCT(TransformJson, (), (position, rotation, eulerAngles, scale))

// What pass one built for one object description, for pass two to fill in.
struct Built {
  // Borrowed: the root's unique_ptr, held by the builder, owns the tree.
  GameObject* go = nullptr;
  // Runs parallel to the JSON "components" list, as children does to "children": entry i was built
  // from element i. Create must throw on a bad element and never skip it, or Fill would pair
  // fields with the wrong component.
  std::vector<std::pair<Component*, const ComponentRegistry::Entry*>> components;
  std::vector<Built> children;
};

const boost::json::object& ObjectAt(const boost::json::value& v, const JsonPath& at) {
  if (!v.is_object()) json_detail::Expected(at, "object", v);
  return v.get_object();
}

const boost::json::array& ArrayAt(const boost::json::value& v, const JsonPath& at) {
  if (!v.is_array()) json_detail::Expected(at, "array", v);
  return v.get_array();
}

// Unknown keys in the fixed parts of the form are errors whatever SetUnknownFieldsAreErrors says;
// that switch covers only the names inside "fields".
void CheckKeys(const boost::json::object& o, std::initializer_list<std::string_view> allowed, const JsonPath& at) {
  for (const auto& kv : o) {
    std::string_view key(kv.key().data(), kv.key().size());
    bool known = false;
    for (std::string_view a : allowed) known = known || a == key;
    if (!known) ThrowJsonError(at, "unknown key \"" + std::string(key) + "\"");
  }
}

// Only an absent key gives the fallback; a key that is there with another type, null included, is
// an error.
std::string StringAt(const boost::json::object& o, std::string_view key, const JsonPath& at, std::string fallback) {
  const auto* v = o.if_contains(key);
  if (!v) return fallback;
  if (!v->is_string()) json_detail::Expected(at.Field(key), "string", *v);
  return std::string(v->get_string().data(), v->get_string().size());
}

// Pass one: objects, transforms and components; no fields yet.
Built Create(const boost::json::value& v, const JsonPath& at, GameObject* parent,
             std::unique_ptr<GameObject>* rootOut) {
  // With a null parent, rootOut must point to the slot that takes ownership of the new root; with
  // a parent, rootOut is not touched and may be null.
  const auto& o = ObjectAt(v, at);
  CheckKeys(o, {"name", "active", "layer", "tag", "transform", "components", "children"}, at);
  std::string name = StringAt(o, "name", at, "GameObject");
  Built b;
  if (parent) {
    b.go = GameObject::Create(std::move(name), parent->transform());
  } else {
    *rootOut = GameObject::CreateDetached(std::move(name));
    b.go = rootOut->get();
  }
  if (const auto* l = o.if_contains("layer")) {
    // A layer by index or by its name in the game's settings.
    int layer = -1;
    // 5 is taken as layer 5, while 32, -1 or 1.5 match neither branch, leave layer at -1 and end
    // in the error below, as does a name that NameToLayer answers with a negative number.
    if (l->is_int64() && l->get_int64() >= 0 && l->get_int64() < LayerMask::kLayerCount)
      layer = static_cast<int>(l->get_int64());
    else if (l->is_string())
      layer = LayerMask::NameToLayer(std::string_view(l->get_string().data(), l->get_string().size()));
    if (layer < 0) ThrowJsonError(at.Field("layer"), "not a layer of the game (0-31 or a layer name)");
    b.go->SetLayer(layer);
  }
  if (o.contains("tag")) {
    std::string tag = StringAt(o, "tag", at, "");
    if (!Tags::IsDefined(tag)) ThrowJsonError(at.Field("tag"), "tag \"" + tag + "\" is not defined by the game");
    b.go->SetTag(tag);
  }
  if (const auto* t = o.if_contains("transform")) {
    JsonPath tp = at.Field("transform");
    CheckKeys(ObjectAt(*t, tp), {"position", "rotation", "eulerAngles", "scale"}, tp);
    // Components a vector leaves out keep the transform's own values.
    Transform* tr = b.go->transform();
    TransformJson tj{tr->localPosition(), tr->localRotation(), std::nullopt, tr->localScale()};
    // Seeded only when the key is present. Otherwise the angles of the untouched transform would
    // be set after "rotation" and undo it. When both keys are given, eulerAngles is applied last
    // and wins.
    if (t->get_object().contains("eulerAngles")) tj.eulerAngles = tr->localEulerAngles();
    json_detail::Read(*t, tj, tp);
    if (tj.position) tr->SetLocalPosition(*tj.position);
    if (tj.rotation) tr->SetLocalRotation(*tj.rotation);
    if (tj.eulerAngles) tr->SetLocalEulerAngles(*tj.eulerAngles);
    if (tj.scale) tr->SetLocalScale(*tj.scale);
  }
  if (const auto* cs = o.if_contains("components")) {
    JsonPath cp = at.Field("components");
    const auto& list = ArrayAt(*cs, cp);
    for (std::size_t i = 0; i < list.size(); ++i) {
      JsonPath ip = cp.Element(i);
      const auto& c = ObjectAt(list[i], ip);
      CheckKeys(c, {"type", "enabled", "fields"}, ip);
      const auto* type = c.if_contains("type");
      if (!type) ThrowJsonError(ip, "missing key \"type\"");
      if (!type->is_string()) json_detail::Expected(ip.Field("type"), "string", *type);
      std::string_view typeName(type->get_string().data(), type->get_string().size());
      const ComponentRegistry::Entry* entry = ComponentRegistry::Find(typeName);
      if (!entry) ThrowJsonError(ip.Field("type"), "unknown component type \"" + std::string(typeName) + "\"");
      if (!entry->create)
        ThrowJsonError(ip.Field("type"), "component type \"" + entry->name + "\" is a base type; use one derived from it");
      Component* added = b.go->AddComponent(entry->create());
      b.components.emplace_back(added, entry);
    }
  }
  if (const auto* a = o.if_contains("active")) {
    if (!a->is_bool()) json_detail::Expected(at.Field("active"), "boolean", *a);
    b.go->SetActive(a->get_bool());
  }
  if (const auto* ch = o.if_contains("children")) {
    JsonPath cp = at.Field("children");
    const auto& list = ArrayAt(*ch, cp);
    for (std::size_t i = 0; i < list.size(); ++i) b.children.push_back(Create(list[i], cp.Element(i), b.go, nullptr));
  }
  return b;
}

std::atomic<bool> g_unknown_fields_are_errors{false};

// Pass two: component fields and flags, with every object of the trees in place.
void Fill(const boost::json::value& v, const JsonPath& at, const Built& b) {
  const auto& o = v.get_object();
  // The context must name the object before its fields are read, so that assets resolved there are
  // credited to it. The recursion below changes this value, so an object's own components are
  // filled before its children.
  assets_detail::CurrentRefContext()->object = b.go;
  if (const auto* cs = o.if_contains("components")) {
    JsonPath cp = at.Field("components");
    const auto& list = cs->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      JsonPath ip = cp.Element(i);
      const auto& c = list[i].get_object();
      auto [component, entry] = b.components[i];
      if (const auto* fields = c.if_contains("fields")) {
        if (g_unknown_fields_are_errors.load(std::memory_order_relaxed) && fields->is_object())
          for (const auto& kv : fields->get_object())
            if (!entry->Field(kv.key()))
              ThrowJsonError(ip.Field("fields"), "unknown key \"" + std::string(kv.key()) + "\": " + entry->name +
                                                     " has no field of that name");
        entry->fields->ReadOver(entry->fieldObject(*component), *fields, ip.Field("fields"));
      }
      if (const auto* en = c.if_contains("enabled")) {
        if (!en->is_bool()) json_detail::Expected(ip.Field("enabled"), "boolean", *en);
        // Set after the fields, so the component already has its data when the flag changes.
        component->SetEnabled(en->get_bool());
      }
    }
  }
  if (const auto* ch = o.if_contains("children")) {
    JsonPath cp = at.Field("children");
    const auto& list = ch->get_array();
    for (std::size_t i = 0; i < list.size(); ++i) Fill(list[i], cp.Element(i), b.children[i]);
  }
}

// Installs the roots for path references while fields are read.
class RefScope {
 public:
  // Saves the context in force so that scopes can nest. The context keeps a pointer to roots, not
  // a copy, so the vector must outlive the scope; both builders declare it first.
  RefScope(const std::vector<GameObject*>& roots, const BuildOrigin& origin)
      : previous_(assets_detail::CurrentRefContext()) {
    ctx_.roots = &roots;
    ctx_.source = origin.source;
    ctx_.bundle = origin.bundle;
    assets_detail::CurrentRefContext() = &ctx_;
  }
  // Also runs when Fill throws, so a failed build leaves no pointer to a dead context behind.
  ~RefScope() { assets_detail::CurrentRefContext() = previous_; }
  // Gives each object what its asset references resolved.
  void AttachHeld() {
    AssetHolder* holder = nullptr;
    GameObject* last = nullptr;
    for (auto& [go, resolved] : ctx_.held) {
      // Fill handles one object at a time, so entries for the same object come in runs. For held
      // entries A, A, B the holder is looked up twice, not three times.
      if (go != last) {
        holder = go->GetComponent<AssetHolder>();
        if (!holder) holder = go->AddComponent<AssetHolder>();
        last = go;
      }
      holder->held.push_back(std::move(resolved));
    }
    ctx_.held.clear();
  }
  RefScope(const RefScope&) = delete;
  RefScope& operator=(const RefScope&) = delete;

 private:
  assets_detail::RefContext ctx_;
  assets_detail::RefContext* previous_;
};

}  // namespace

void SetUnknownFieldsAreErrors(bool on) { g_unknown_fields_are_errors.store(on, std::memory_order_relaxed); }

std::vector<std::unique_ptr<GameObject>> BuildObjects(const boost::json::array& objects, const JsonPath& at,
                                                     const BuildOrigin& origin) {
  // Sized in full up front, because Create writes through &roots[i] and the slots must not move.
  // If either pass throws, this vector destroys the roots built so far.
  std::vector<std::unique_ptr<GameObject>> roots(objects.size());
  std::vector<Built> built;
  built.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) built.push_back(Create(objects[i], at.Element(i), nullptr, &roots[i]));
  std::vector<GameObject*> rootPtrs;
  for (const auto& r : roots) rootPtrs.push_back(r.get());
  RefScope scope(rootPtrs, origin);
  for (std::size_t i = 0; i < objects.size(); ++i) Fill(objects[i], at.Element(i), built[i]);
  scope.AttachHeld();
  return roots;
}

std::unique_ptr<GameObject> BuildObject(const boost::json::value& object, const JsonPath& at,
                                        const BuildOrigin& origin) {
  std::unique_ptr<GameObject> root;
  Built built = Create(object, at, nullptr, &root);
  std::vector<GameObject*> rootPtrs{root.get()};
  RefScope scope(rootPtrs, origin);
  Fill(object, at, built);
  scope.AttachHeld();
  return root;
}

// Layer 0, the untagged tag, and true for active and enabled are written by omission, so a reader
// must treat a missing key as that value.
boost::json::value ObjectToJson(const GameObject& root) {
  boost::json::object o;
  o["name"] = root.name();
  if (!root.activeSelf()) o["active"] = false;
  if (root.layer() != 0) o["layer"] = root.layer();
  if (!root.CompareTag(Tags::kUntagged)) o["tag"] = root.tag();
  const Transform* t = root.transform();
  boost::json::object tj;
  tj["position"] = ToJsonValue(t->localPosition());
  // Rotation goes out as a quaternion only; writing eulerAngles as well would override it on
  // reading.
  tj["rotation"] = ToJsonValue(t->localRotation());
  tj["scale"] = ToJsonValue(t->localScale());
  o["transform"] = std::move(tj);
  boost::json::array components;
  for (int i = 0; i < root.componentCount(); ++i) {
    Component* c = root.GetComponentAt(i);
    if (c == t) continue;
    // typeid of the dereferenced pointer gives the most derived type, so the lookup uses the
    // component's real type, not Component.
    const ComponentRegistry::Entry* entry = ComponentRegistry::FindByType(typeid(*c));
    if (!entry) continue;
    boost::json::object cj;
    cj["type"] = entry->name;
    if (!c->enabled()) cj["enabled"] = false;
    if (!entry->fields->fields().empty()) cj["fields"] = entry->fields->Write(entry->fieldObject(*c));
    components.push_back(std::move(cj));
  }
  if (!components.empty()) o["components"] = std::move(components);
  boost::json::array children;
  for (int i = 0; i < root.childCount(); ++i) children.push_back(ObjectToJson(*root.GetChildObject(i)));
  if (!children.empty()) o["children"] = std::move(children);
  return o;
}

std::shared_ptr<GameObject> LoadTemplate(std::string_view json, std::string_view source, std::string_view assetName) {
  try {
    boost::json::value v = ParseJson(json);
    // With the asset name "Enemy", a description without "name" gives an object called Enemy
    // instead of Create's fallback "GameObject". A value that is not an object passes through for
    // Create to reject.
    if (v.is_object() && !v.get_object().contains("name") && !assetName.empty()) {
      v.get_object()["name"] = boost::json::string_view(assetName.data(), assetName.size());
    }
    const BuildOrigin origin{source, BundleOriginScope::current()};
    return std::shared_ptr<GameObject>(BuildObject(v, {}, origin).release());
  } catch (const FormatError& e) {
    throw FormatError(std::string(source) + ": " + e.what());
  }
}

}  // namespace engine
