/*
 * Owns the scenes and moves their components through awake, enable, start, update and destroy. An
 * activity change goes through RefreshActivity to AwakeAndEnable or Disable; Enable queues a
 * component that has a Start, and RunUpdate makes that call before AddUpdater enters it in the
 * flat lists that Dispatch walks. Callbacks may hide, create or destroy objects mid-walk, so the
 * walks use weak handles or slots that can turn null. Each component stores its own slot indices,
 * which must match the lists. DestroyTrees notifies a whole tree before freeing it, and
 * RunDestroys hands deferred requests to Object::DestroyImmediate once due.
 */
#include "engine/core/scene_manager.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/scene.h"
#include "engine/core/threads.h"

namespace engine {

namespace {

// Set by the newest constructor or by MakeCurrent. Destroying the current manager leaves null
// here; an earlier manager is not restored.
SceneManager* g_current = nullptr;

// Logs whatever f throws and returns normally, so one failing callback does not stop the walk that
// made it. Callers must still check afterwards whether the component survived.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Log::Exception(std::current_exception());
  }
}

// With the caller's stack (left empty), for walks that must not allocate.
void PreOrder(GameObject& root, std::vector<GameObject*>& out, std::vector<GameObject*>& stack) {
  // assign drops leftovers but keeps the capacity, while out is appended to, so several roots can
  // share one list.
  stack.assign(1, &root);
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    out.push_back(g);
    // Pushed last to first so the first child is popped first: a root with children A and B yields
    // root, A, everything under A, then B. A parent thus precedes its children, which the activity
    // passes rely on.
    for (int i = g->childCount() - 1; i >= 0; --i) stack.push_back(g->GetChildObject(i));
  }
}

void PreOrder(GameObject& root, std::vector<GameObject*>& out) {
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    out.push_back(g);
    for (int i = g->childCount() - 1; i >= 0; --i) stack.push_back(g->GetChildObject(i));
  }
}

}  // namespace

SceneManager::SceneManager() {
  // Must come before CreateScene, which asserts the main thread in debug builds.
  SetMainThread();
  g_current = this;
  CreateScene("Untitled");
}

SceneManager::~SceneManager() {
  // Frees the objects while the lists still exist: components unregister themselves when freed,
  // and scenes_, declared before those lists, would otherwise be destroyed after them.
  UnloadAll();
  destroys_.clear();
  if (g_current == this) g_current = nullptr;
}

SceneManager* SceneManager::current() { return g_current; }
void SceneManager::MakeCurrent() { g_current = this; }

Scene* SceneManager::CreateScene(std::string name) {
  ENGINE_ASSERT_MAIN_THREAD();
  // Only loaded scenes are compared, so the name of an unloaded scene can be used again. The check
  // must precede the move of name below.
  if (GetSceneByName(name)) throw ArgumentError("A scene named '" + name + "' is already loaded");
  // Scene's constructor is private and open to this class as a friend, which make_unique could not
  // use.
  scenes_.push_back(std::unique_ptr<Scene>(new Scene(this, std::move(name), next_handle_++)));
  Scene* s = scenes_.back().get();
  if (!active_) active_ = s;
  return s;
}

Scene* SceneManager::GetActiveScene() {
  // Unloading only clears active_; the replacement is picked here, on demand, as the first loaded
  // scene in creation order. No activeSceneChanged event is raised for it.
  if (!active_ || !active_->loaded_) {
    active_ = nullptr;
    for (const auto& s : scenes_)
      if (s->loaded_ && s.get() != dont_destroy_) {
        active_ = s.get();
        break;
      }
    if (!active_) {
      std::string name = "Untitled";
      for (int i = 1; GetSceneByName(name); ++i) name = "Untitled " + std::to_string(i);
      scenes_.push_back(std::unique_ptr<Scene>(new Scene(this, std::move(name), next_handle_++)));
      active_ = scenes_.back().get();
    }
  }
  return active_;
}

