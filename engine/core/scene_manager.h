#pragma once
// Scenes and the component side of the frame loop: pending starts, the flat
// update and late-update lists, deferred destroys, and the broadcasts of
// pause, focus and quit. The application owns one and drives it; the most
// recently created live manager is current() for object creation.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/base/life.h"

namespace engine {

class Component;
class GameObject;
class Object;
class Scene;

class SceneManager {
 public:
  // Starts with one empty, active scene named "Untitled".
  SceneManager();
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  static SceneManager* current();
  void MakeCurrent();

  // A new empty loaded scene; ArgumentError when a loaded scene has the name.
  Scene* CreateScene(std::string name);
  // The scene new objects go to. Never null: when the active scene is
  // unloaded another loaded one becomes active (or a new "Untitled").
  Scene* GetActiveScene();
  // False when the scene is not loaded or belongs to another manager.
  bool SetActiveScene(Scene* scene);
  // Loaded scenes other than the DontDestroyOnLoad scene.
  int sceneCount() const;
  Scene* GetSceneAt(int index) const;
  Scene* GetSceneByName(std::string_view name) const;
  // Created on first use.
  Scene* dontDestroyOnLoadScene();
  // Destroys every root object of the scene (with OnDisable / OnDestroy) and
  // marks it unloaded. The DontDestroyOnLoad scene cannot be unloaded.
  void UnloadScene(Scene* scene);
  // Moves a root object of a live scene to another scene.
  void MoveGameObjectToScene(GameObject* root, Scene* scene);

  Event<Scene*>& sceneUnloaded() { return scene_unloaded_; }
  Event<Scene*, Scene*>& activeSceneChanged() { return active_scene_changed_; }

  // --- Frame loop (driven by the application) ---

  // Game time used to schedule delayed destroys.
  void SetTime(double gameTime) { now_ = gameTime; }
  double time() const { return now_; }
  // Pending Start calls (repeated until none is left), then Update.
  void RunUpdate();
  void RunLateUpdate();
  // FixedUpdate of every started, enabled receiver (one fixed step).
  void RunFixedUpdate();
  // Destroys what Destroy() scheduled and is due.
  void RunDestroys();
  // Calls fn on every awoken component of an active object in a loaded
  // scene, over a snapshot; exceptions are logged.
  void ForEachActiveComponent(const std::function<void(Component&)>& fn);
  void BroadcastPause(bool paused);
  void BroadcastFocus(bool focused);
  void BroadcastQuit();
  // Destroys every scene's objects (the application's teardown).
  void UnloadAll();

  std::size_t updateReceiverCount() const;
  std::size_t pendingDestroyCount() const { return destroys_.size(); }

 private:
  friend class Object;
  friend class Component;
  friend class GameObject;
  friend class Transform;
  friend class Instantiator;

  struct PendingDestroy {
    Object* object;
    WeakLife life;
    double due;
  };

  void ScheduleDestroy(Object* obj, double delay);
  void AddUpdater(Component* c);
  void RemoveUpdater(Component* c);
  void Unregister(Component* c);
  enum class Pass { Update, Late, Fixed };
  static int& IndexOf(Component* c, Pass pass);
  static void Compact(std::vector<Component*>& list, std::size_t& holes, Pass pass);
  // One pass of Update, LateUpdate or FixedUpdate over its flat list.
  template <Pass P>
  void Dispatch();

  // Life-cycle transitions of one component.
  void AwakeAndEnable(Component& c);
  void Enable(Component& c);
  void Disable(Component& c);
  // Recomputes activeInHierarchy below root and makes the calls the changes
  // imply (Awake / OnEnable / OnDisable). A newly attached tree counts as
  // previously inactive.
  void RefreshActivity(GameObject& root, bool attached);
  // The same for several trees at once: every flag is set before any call.
  void RefreshActivity(std::span<GameObject* const> roots, bool attached);
  static void RefreshDetached(GameObject& root);
  static void SetScene(GameObject& g, Scene* scene);
  // OnDisable for all, then OnDestroy for all, then the objects are freed.
  void DestroyTrees(const std::vector<GameObject*>& roots, Scene* wholeScene);

  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* active_ = nullptr;
  Scene* dont_destroy_ = nullptr;
  int next_handle_ = 1;
  double now_ = 0;

  std::vector<Component*> start_queue_;
  std::vector<Component*> updaters_;
  std::vector<Component*> late_updaters_;
  std::size_t update_holes_ = 0;
  std::size_t late_holes_ = 0;
  std::vector<Component*> fixed_updaters_;
  std::size_t fixed_holes_ = 0;
  int iterating_ = 0;
  std::vector<PendingDestroy> destroys_;
  std::vector<PendingDestroy> destroys_running_;

  Event<Scene*> scene_unloaded_;
  Event<Scene*, Scene*> active_scene_changed_;
};

}  // namespace engine
