#include "host/resource/scene_object_pool.h"

#include <glm/glm.hpp>

#include "engine/core/transform.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/resource/asset_name.h"
#include "host/resource/resource_manager.h"
#include "lua/lua.h"

namespace ostrel {

// ---- view ----

void SceneObjectPoolView::Watch(SceneObjectPool* pool) {
  pool_ = pool;
  if (pool) {
    pool->AddObserver(this);
    Receive(pool, 0);
  }
}

void SceneObjectPoolView::Receive(ISubject* subject, int) {
  auto* p = dynamic_cast<SceneObjectPool*>(subject);
  if (!p) return;
  Cap = p->cap();
  Count = p->count();
  ActiveCount = p->activeCount();
}

void SceneObjectPoolView::OnDestroy() {
  if (pool_) pool_->RemoveObserver(this);
  pool_ = nullptr;
}

// ---- pool ----

SceneObjectPool::SceneObjectPool(engine::Transform* parent, std::string abname, std::string prefab, int cap)
    : Pool(cap), abname_(std::move(abname)), prefab_(std::move(prefab)), key_(GetKey(abname_, prefab_)) {
  auto* root = engine::GameObject::Create("pools(" + key_ + ")", parent);
  ResourceManager::Identify(root);
  pool_root_ = root;
  auto* view = root->AddComponent<SceneObjectPoolView>();
  view_ = view;
  if (view) view->Watch(this);
}

SceneObjectPool::~SceneObjectPool() {
  if (auto* v = view_.get()) {
    RemoveObserver(v);
    v->pool_ = nullptr;
  }
}

engine::Transform* SceneObjectPool::poolRoot() const {
  auto* r = pool_root_.get();
  return r ? r->transform() : nullptr;
}

SceneObjectPool::Obj SceneObjectPool::OnCreate() {
  engine::GameObject* go = ResourceManager::instance().Instantiate(abname_, prefab_, poolRoot());
  if (!go) return nullptr;
  go->SetName(key_);
  Notify(0);
  return go;
}

void SceneObjectPool::OnGet(const Obj& obj) {
  if (auto* go = obj.get()) go->SetActive(true);
}

void SceneObjectPool::OnRecycle(const Obj& obj) {
  if (auto* go = obj.get()) {
    go->SetActive(false);
    go->transform()->SetParent(poolRoot(), false);
  }
  Notify(0);
}

void SceneObjectPool::OnDestroy(const Obj& obj) {
  if (auto* go = obj.get()) engine::Object::Destroy(go);
  Notify(0);
}

void SceneObjectPool::OnClear() {
  Notify(0);
  if (auto* v = view_.get()) {
    RemoveObserver(v);
    v->pool_ = nullptr;
  }
  view_.reset();
  if (auto* r = pool_root_.get()) engine::Object::Destroy(r);
  pool_root_.reset();
}

// ---- manager ----

namespace {
struct PoolRegistry {
  std::map<std::string, std::unique_ptr<SceneObjectPool>> pool_dict_;
  engine::Ref<engine::Transform> root_;
};
PoolRegistry& Registry() { return InstanceSlot<PoolRegistry>::Get(); }

void PlaceUnder(engine::GameObject* go, engine::Transform* parent) {
  if (!go || !parent) return;
  go->transform()->SetParent(parent, false);
  ResourceManager::Identify(go);
}
}  // namespace

engine::Transform* PoolManager::pool_root() { return Registry().root_.get(); }
void PoolManager::set_pool_root(engine::Transform* root) { Registry().root_ = root; }
std::size_t PoolManager::poolCount() { return Registry().pool_dict_.size(); }

SceneObjectPool* PoolManager::FindPool(const std::string& key) {
  auto& d = Registry().pool_dict_;
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.get();
}

SceneObjectPool* PoolManager::GetOrCreatePool(const std::string& abname, const std::string& name) {
  if (!IsSafeBundleName(abname) || !IsSafeAssetName(name)) {
    LogSystem::Error("pool manager refused the template {0}/{1}: not a bundle and asset name", abname, name);
    return nullptr;
  }
  auto& reg = Registry();
  std::string key = GetKey(abname, name);
  auto it = reg.pool_dict_.find(key);
  if (it != reg.pool_dict_.end()) {
    SceneObjectPool* p = it->second.get();
    if (p->abname() != abname || p->prefab() != name) {
      LogSystem::Error("pool manager refused {0}/{1}: its key {2} is the pool of {3}/{4}", abname, name, key,
                       p->abname(), p->prefab());
      return nullptr;
    }
    return p;
  }
  if (!reg.root_.get()) {
    auto* root = engine::GameObject::Create("PoolRoot");
    ResourceManager::Identify(root);
    reg.root_ = root->transform();
  }
  auto pool = std::make_unique<SceneObjectPool>(reg.root_.get(), abname, name, 0);
  SceneObjectPool* raw = pool.get();
  reg.pool_dict_.emplace(std::move(key), std::move(pool));
  return raw;
}

engine::GameObject* PoolManager::GetOrCreate(const std::string& abname, const std::string& name,
                                             engine::Transform* parent) {
  SceneObjectPool* pool = GetOrCreatePool(abname, name);
  if (!pool) return nullptr;
  engine::GameObject* go = pool->GetOrCreate().get();
  PlaceUnder(go, parent);
  return go;
}

engine::GameObject* PoolManager::GetOrCreate(const ABAsset& address) { return GetOrCreate(address.ab, address.prefab); }

engine::GameObject* PoolManager::GetOrCreate(const std::string& key) {
  SceneObjectPool* pool = FindPool(key);
  if (!pool) {
    LogSystem::Error("pool manager not find pool by key " + key);
    return nullptr;
  }
  return pool->GetOrCreate().get();
}

engine::GameObject* PoolManager::Get(const std::string& ab, const std::string& res, engine::Transform* parent) {
  SceneObjectPool* pool = GetOrCreatePool(ab, res);
  if (!pool) return nullptr;
  engine::GameObject* go = pool->Get().get();
  PlaceUnder(go, parent);
  return go;
}

void PoolManager::Recycle(engine::GameObject* obj) {
  if (!obj) return;
  if (SceneObjectPool* pool = FindPool(obj->name())) pool->Recycle(obj);
  else engine::Object::Destroy(obj);
}

void PoolManager::Clear() {
  auto& d = Registry().pool_dict_;
  for (auto& [k, p] : d) p->Clear();
  d.clear();
}

void PoolManager::Clear(const std::string& key) {
  auto& d = Registry().pool_dict_;
  auto it = d.find(key);
  if (it == d.end()) return;
  it->second->Clear();
  d.erase(it);
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(pool_manager) {
  using ostrel::PoolManager;
  using engine::GameObject;
  using engine::Transform;
  ostrel::lua::Class<PoolManager>("ostrel", "PoolManager")
      .Static("GetKey", [](std::string ab, std::string prefab) { return PoolManager::GetKey(ab, prefab); })
      .Static("Clear", [] { PoolManager::Clear(); })
      .Static("Clear", [](std::string key) { PoolManager::Clear(key); })
      .Static("GetOrCreatePool",
              [](std::string ab, std::string name) { return PoolManager::GetOrCreatePool(ab, name) != nullptr; })
      .Static("GetOrCreate", [](std::string key) { return PoolManager::GetOrCreate(key); })
      .Static("GetOrCreate", [](const ostrel::ABAsset& a) { return PoolManager::GetOrCreate(a); })
      .Static("GetOrCreate", [](std::string ab, std::string name) { return PoolManager::GetOrCreate(ab, name); })
      .Static("GetOrCreate", [](std::string ab, std::string name, Transform* parent) {
        return PoolManager::GetOrCreate(ab, name, parent);
      })
      .Static("Get", [](std::string ab, std::string res) { return PoolManager::Get(ab, res); })
      .Static("Get", [](std::string ab, std::string res, Transform* parent) { return PoolManager::Get(ab, res, parent); })
      .Static("Recycle", [](GameObject* obj) { PoolManager::Recycle(obj); })
      .StaticProperty("pool_root", [] { return PoolManager::pool_root(); },
                      [](Transform* t) { PoolManager::set_pool_root(t); });
}