bool SceneManager::SetActiveScene(Scene* scene) {
  if (!scene || !scene->loaded_ || scene->manager_ != this || scene == dont_destroy_) return false;
  Scene* old = active_;
  active_ = scene;
  // active_ is already updated, so listeners see the new scene. old is null when the previous
  // active scene was unloaded and no replacement was picked yet. Choosing the scene that is
  // already active returns true without an event.
  if (old != scene) active_scene_changed_.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, old, scene);
  return true;
}

int SceneManager::sceneCount() const {
  int n = 0;
  for (const auto& s : scenes_)
    if (s->loaded_ && s.get() != dont_destroy_) ++n;
  return n;
}

Scene* SceneManager::GetSceneAt(int index) const {
  int n = 0;
  // n advances only for scenes that pass both filters. With a loaded scene, the DontDestroyOnLoad
  // scene, an unloaded one and another loaded one, index 1 gives the fourth. A negative or too
  // large index gives null.
  for (const auto& s : scenes_)
    if (s->loaded_ && s.get() != dont_destroy_ && n++ == index) return s.get();
  return nullptr;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
  for (const auto& s : scenes_)
    if (s->loaded_ && s->name_ == name) return s.get();
  return nullptr;
}

Scene* SceneManager::dontDestroyOnLoadScene() {
  if (!dont_destroy_) {
    // Added directly instead of through CreateScene, so it cannot become the active scene and no
    // name check can throw.
    scenes_.push_back(std::unique_ptr<Scene>(new Scene(this, "DontDestroyOnLoad", next_handle_++)));
    dont_destroy_ = scenes_.back().get();
  }
  return dont_destroy_;
}

void SceneManager::UnloadScene(Scene* scene) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!scene || scene->manager_ != this || !scene->loaded_) return;
  if (scene == dont_destroy_) {
    Log::Error("The DontDestroyOnLoad scene cannot be unloaded.");
    return;
  }
  std::vector<GameObject*> roots = scene->GetRootGameObjects();
  // The scene still counts as loaded during these calls. Passing it as wholeScene also sweeps up
  // roots that the callbacks add to it.
  DestroyTrees(roots, scene);
  scene->loaded_ = false;
  if (active_ == scene) active_ = nullptr;
  scene_unloaded_.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, scene);
}

void SceneManager::UnloadAll() {
  // Includes the DontDestroyOnLoad scene. Unlike UnloadScene, this leaves the scenes marked as
  // loaded and raises no sceneUnloaded event.
  for (const auto& s : scenes_) {
    if (!s->loaded_) continue;
    std::vector<GameObject*> roots = s->GetRootGameObjects();
    DestroyTrees(roots, s.get());
  }
}

void SceneManager::MoveGameObjectToScene(GameObject* root, Scene* scene) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!root || !scene || !scene->loaded_ || scene->manager_ != this) return;
  if (root->parent_ || !root->scene_) {
    Log::Error("Only root game objects can be moved to another scene.");
    return;
  }
  Scene* from = root->scene_;
  if (from == scene) return;
  auto& list = from->roots_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == root) {
      // Ownership is taken out before the erase; erasing a slot that still held the root would
      // free the whole tree.
      std::unique_ptr<GameObject> owned = std::move(*it);
      list.erase(it);
      scene->roots_.push_back(std::move(owned));
      break;
    }
  }
  std::vector<GameObject*> all;
  // Every descendant keeps its own scene pointer, so moving the root alone would leave the
  // children pointing at the old scene.
  PreOrder(*root, all);
  for (GameObject* g : all) g->scene_ = scene;
}

void SceneManager::SetScene(GameObject& g, Scene* scene) { g.scene_ = scene; }

// --- Component transitions ---

