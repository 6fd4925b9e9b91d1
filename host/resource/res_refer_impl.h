/*
 * Loads an asset through the resource manager and passes it to Assign, at once in Set or from the
 * load callback in SetAsync. Neither starts when Begin returns false.
 */
#pragma once
// ResRefer<T> member templates (included by res_refer.h).
#include "engine/core/ref.h"
#include "host/resource/resource_manager.h"

namespace ostrel {

template <class T>
void ResRefer<T>::Set(const std::string& ab, const std::string& res) {
  std::uint64_t request = 0;
  if (!Begin(ab, res, {}, {}, false, request)) return;
  abName = ab;
  resName = res;
  Assign(ResourceManager::instance().LoadAsset<T>(ab, res));
}

template <class T>
void ResRefer<T>::SetAsync(const std::string& ab, const std::string& res, Callback cb) {
  std::uint64_t request = 0;
  if (!Begin(ab, res, {}, std::move(cb), true, request)) return;
  abName = ab;
  resName = res;
  engine::Ref<ResRefer<T>> self(this);
  ResourceManager::instance().LoadAssetAsync<T>(ab, res, [self, request](std::shared_ptr<T> loaded) {
    ResRefer<T>* me = self.get();
    // A result that is no longer current, or whose component is gone, is dropped before it reaches
    // Assign.
    if (!me || !me->IsCurrent(request)) return;
    me->Assign(std::move(loaded));
    me->Completed();
  });
}

}  // namespace ostrel
