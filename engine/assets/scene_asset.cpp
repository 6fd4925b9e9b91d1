/*
 * Turns scene JSON text into an asset and, on demand, into live objects under a scene manager.
 * Parse checks only the outline and keeps both the parsed value and the raw text. CheckObjects and
 * Load then go through one shared builder, which makes a fresh set of objects from the kept value
 * at each call, so an error inside an object surfaces there and not in Parse.
 */
#include "engine/assets/scene_asset.h"

#include "engine/assets/asset_reference.h"
#include "engine/assets/object_json.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/reflect/json.h"
#include "engine/reflect/json_position.h"

namespace engine {

// The bundle is taken from the scope current during construction, so a later Load builds with it
// whatever scope is current by then. text_ stays empty here; Parse fills it afterwards.
SceneAsset::SceneAsset(std::string name, std::string sceneName, std::string source, boost::json::value json)
    : Object(std::move(name)),
      scene_name_(std::move(sceneName)),
      source_(std::move(source)),
      bundle_(BundleOriginScope::current()),
      json_(std::move(json)) {}

std::shared_ptr<SceneAsset> SceneAsset::Parse(std::string_view json, std::string source, std::string assetName) {
  try {
    boost::json::value v = ParseJson(json);
    JsonPath root;
    if (!v.is_object()) json_detail::Expected(root, "object", v);
    auto& o = v.get_object();
    for (const auto& kv : o) {
      if (kv.key() != "name" && kv.key() != "objects") {
        ThrowJsonError(root, "unknown key \"" + std::string(kv.key()) + "\"");
      }
    }
    // Each name falls back to the other: without a "name" key, an assetName of "Level1" also names
    // the scene, and with an empty assetName a "name" of "Main" names both. An explicit empty
    // "name" replaces assetName and is rejected.
    std::string sceneName = assetName;
    if (const auto* n = o.if_contains("name")) {
      if (!n->is_string()) json_detail::Expected(root.Field("name"), "string", *n);
      sceneName.assign(n->get_string().data(), n->get_string().size());
    }
    if (sceneName.empty()) ThrowJsonError(root, "the scene has no name");
    if (const auto* objects = o.if_contains("objects")) {
      if (!objects->is_array()) json_detail::Expected(root.Field("objects"), "array", *objects);
    } else {
      // BuildSceneObjects takes this key as an array without checking, so a scene file that lists
      // no objects gets an empty one.
      o["objects"] = boost::json::array();
    }
    if (assetName.empty()) assetName = sceneName;
    auto scene = std::make_shared<SceneAsset>(std::move(assetName), std::move(sceneName), source, std::move(v));
    scene->text_.assign(json);
    return scene;
  } catch (const FormatError& e) {
    throw FormatError(WithJsonPosition(source, json, source + ": " + e.what()));
  }
}

namespace {

std::vector<std::unique_ptr<GameObject>> BuildSceneObjects(const boost::json::value& json, const std::string& source,
                                                           const std::string& bundle, const std::string& text) {
  try {
    return BuildObjects(json.at("objects").get_array(), JsonPath{}.Field("objects"), {source, bundle});
  } catch (const FormatError& e) {
    // The parsed value holds no text offsets, so the kept text is what lets the error point to a
    // place in the file.
    throw FormatError(WithJsonPosition(source, text, source + ": " + e.what()));
  }
}

}  // namespace

void SceneAsset::CheckObjects() const { BuildSceneObjects(json_, source_, bundle_, text_); }

Scene* SceneAsset::Load(SceneManager& manager, LoadSceneMode mode) const {
  std::vector<std::unique_ptr<GameObject>> roots = BuildSceneObjects(json_, source_, bundle_, text_);

  // Runs before the first change to the manager: when Additive refuses a duplicate name, the throw
  // merely frees the roots built above. Single replaces the loaded scene of that name.
  if (Scene* same = manager.GetSceneByName(scene_name_)) {
    if (mode == LoadSceneMode::Additive) {
      throw InvalidOperationError(source_ + ": a scene named \"" + scene_name_ + "\" is already loaded");
    }
    manager.UnloadScene(same);
  }
  Scene* scene = manager.CreateScene(scene_name_);
  if (mode == LoadSceneMode::Single) {
    manager.SetActiveScene(scene);
    // Gathered before unloading, because removing scenes inside the index loop could shift the
    // positions it walks.
    std::vector<Scene*> others;
    for (int i = 0; i < manager.sceneCount(); ++i) {
      if (Scene* s = manager.GetSceneAt(i); s != scene) others.push_back(s);
    }
    for (Scene* s : others) manager.UnloadScene(s);
  }

  // All roots go live together, so each creation call sees the whole scene.
  GameObject::AttachToScene(std::move(roots), scene);
  return scene;
}

Scene* SceneAsset::Load(LoadSceneMode mode) const {
  SceneManager* manager = SceneManager::current();
  if (!manager) throw InvalidOperationError("loading a scene needs a scene manager (create an Application first)");
  return Load(*manager, mode);
}

}  // namespace engine