void SceneManager::AwakeAndEnable(Component& c) {
  GameObject* g = c.game_object_;
  // Awake may destroy c, so its life is held separately and tested before c is touched again.
  // awoken_ is set before the call, which keeps a nested activity change from calling Awake twice.
  WeakLife life = c.Life();
  if (!c.awoken_) {
    c.awoken_ = true;
    c.manager_ = this;
    Guarded([&] { c.Awake(); });
    if (life.expired()) return;
  }
  // Read after Awake, which may have disabled the component or hidden its object.
  if (c.enabled_ && !c.destroying_ && g->active_in_hierarchy_ && !g->destroying_) Enable(c);
}

void SceneManager::Enable(Component& c) {
  if (c.on_enabled_) return;
  c.on_enabled_ = true;
  c.manager_ = this;
  WeakLife life = c.Life();
  Guarded([&] { c.OnEnable(); });
  // OnEnable may have destroyed or disabled the component; going on would queue it while off.
  if (life.expired() || !c.on_enabled_) return;
  if (!c.started_) {
    if (c.componentType().hasStart) {
      // Disable leaves the queue entry in place, so a component switched off and on before the
      // next RunUpdate keeps its place and is not queued twice. Updates begin only after Start has
      // run.
      if (c.start_index_ < 0) {
        c.start_index_ = static_cast<int>(start_queue_.size());
        start_queue_.push_back(&c);
      }
      return;
    }
    c.started_ = true;
  }
  AddUpdater(&c);
}

void SceneManager::Disable(Component& c) {
  if (!c.on_enabled_) return;
  // The flag and the update slots are cleared before the callback, so a nested Disable returns at
  // once.
  c.on_enabled_ = false;
  RemoveUpdater(&c);
  Guarded([&] { c.OnDisable(); });
}

void SceneManager::AddUpdater(Component* c) {
  const ComponentType& type = c->componentType();
  // A negative index means not listed, so a repeated call adds nothing. The stored position lets
  // RemoveUpdater find the slot without a search.
  if (type.hasUpdate && c->update_index_ < 0) {
    c->update_index_ = static_cast<int>(updaters_.size());
    updaters_.push_back(c);
  }
  if (type.hasLateUpdate && c->late_index_ < 0) {
    c->late_index_ = static_cast<int>(late_updaters_.size());
    late_updaters_.push_back(c);
  }
  if (type.hasFixedUpdate && c->fixed_index_ < 0) {
    c->fixed_index_ = static_cast<int>(fixed_updaters_.size());
    fixed_updaters_.push_back(c);
  }
}

void SceneManager::RemoveUpdater(Component* c) {
  if (c->update_index_ >= 0) {
    // Nulled instead of erased: an erase would shift later entries, breaking their stored indices
    // and any Dispatch in progress. The hole count tells Compact that there is work.
    updaters_[static_cast<std::size_t>(c->update_index_)] = nullptr;
    c->update_index_ = -1;
    ++update_holes_;
  }
  if (c->late_index_ >= 0) {
    late_updaters_[static_cast<std::size_t>(c->late_index_)] = nullptr;
    c->late_index_ = -1;
    ++late_holes_;
  }
  if (c->fixed_index_ >= 0) {
    fixed_updaters_[static_cast<std::size_t>(c->fixed_index_)] = nullptr;
    c->fixed_index_ = -1;
    ++fixed_holes_;
  }
}

void SceneManager::Unregister(Component* c) {
  RemoveUpdater(c);
  if (c->start_index_ >= 0) {
    // No hole is counted here, because RunUpdate skips null entries and then clears the whole
    // queue.
    start_queue_[static_cast<std::size_t>(c->start_index_)] = nullptr;
    c->start_index_ = -1;
  }
  c->manager_ = nullptr;
}

int& SceneManager::IndexOf(Component* c, Pass pass) {
  switch (pass) {
    case Pass::Late: return c->late_index_;
    case Pass::Fixed: return c->fixed_index_;
    default: return c->update_index_;
  }
}

void SceneManager::Compact(std::vector<Component*>& list, std::size_t& holes, Pass pass) {
  // Slides live entries down in order and rewrites their indices: [a, null, b] becomes [a, b] and
  // b's index goes from 2 to 1. Must not run while a pass walks the list, since entries would move
  // under it.
  if (holes == 0) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i];
    if (!c) continue;
    IndexOf(c, pass) = static_cast<int>(out);
    list[out++] = c;
  }
  list.resize(out);
  holes = 0;
}

