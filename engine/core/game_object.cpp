/*
 * Builds trees of game objects, moves them into scenes, searches them and takes them apart. An
 * object starts detached; attaching hands its ownership to a parent's children_ or a scene's
 * roots_, then AssignScene marks the whole tree, and last the scene manager's RefreshActivity runs
 * the creation calls. That order matters, because those calls may search the scene or destroy what
 * was just added. For the same reason a Ref is taken before such a call and read after it, instead
 * of trusting the raw pointer.
 */
#include "engine/core/game_object.h"

#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/base/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

// Empty parts are dropped, so "/a//b" gives "a" and "b", and "" or "/" gives nothing. The parts
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Links the Transform by hand as the first component; transform_ is only a raw view of what
// components_ owns.
GameObject::GameObject(std::string name) : Object(std::move(name)) {
  auto t = NewComponent<Transform>();
  t->game_object_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

// Children go first, so a child being torn down still has a parent with its components.
GameObject::~GameObject() {
  children_.clear();
  components_.clear();
}

std::unique_ptr<GameObject> GameObject::CreateDetached(std::string name) {
  return std::unique_ptr<GameObject>(new GameObject(std::move(name)));
}

GameObject* GameObject::Create(std::string name, Transform* parent) {
  ENGINE_ASSERT_MAIN_THREAD();
  // Only a root needs the manager; under a parent the scene comes from that parent, which may
  // itself be detached.
  if (!parent && !SceneManager::current())
    throw InvalidOperationError("GameObject::Create needs a scene manager (create an Application first)");
  return Attach(CreateDetached(std::move(name)), parent, false);
}

// The tree is taken by value, so when a check throws, it is freed with the parameter.
GameObject* GameObject::Attach(std::unique_ptr<GameObject> tree, Transform* parent, bool worldPositionStays) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!tree) return nullptr;
  if (tree->parent_ || tree->scene_) throw InvalidOperationError("Attach needs a detached root");
  GameObject* g = tree.get();
  if (!parent) {
    SceneManager* manager = SceneManager::current();
    if (!manager) throw InvalidOperationError("GameObject::Attach needs a scene manager (create an Application first)");
    return AttachToScene(std::move(tree), manager->GetActiveScene());
  }
  GameObject* p = parent->gameObject();
  if (!p || p->destroying_ || !p->IsAlive()) throw InvalidOperationError("Attach under a destroyed parent");
  // A detached root has no parent, so its local values are also its world values. They are read
  // before the link and applied again after it when the world placement is to stay.
  glm::vec3 position = g->transform_->localPosition();
  glm::quat rotation = g->transform_->localRotation();
  glm::vec3 scale = g->transform_->localScale();
  g->parent_ = p;
  p->children_.push_back(std::move(tree));
  if (worldPositionStays) {
    g->transform_->SetPosition(position);
    g->transform_->SetRotation(rotation);
    // Dividing by the parent's scale keeps the size: scale 3 under a parent of 2 becomes 1.5. An
    // axis where the parent's scale is 0 keeps its value, which avoids dividing by zero.
    glm::vec3 ps = parent->lossyScale();
    g->transform_->SetLocalScale(glm::vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                                           ps.z != 0 ? scale.z / ps.z : scale.z));
  }
  AssignScene(g, p->scene_);
  Ref<GameObject> ref(g);
  // A parent without a scene is part of a template, so only the activity flags are brought up to
  // date and no creation calls run.
  if (p->scene_)
    p->scene_->manager()->RefreshActivity(*g, true);
  else
    SceneManager::RefreshDetached(*g);
  return ref.get();
}

GameObject* GameObject::AttachToScene(std::unique_ptr<GameObject> tree, Scene* scene) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!tree) return nullptr;
  if (tree->parent_ || tree->scene_) throw InvalidOperationError("Attach needs a detached root");
  if (!scene || !scene->isLoaded()) throw InvalidOperationError("AttachToScene needs a loaded scene");
  GameObject* g = tree.get();
  scene->roots_.push_back(std::move(tree));
  AssignScene(g, scene);
  Ref<GameObject> ref(g);
  scene->manager()->RefreshActivity(*g, true);
  return ref.get();
}

