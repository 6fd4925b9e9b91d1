#pragma once
// Pools of scene objects instantiated from one object template, each under a
// root object of its own ("pools(key)"), and the registry the scripts use to
// get and recycle them by bundle and asset name.
#include <boost/describe/class.hpp>
#include <map>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "host/core/pool.h"
#include "host/resource/ab_asset.h"

namespace ostrel {

class SceneObjectPool;

// Shows its pool's counts; changes nothing.
class SceneObjectPoolView : public engine::Component, public IObserver {
 public:
  int Cap = 0;
  int Count = 0;
  int ActiveCount = 0;

  void Receive(ISubject* subject, int code) override;
  void OnDestroy() override;
  void Watch(SceneObjectPool* pool);

  BOOST_DESCRIBE_CLASS(SceneObjectPoolView, (), (Cap, Count, ActiveCount), (), ())

 private:
  friend class SceneObjectPool;
  SceneObjectPool* pool_ = nullptr;
};

class SceneObjectPool : public Pool<engine::Ref<engine::GameObject>> {
 public:
  using Obj = engine::Ref<engine::GameObject>;
  SceneObjectPool(engine::Transform* parent, std::string abname, std::string prefab, int cap = 0);
  ~SceneObjectPool() override;

  static std::string GetKey(const std::string& abname, const std::string& prefab) { return abname + "/" + prefab; }
  const std::string& key() const { return key_; }
  const std::string& abname() const { return abname_; }
  const std::string& prefab() const { return prefab_; }
  engine::Transform* poolRoot() const;
  SceneObjectPoolView* view() const { return view_.get(); }

 protected:
  Obj OnCreate() override;
  void OnGet(const Obj& obj) override;
  void OnRecycle(const Obj& obj) override;
  void OnDestroy(const Obj& obj) override;
  void OnClear() override;
  bool CanTakeReturns() const override { return poolRoot() != nullptr; }

 private:
  friend class SceneObjectPoolView;
  std::string abname_;
  std::string prefab_;
  std::string key_;
  engine::Ref<engine::GameObject> pool_root_;
  engine::Ref<SceneObjectPoolView> view_;
};

// The registry of scene-object pools by template. Main thread only.
class PoolManager {
 public:
  static std::string GetKey(const std::string& ab, const std::string& prefab) {
    return SceneObjectPool::GetKey(ab, prefab);
  }
  // Created on first use with no cap; null for a bad name or for a key that
  // another template's pool already spells.
  static SceneObjectPool* GetOrCreatePool(const std::string& abname, const std::string& name);
  static engine::GameObject* GetOrCreate(const std::string& abname, const std::string& name,
                                         engine::Transform* parent = nullptr);
  static engine::GameObject* GetOrCreate(const ABAsset& address);
  static engine::GameObject* GetOrCreate(const std::string& key);
  // An idle object, still inactive, or null.
  static engine::GameObject* Get(const std::string& ab, const std::string& res, engine::Transform* parent = nullptr);
  // Into the pool its name keys; destroyed when no pool has that key.
  static void Recycle(engine::GameObject* obj);
  static void Clear();
  static void Clear(const std::string& key);
  static SceneObjectPool* FindPool(const std::string& key);
  static std::size_t poolCount();

  static engine::Transform* pool_root();
  static void set_pool_root(engine::Transform* root);
};

}  // namespace ostrel
