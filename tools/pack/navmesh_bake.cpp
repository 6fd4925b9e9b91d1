/*
 * Puts baked navigation data into the JSON of scenes and templates, as a filter run by the pack
 * steps. BakeSceneNavMesh finds the surface's description in the JSON, builds live objects from
 * the same JSON, bakes their geometry and writes the result back into that description. Bytes
 * without a surface to bake come back as they came. RegisterNavMeshBake has to be called before
 * packing for the filter to take part.
 */
#include "tools/pack/navmesh_bake.h"

#include <boost/json.hpp>

#include "engine/assets/asset_reference.h"
#include "engine/assets/object_json.h"
#include "engine/core/game_object.h"
#include "engine/nav/nav_mesh.h"
#include "engine/reflect/json.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {

namespace {

namespace json = boost::json;

// The first NavMeshSurface component description, in file order.
json::object* FindSurface(json::array& objects) {
  // Depth first, with an object's own components before its children. The result points into
  // `objects`, so the array must not be moved or resized while it is in use.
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

}  // namespace

std::string BakeSceneNavMesh(const std::string& type, std::string bytes, const std::filesystem::path& file) {
  // A cheap text search spares parsing files that cannot hold a surface. The text may also occur
  // elsewhere, so the real search follows.
  if ((type != "SceneAsset" && type != "GameObject") || bytes.find("\"NavMeshSurface\"") == std::string::npos)
    return bytes;
  json::value root;
  try {
    root = engine::ParseJson(bytes);
  } catch (const std::exception&) {
    return bytes;  // the file's check reports it
  }
  if (!root.is_object()) return bytes;
  // A scene lists its roots; a template is one root.
  json::array single;
  json::array* objects = nullptr;
  if (type == "SceneAsset") {
    auto* list = root.get_object().if_contains("objects");
    if (!list || !list->is_array()) return bytes;
    objects = &list->get_array();
  } else {
    // This empties `root`; from here on the template lives in `single`, which is why the last line
    // serializes a different value for each type.
    single.push_back(std::move(root));
    objects = &single;
  }
  json::object* surfaceJson = FindSurface(*objects);
  if (!surfaceJson) return bytes;
  try {
    // `roots` owns the objects. rootPtrs and `surface` are plain pointers, so `roots` has to stay
    // alive until the bake is done.
    std::vector<std::unique_ptr<engine::GameObject>> roots =
        engine::BuildObjects(*objects, engine::JsonPath{},
                             engine::BuildOrigin{file.string(), engine::BundleOriginScope::current()});
    std::vector<engine::GameObject*> rootPtrs;
    for (auto& r : roots) rootPtrs.push_back(r.get());
    engine::NavMeshSurface* surface = nullptr;
    const engine::NavGeometry geo = engine::GatherNavGeometry(rootPtrs, &surface);
    if (!surface) return bytes;
    const std::vector<std::uint8_t> mesh = engine::BakeNavMesh(geo, surface->settings());
    // The lookup adds "fields" as null when it is missing, and the next line makes an object of
    // it. Other fields keep their values.
    json::value& fields = (*surfaceJson)["fields"];
    if (!fields.is_object()) fields = json::object();
    fields.get_object()["data"] = engine::HexEncode(mesh);
  } catch (const PackError&) {
    throw;
  } catch (const std::exception& e) {
    throw PackError(file.string() + ": " + e.what());
  }
  return json::serialize(type == "SceneAsset" ? root : single[0]);
}

void RegisterNavMeshBake() { RegisterAssetFilter("navmesh", &BakeSceneNavMesh); }

}  // namespace ostrel::pack
