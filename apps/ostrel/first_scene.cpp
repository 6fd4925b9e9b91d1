#include "apps/ostrel/first_scene.h"

#include <fstream>
#include <sstream>

#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/base/errors.h"

namespace ostrel::cli {

// Unlike Resources::Load, which logs and yields null, the first scene must
// say what is wrong with it: without it there is no game.
void LoadFirstScene(const std::string& scenePath) {
  auto file = engine::Resources::Locate(scenePath, engine::ResourceKind::Scene);
  if (file.empty())
    throw engine::NotFoundError((engine::Resources::root() / (scenePath + ".scene")).string() + ": file not found");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw engine::IOError(file.string() + ": cannot be read");
  auto asset = engine::SceneAsset::Parse(text.str(), file.string(), scenePath);
  asset->Load(engine::LoadSceneMode::Single);
}

}  // namespace ostrel::cli