std::size_t SceneManager::updateReceiverCount() const { return updaters_.size() - update_holes_; }

// --- Activity ---

void SceneManager::RefreshDetached(GameObject& root) {
  // Recomputes the flags without any life-cycle call.
  std::vector<GameObject*> all;
  PreOrder(root, all);
  for (GameObject* g : all)
    g->active_in_hierarchy_ = g->active_self_ && (!g->parent_ || g->parent_->active_in_hierarchy_);
}

void SceneManager::RefreshActivity(GameObject& root, bool attached) {
  GameObject* roots[] = {&root};
  RefreshActivity(roots, attached);
}

namespace {
// The lists of one activity walk, kept between walks so that showing and
// hiding objects every frame allocates nothing once warm. One set per
// nesting level: a creation call may change activity again.
struct ActivityScratch {
  std::vector<GameObject*> all, stack;
  std::vector<Ref<GameObject>> turned_on, turned_off;
  std::vector<Ref<Component>> comps;
};
class ActivityLists {
 public:
  ActivityLists() {
    static std::vector<std::unique_ptr<ActivityScratch>> levels;
    depth_ = Depth()++;
    // The outermost walk uses level 0, and one started from its callbacks uses level 1. Levels are
    // held by pointer, so growing the vector does not move the lists an outer walk is using.
    if (levels.size() <= depth_) levels.push_back(std::make_unique<ActivityScratch>());
    s_ = levels[depth_].get();
  }
  ~ActivityLists() {
    // Handles are let go (their capacity stays).
    s_->all.clear();
    s_->turned_on.clear();
    s_->turned_off.clear();
    s_->comps.clear();
    --Depth();
  }
  ActivityLists(const ActivityLists&) = delete;
  ActivityLists& operator=(const ActivityLists&) = delete;
  ActivityScratch& operator*() const { return *s_; }

 private:
  static std::size_t& Depth() {
    static std::size_t depth = 0;
    return depth;
  }
  std::size_t depth_;
  ActivityScratch* s_;
};
}  // namespace

void SceneManager::RefreshActivity(std::span<GameObject* const> roots, bool attached) {
  ActivityLists lists;
  std::vector<GameObject*>& all = (*lists).all;
  for (GameObject* root : roots) PreOrder(*root, all, (*lists).stack);
  std::vector<Ref<GameObject>>& turned_on = (*lists).turned_on;
  std::vector<Ref<GameObject>>& turned_off = (*lists).turned_off;
  for (GameObject* g : all) {
    // With attached set, an active object counts as newly on even if its flag was already true, so
    // its components get their calls. An object below an inactive parent has was and now both
    // false and gets none.
    bool was = attached ? false : g->active_in_hierarchy_;
    bool now = g->active_self_ && (!g->parent_ || g->parent_->active_in_hierarchy_);
    g->active_in_hierarchy_ = now;
    if (g->destroying_) continue;
    if (now && !was) turned_on.emplace_back(g);
    if (!now && was) turned_off.emplace_back(g);
  }
  // Each object's calls go over a copy of its component list: a call may
  // destroy its own component (the list shrinks under the walk) or g itself
  // (checked through its handle before g is touched again).
  std::vector<Ref<Component>>& comps = (*lists).comps;
  auto snapshot = [&comps](const GameObject& g) {
    comps.clear();
    for (const auto& c : g.components_) comps.emplace_back(c.get());
  };
  for (const auto& r : turned_off) {
    GameObject* g = r.get();
    // An earlier callback may have switched this object back on; the nested walk then made the
    // matching calls, and this entry is stale.
    if (!g || g->active_in_hierarchy_) continue;
    snapshot(*g);
    for (const auto& cr : comps) {
      if (!r.get() || g->active_in_hierarchy_) break;
      Component* c = cr.get();
      if (c && !c->destroying_) Disable(*c);
    }
  }
  for (const auto& r : turned_on) {
    GameObject* g = r.get();
    // Objects without a scene get their flags updated but no Awake or OnEnable.
    if (!g || !g->active_in_hierarchy_ || !g->scene_) continue;
    snapshot(*g);
    for (const auto& cr : comps) {
      if (!r.get() || !g->active_in_hierarchy_) break;
      Component* c = cr.get();
      if (c && !c->destroying_) AwakeAndEnable(*c);
    }
  }
}

