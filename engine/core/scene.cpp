/*
 * Creates a scene and lists its roots as non-owning pointers.
 */
#include "engine/core/scene.h"

#include "engine/core/game_object.h"

namespace engine {

Scene::Scene(SceneManager* manager, std::string name, int handle)
    : manager_(manager), name_(std::move(name)), handle_(handle) {}

// Defined here because deleting the roots needs the complete GameObject type.
Scene::~Scene() = default;

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  out.reserve(roots_.size());
  for (const auto& r : roots_) out.push_back(r.get());
  return out;
}

}  // namespace engine