std::vector<GameObject*> GameObject::AttachToScene(std::vector<std::unique_ptr<GameObject>> trees, Scene* scene) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!scene || !scene->isLoaded()) throw InvalidOperationError("AttachToScene needs a loaded scene");
  // All trees are checked before the first one moves, so a bad one leaves the scene as it was.
  for (const auto& tree : trees)
    if (tree && (tree->parent_ || tree->scene_)) throw InvalidOperationError("Attach needs a detached root");
  std::vector<GameObject*> roots;
  roots.reserve(trees.size());
  // One Ref per input slot, null slots included, so that refs[i] and roots[i] stay in step.
  std::vector<Ref<GameObject>> refs;
  refs.reserve(trees.size());
  for (auto& tree : trees) {
    GameObject* g = tree.get();
    roots.push_back(g);
    refs.emplace_back(g);
    if (!g) continue;
    scene->roots_.push_back(std::move(tree));
    AssignScene(g, scene);
  }
  // The manager gets the list without nulls, while roots keeps them: for {A, null, B} live is {A,
  // B}, and if A dies in a creation call the result is {null, null, B}.
  std::vector<GameObject*> live;
  live.reserve(roots.size());
  for (GameObject* g : roots)
    if (g) live.push_back(g);
  scene->manager()->RefreshActivity(live, true);
  for (std::size_t i = 0; i < roots.size(); ++i) roots[i] = refs[i].get();
  return roots;
}

// Uses its own stack instead of recursion, so a deep tree does not use up the call stack. The
// visiting order is of no matter, as each node just gets the same pointer; a null scene leaves the
// tree detached.
void GameObject::AssignScene(GameObject* root, Scene* scene) {
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* x = stack.back();
    stack.pop_back();
    x->scene_ = scene;
    for (const auto& c : x->children_) stack.push_back(c.get());
  }
}

// Changes this object only, not its children. Setting the same layer again leaves the change
// counter alone.
void GameObject::SetLayer(int layer) {
  if (layer < 0 || layer >= LayerMask::kLayerCount)
    throw ArgumentError("layer " + std::to_string(layer) + " of '" + name() + "' is out of range (0-31)");
  if (layer_ == layer) return;
  layer_ = layer;
  ++Transform::change_count_;  // the physics world looks again
}

const std::string& GameObject::tag() const {
  // A static string, because the method returns a reference and needs something lasting to refer
  // to.
  static const std::string untagged(Tags::kUntagged);
  return tag_.empty() ? untagged : tag_;
}

void GameObject::SetTag(std::string_view tag) {
  if (!Tags::IsDefined(tag)) throw ArgumentError("Tag: " + std::string(tag) + " is not defined.");
  // The default tag is stored as an empty string, the form tag() translates back.
  if (tag == Tags::kUntagged)
    tag_.clear();
  else
    tag_ = std::string(tag);
}

namespace {
// The extra scene comes last, so both searches prefer a match in an ordinary scene.
std::vector<Scene*> LoadedScenes(SceneManager& manager, Scene* dontDestroy) {
  std::vector<Scene*> scenes;
  for (int i = 0; i < manager.sceneCount(); ++i) scenes.push_back(manager.GetSceneAt(i));
  if (dontDestroy) scenes.push_back(dontDestroy);
  return scenes;
}
}  // namespace

GameObject* GameObject::FindWithTag(std::string_view tag) {
  SceneManager* manager = SceneManager::current();
  if (!manager) return nullptr;
  for (Scene* s : LoadedScenes(*manager, manager->dont_destroy_)) {
    std::vector<GameObject*> stack;
    // Pushed in reverse so that the first root is popped first. With roots A and B and a child A1
    // of A, the visits go A, A1, B.
    for (auto it = s->roots_.rbegin(); it != s->roots_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      // Skipping before the children are pushed leaves out the whole subtree.
      if (!g->activeInHierarchy() || g->destroying_) continue;
      if (g->CompareTag(tag)) return g;
      for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
    }
  }
  return nullptr;
}

