#pragma once
// Scene files: {"name": "Main", "objects": [ ...root objects... ]}, each
// object in the template form (object_json.h). Loading builds every object
// first, then makes the roots live together: every creation call (Awake,
// OnEnable) of the scene runs before the load returns and before any Start.
#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine {

class Scene;
class SceneManager;

enum class LoadSceneMode { Single, Additive };

class SceneAsset : public Object {
 public:
  // Parses and checks the outline (a name and an object list). Throws
  // FormatError "source: problem".
  static std::shared_ptr<SceneAsset> Parse(std::string_view json, std::string source, std::string assetName = {});

  const std::string& sceneName() const { return scene_name_; }
  const std::string& source() const { return source_; }
  // The bundle the scene came from; empty for a built-in one.
  const std::string& bundle() const { return bundle_; }
  const boost::json::value& json() const { return json_; }

  // Builds the scene. Single mode unloads the other loaded scenes (not the
  // DontDestroyOnLoad one) and makes the new scene active. Throws FormatError
  // "source: problem" before any scene changes when an object is malformed.
  Scene* Load(SceneManager& manager, LoadSceneMode mode = LoadSceneMode::Single) const;
  // On the current application's scene manager.
  Scene* Load(LoadSceneMode mode = LoadSceneMode::Single) const;
  // Builds the objects as Load would and drops them: throws what Load would,
  // and changes no scene (the content builder's check).
  void CheckObjects() const;

  SceneAsset(std::string name, std::string sceneName, std::string source, boost::json::value json);

 private:
  std::string scene_name_;
  std::string source_;
  std::string bundle_;
  boost::json::value json_;
  std::string text_;  // the file's text, for the line and column of an error
};

}  // namespace engine
