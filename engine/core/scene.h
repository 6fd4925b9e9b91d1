#pragma once
// A scene: a name and the root game objects it owns. Scenes are owned by the
// scene manager and stay valid (unloaded) until the manager goes away.
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;
class SceneManager;

class Scene {
 public:
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  // Unique per manager; 0 is never used.
  int handle() const { return handle_; }
  SceneManager* manager() const { return manager_; }

  int rootCount() const { return static_cast<int>(roots_.size()); }
  std::vector<GameObject*> GetRootGameObjects() const;

 private:
  friend class SceneManager;
  friend class GameObject;
  friend class Transform;
  Scene(SceneManager* manager, std::string name, int handle);

  SceneManager* manager_;
  std::string name_;
  int handle_;
  bool loaded_ = true;
  std::vector<std::unique_ptr<GameObject>> roots_;
};

}  // namespace engine