GameObject* GameObject::Find(std::string_view name) {
  SceneManager* manager = SceneManager::current();
  if (!manager) return nullptr;
  std::vector<Scene*> scenes = LoadedScenes(*manager, manager->dont_destroy_);
  // Any slash selects the path search, so "/Door" has the single part "Door" and matches roots
  // only, while "Door" matches at any depth.
  if (name.find('/') != std::string_view::npos) {
    std::vector<std::string_view> parts = SplitPath(name);
    if (parts.empty()) return nullptr;
    for (Scene* s : scenes) {
      for (const auto& r : s->roots_) {
        if (r->name() != parts[0]) continue;
        GameObject* cur = r.get();
        for (std::size_t k = 1; cur && k < parts.size(); ++k) {
          GameObject* next = nullptr;
          // Each level follows the first child of that name; every root matching the first part
          // gets a try.
          for (const auto& c : cur->children_)
            if (c->name() == parts[k]) {
              next = c.get();
              break;
            }
          cur = next;
        }
        // Activity is tested at the end of the path only, since activeInHierarchy takes the
        // ancestors into account.
        if (cur && cur->activeInHierarchy() && !cur->destroying_) return cur;
      }
    }
    return nullptr;
  }
  for (Scene* s : scenes) {
    std::vector<GameObject*> stack;
    for (auto it = s->roots_.rbegin(); it != s->roots_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      if (!g->activeInHierarchy() || g->destroying_) continue;
      if (g->name() == name) return g;
      for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
    }
  }
  return nullptr;
}

void GameObject::SetActive(bool value) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (active_self_ == value) return;
  active_self_ = value;
  // An object being destroyed records the flag but gets no more activity calls from here.
  if (destroying_) return;
  if (scene_)
    scene_->manager()->RefreshActivity(*this, false);
  else
    SceneManager::RefreshDetached(*this);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
  if (!component) return nullptr;
  // The type is known only at run time here; the template overload makes the same choice at
  // compile time.
  if (dynamic_cast<Transform*>(component.get())) return ReplaceTransform(std::move(component));
  return AddComponentImpl(std::move(component));
}

Component* GameObject::AddComponentImpl(std::unique_ptr<Component> component) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (destroying_) throw InvalidOperationError("AddComponent on a destroyed game object '" + name() + "'");
  if (component->game_object_) throw InvalidOperationError("the component already belongs to a game object");
  Component* c = component.get();
  c->game_object_ = this;
  components_.push_back(std::move(component));
  // On a detached or inactive object the component is just stored, and no creation call runs now.
  if (!scene_ || !active_in_hierarchy_) return c;
  Ref<Component> added(c);
  scene_->manager()->AwakeAndEnable(*c);
  return added.get();
}

Transform* GameObject::ReplaceTransform(std::unique_ptr<Component> component) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto* t = static_cast<Transform*>(component.get());
  // The types must be exactly equal, so a derived type does replace a plain Transform. When they
  // are equal, the new component is freed on return and the caller gets the existing one.
  if (typeid(*t) == typeid(*transform_)) {
    Log::Warning("'" + name() + "' already has a transform of that type");
    return transform_;
  }
  t->local_position_ = transform_->local_position_;
  t->local_rotation_ = transform_->local_rotation_;
  t->local_scale_ = transform_->local_scale_;
  t->game_object_ = this;
  Transform* old = transform_;
  // The new transform takes the old one's slot, which keeps the component order. The old one must
  // end its routines and be marked destroyed before the assignment deletes it.
  for (auto& c : components_) {
    if (c.get() == old) {
      old->EndRoutines();
      old->MarkDestroyed();
      c = std::move(component);  // deletes the old one
      break;
    }
  }
  transform_ = t;
  if (!scene_ || !active_in_hierarchy_) return t;
  Ref<Transform> added(t);
  scene_->manager()->AwakeAndEnable(*t);
  return added.get();
}

// Unlike GetComponent, this does not skip components being destroyed.
Component* GameObject::GetComponentAt(int index) const {
  if (index < 0 || index >= componentCount()) return nullptr;
  return components_[static_cast<std::size_t>(index)].get();
}

GameObject* GameObject::GetChildObject(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

void GameObject::DestroyNow() {
  if (destroying_) return;
  // A detached root is held by a unique_ptr outside any tree, so deleting it here would free it
  // twice.
  if (!parent_ && !scene_) {
    Log::Error("Destroying a detached root object '" + name() + "' is not permitted; its owner releases it.");
    return;
  }
  if (!scene_) {
    // A part of a template: no calls, just unlink.
    destroying_ = true;
    MarkDestroyed();
    // parent_ is set here, as the check above returned for an object with neither parent nor
    // scene. The erase deletes this object, so the method must return without touching a member
    // again.
    auto& siblings = parent_->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
      if (it->get() == this) {
        siblings.erase(it);
        return;
      }
    return;
  }
  scene_->manager()->DestroyTrees({this}, nullptr);
}

}  // namespace engine