// --- Destruction ---

void SceneManager::ScheduleDestroy(Object* obj, double delay) {
  // A negative delay counts as zero. At time 10 a delay of 2.5 gives a due time of 12.5. The life
  // token lets RunDestroys drop the entry without touching an object that died earlier.
  destroys_.push_back(PendingDestroy{obj, obj->Life(), now_ + (delay > 0 ? delay : 0)});
}

void SceneManager::DestroyTrees(const std::vector<GameObject*>& roots, Scene* wholeScene) {
  std::vector<GameObject*> all;
  for (GameObject* r : roots)
    if (!r->destroying_) PreOrder(*r, all);
  if (all.empty() && !wholeScene) return;
  std::vector<Ref<GameObject>> root_refs(roots.begin(), roots.end());
  std::vector<Ref<Component>> comps;
  for (GameObject* g : all) {
    // Set on the whole tree before the first callback, so activity walks started from one skip
    // these objects.
    g->destroying_ = true;
    for (const auto& c : g->components_)
      if (!c->destroying_) comps.emplace_back(c.get());
  }
  for (const auto& r : comps)
    if (Component* c = r.get()) Disable(*c);
  for (const auto& r : comps) {
    Component* c = r.get();
    // A callback may have destroyed this component already; the flag keeps OnDestroy from being
    // called twice.
    if (!c || c->destroying_) continue;
    c->destroying_ = true;
    // A component that was never awoken gets no OnDestroy.
    if (c->awoken_) Guarded([&] { c->OnDestroy(); });
  }
  // Objects may have been added below the doomed ones meanwhile; they go too.
  std::vector<GameObject*> live_roots;
  std::vector<GameObject*> doomed;
  for (const auto& r : root_refs)
    if (GameObject* g = r.get()) {
      live_roots.push_back(g);
      PreOrder(*g, doomed);
    }
  for (GameObject* g : doomed) {
    g->destroying_ = true;
    for (const auto& c : g->components_) {
      c->destroying_ = true;
      c->EndRoutines();
      c->MarkDestroyed();
    }
    g->MarkDestroyed();
  }
  std::vector<std::unique_ptr<GameObject>> owned;
  if (wholeScene) {
    // Everything of the scene goes, including roots created meanwhile.
    for (auto& r : wholeScene->roots_) {
      // Trees handled above are already dead, so this catches only roots added during the
      // callbacks.
      if (r->IsAlive()) {
        std::vector<GameObject*> late;
        PreOrder(*r, late);
        for (GameObject* g : late) {
          for (const auto& c : g->components_) {
            c->EndRoutines();
            c->MarkDestroyed();
          }
          g->MarkDestroyed();
        }
      }
      owned.push_back(std::move(r));
    }
    wholeScene->roots_.clear();
  } else {
    for (GameObject* g : live_roots) {
      // A root of the doomed tree need not be a scene root: one with a parent is owned by the
      // parent's child list.
      auto& list = g->parent_ ? g->parent_->children_ : g->scene_->roots_;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == g) {
          owned.push_back(std::move(*it));
          list.erase(it);
          break;
        }
    }
  }
  owned.clear();  // frees the trees; components unregister themselves
}

