#include "tools/pack/navmesh_bake.h"

#include <boost/json.hpp>

#include "engine/assets/object_json.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/nav/nav_mesh.h"
#include "engine/physics/collider.h"
#include "engine/reflect/json.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {

namespace {

namespace json = boost::json;

// The first NavMeshSurface component description, in file order.
json::object* FindSurface(json::array& objects) {
  for (auto& o : objects) {
    if (!o.is_object()) continue;
    if (auto* cs = o.get_object().if_contains("components"); cs && cs->is_array())
      for (auto& c : cs->get_array())
        if (c.is_object())
          if (auto* t = c.get_object().if_contains("type"); t && t->is_string() && t->get_string() == "NavMeshSurface")
            return &c.get_object();
    if (auto* ch = o.get_object().if_contains("children"); ch && ch->is_array())
      if (json::object* found = FindSurface(ch->get_array())) return found;
  }
  return nullptr;
}

// Pre-order, so the geometry goes in object-path order.
void Gather(engine::GameObject& go, bool active, engine::NavGeometry& geo, engine::NavMeshSurface*& surface) {
  active = active && go.activeSelf();
  if (!surface) surface = go.GetComponent<engine::NavMeshSurface>();
  auto* mark = go.GetComponent<engine::NavMeshStatic>();
  if (active && mark && mark->enabled()) {
    const glm::mat4 m = go.transform()->localToWorldMatrix();
    for (int i = 0; i < go.componentCount(); ++i) {
      auto* c = dynamic_cast<engine::Collider*>(go.GetComponentAt(i));
      if (!c || !c->enabled() || c->isTrigger()) continue;
      if (auto* box = dynamic_cast<engine::BoxCollider*>(c)) {
        geo.AddBox(m, box->center(), box->size(), mark->walkable);
      } else if (auto* mesh = dynamic_cast<engine::MeshCollider*>(c)) {
        geo.AddMesh(m, mesh->vertices(), mesh->triangles(), mark->walkable);
      } else if (auto* sphere = dynamic_cast<engine::SphereCollider*>(c)) {
        geo.AddBox(m, sphere->center(), glm::vec3(2 * sphere->radius()), mark->walkable);
      } else if (auto* cap = dynamic_cast<engine::CapsuleCollider*>(c)) {
        glm::vec3 size(2 * cap->radius());
        size[cap->direction()] = std::max(cap->height(), 2 * cap->radius());
        geo.AddBox(m, cap->center(), size, mark->walkable);
      }
    }
  }
  for (int i = 0; i < go.childCount(); ++i) Gather(*go.GetChildObject(i), active, geo, surface);
}

}  // namespace

std::string BakeSceneNavMesh(const std::string& type, std::string bytes, const std::filesystem::path& file) {
  if (type != "SceneAsset" || bytes.find("\"NavMeshSurface\"") == std::string::npos) return bytes;
  json::value root;
  try {
    root = engine::ParseJson(bytes);
  } catch (const std::exception&) {
    return bytes;  // the scene check reports it
  }
  if (!root.is_object()) return bytes;
  auto* objects = root.get_object().if_contains("objects");
  if (!objects || !objects->is_array()) return bytes;
  json::object* surfaceJson = FindSurface(objects->get_array());
  if (!surfaceJson) return bytes;
  try {
    std::vector<std::unique_ptr<engine::GameObject>> roots =
        engine::BuildObjects(objects->get_array(), engine::JsonPath{}, engine::BuildOrigin{file.string(), {}});
    engine::NavGeometry geo;
    engine::NavMeshSurface* surface = nullptr;
    for (auto& r : roots) Gather(*r, true, geo, surface);
    if (!surface) return bytes;
    const std::vector<std::uint8_t> mesh = engine::BakeNavMesh(geo, surface->settings());
    json::value& fields = (*surfaceJson)["fields"];
    if (!fields.is_object()) fields = json::object();
    fields.get_object()["data"] = engine::HexEncode(mesh);
  } catch (const PackError&) {
    throw;
  } catch (const std::exception& e) {
    throw PackError(file.string() + ": " + e.what());
  }
  return json::serialize(root);
}

void RegisterNavMeshBake() { RegisterAssetFilter("navmesh", &BakeSceneNavMesh); }

}  // namespace ostrel::pack