void SceneManager::RunDestroys() {
  for (int round = 0; round < 64 && !destroys_.empty(); ++round) {
    destroys_running_.clear();
    // Swapped out so that requests made by callbacks land in destroys_ and do not disturb this
    // loop. They are taken up in the next round, and what is left after 64 rounds waits for the
    // next call.
    std::swap(destroys_, destroys_running_);
    bool any = false;
    for (const PendingDestroy& d : destroys_running_) {
      if (d.life.expired()) continue;
      if (d.due > now_) {
        destroys_.push_back(d);
        continue;
      }
      any = true;
      Object::DestroyImmediate(d.object);
    }
    destroys_running_.clear();
    // Only entries not yet due remain, so further rounds would just shuffle them.
    if (!any) break;
  }
}

// --- Frame calls ---

void SceneManager::RunUpdate() {
  // The size is read again on each turn, so a Start queued by another Start runs in this same
  // call.
  for (std::size_t i = 0; i < start_queue_.size(); ++i) {
    Component* c = start_queue_[i];
    if (!c) continue;
    // The slot and index are released before Start, so destroying the component inside it leaves
    // no index into the queue.
    start_queue_[i] = nullptr;
    c->start_index_ = -1;
    // A component disabled while waiting is dropped unstarted; enabling it again puts it back in
    // the queue.
    if (c->started_ || !c->on_enabled_ || c->destroying_) continue;
    c->started_ = true;
    WeakLife life = c->Life();
    Guarded([&] { c->Start(); });
    if (life.expired()) continue;
    // Joins the list before the Dispatch below, so the first Update follows Start in the same
    // call.
    if (c->on_enabled_) AddUpdater(c);
  }
  start_queue_.clear();

  Dispatch<Pass::Update>();
}

void SceneManager::RunLateUpdate() { Dispatch<Pass::Late>(); }

void SceneManager::RunFixedUpdate() { Dispatch<Pass::Fixed>(); }

template <SceneManager::Pass P>
void SceneManager::Dispatch() {
  std::vector<Component*>& list = P == Pass::Late ? late_updaters_ : P == Pass::Fixed ? fixed_updaters_ : updaters_;
  std::size_t& holes = P == Pass::Late ? late_holes_ : P == Pass::Fixed ? fixed_holes_ : update_holes_;
  // Compacts only when no pass is running. iterating_ is shared by all three passes, so a pass
  // started from a callback leaves the holes alone.
  if (iterating_ == 0) Compact(list, holes, P);
  ++iterating_;
  // Components added meanwhile wait for the next pass; removed ones leave holes.
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c) continue;
    try {
      if constexpr (P == Pass::Late)
        c->LateUpdate();
      else if constexpr (P == Pass::Fixed)
        c->FixedUpdate();
      else
        c->Update();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  --iterating_;
}

void SceneManager::ForEachActiveComponent(const std::function<void(Component&)>& fn) {
  // Collected in full before the first call, because fn may change the scenes, roots or components
  // being walked. One destroyed meanwhile reads null and is skipped; one merely hidden is still
  // called.
  std::vector<Ref<Component>> snapshot;
  for (const auto& s : scenes_) {
    if (!s->loaded_) continue;
    for (const auto& r : s->roots_) {
      std::vector<GameObject*> all;
      PreOrder(*r, all);
      for (GameObject* g : all) {
        if (!g->active_in_hierarchy_ || g->destroying_) continue;
        for (const auto& c : g->components_)
          if (c->awoken_ && !c->destroying_) snapshot.emplace_back(c.get());
      }
    }
  }
  for (const auto& r : snapshot)
    if (Component* c = r.get()) Guarded([&] { fn(*c); });
}

void SceneManager::BroadcastPause(bool paused) {
  // Disabled components are told too, since the walk tests awoken_ and not enabled_.
  ForEachActiveComponent([paused](Component& c) { c.OnApplicationPause(paused); });
}

void SceneManager::BroadcastFocus(bool focused) {
  ForEachActiveComponent([focused](Component& c) { c.OnApplicationFocus(focused); });
}

void SceneManager::BroadcastQuit() {
  ForEachActiveComponent([](Component& c) { c.OnApplicationQuit(); });
}

}  // namespace engine
