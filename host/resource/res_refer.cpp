/*
 * Puts a loaded resource on a sibling component and holds it by bundle and asset name. A setter
 * first calls Begin, which skips an unchanged address or swaps the hold and numbers the request;
 * then it loads and calls Assign. Asynchronous results must pass IsCurrent before Assign and
 * Completed, so a replaced request has no effect.
 */
#include "host/resource/res_refer.h"

#include "host/core/log_system.h"
#include "host/resource/ab_ref_manager.h"

namespace ostrel {

void LogSiblingMissing(const char* error) { LogSystem::Error(error); }

ReferBase::ReferBase(const ReferBase& other)
    : engine::Component(other),
      is_inited_(other.is_inited_),
      hold_ab_(other.hold_ab_),
      hold_asset_(other.hold_asset_),
      key_(other.key_) {}

bool ReferBase::Begin(const std::string& ab, const std::string& holdAsset, const std::string& key, Callback cb,
                      bool async, std::uint64_t& request) {
  // An address whose load gave nothing is still the current one, so setting it again does not
  // retry.
  if (is_inited_ && ab == hold_ab_ && holdAsset == hold_asset_ && key == key_) {
    if (cb) complete_cb_.push_back(std::move(cb));
    // Still on its way: the callbacks wait for it.
    if (!loading_) Completed();
    return false;
  }
  if (is_inited_) refer_.Clean();
  hold_ab_ = ab;
  hold_asset_ = holdAsset;
  key_ = key;
  is_inited_ = true;
  refer_.Bind(ab, holdAsset);
  if (cb) complete_cb_.push_back(std::move(cb));
  loading_ = async;
  // If A is request 1 and B replaces it as request 2, A's late result fails IsCurrent. Callbacks
  // still queued for A stay in the list and run once an asynchronous B arrives.
  request = ++request_;
  return true;
}

void ReferBase::Completed() {
  loading_ = false;
  // A callback may set an address again and so add to complete_cb_; looping over a separate list
  // keeps the iteration valid.
  std::vector<Callback> batch;
  batch.swap(complete_cb_);
  for (auto& cb : batch) {
    try {
      cb();
    } catch (...) {
      LogSystem::Error("refer completion callback failed: {0}", DescribeError(std::current_exception()));
    }
  }
}

// A copied component has an address but an unbound handle, so it adds a reference of its own here
// before binding.
void ReferBase::Awake() {
  if (is_inited_ && !refer_.IsBind()) {
    ABRefManager::instance().AddABAssetRef(hold_ab_, hold_asset_);
    refer_.Bind(hold_ab_, hold_asset_);
  }
}

void ReferBase::OnDestroy() {
  complete_cb_.clear();
  // Loads still on their way now fail IsCurrent.
  ++request_;
  if (!is_inited_) return;
  if (refer_.IsBind())
    refer_.Clean();
  else
    ABRefManager::instance().DecAssetRef(hold_ab_, hold_asset_);
  is_inited_ = false;
  loading_ = false;
}

// Assign passes on non-null clips only, so a failed load leaves the source's previous clip in
// place.
void AudioClipRefer::OnSetRes(const std::shared_ptr<engine::AudioClip>& clip) {
  if (auto* s = audioSource()) s->clip = engine::Ref<engine::AudioClip>(clip.get());
}

void AnimationClipRefer::OnSetRes(const std::shared_ptr<engine::AnimationClip>& clip) {
  if (auto* a = animation()) a->clip = engine::Ref<engine::AnimationClip>(clip.get());
}

void TextFontRefer::OnSetRes(const std::shared_ptr<engine::Font>& font) {
  if (auto* t = text()) t->font = engine::Ref<engine::Font>(font.get());
}

void SpriteRefer::SetSprite(const std::string& ab, const std::string& atlas, const std::string& sprite) {
  std::uint64_t request = 0;
  // The atlas serves as the key: the same sprite name from another atlas is a new address,
  // although bundle and sprite are equal.
  if (!Begin(ab, sprite, atlas, {}, false, request)) return;
  abName = ab;
  atlasName = atlas;
  spriteName = sprite;
  Assign(ResourceManager::instance().LoadSprite(ab, atlas, sprite));
}

void SpriteRefer::SetUnAtlasSprite(const std::string& ab, const std::string& sprite) {
  std::uint64_t request = 0;
  if (!Begin(ab, sprite, {}, {}, false, request)) return;
  abName = ab;
  atlasName.clear();
  spriteName = sprite;
  Assign(ResourceManager::instance().LoadAsset<engine::Sprite>(ab, sprite));
}

void SpriteRefer::SetSpriteAsync(const std::string& ab, const std::string& atlas, const std::string& sprite, Callback cb) {
  std::uint64_t request = 0;
  if (!Begin(ab, sprite, atlas, std::move(cb), true, request)) return;
  abName = ab;
  atlasName = atlas;
  spriteName = sprite;
  // The load may outlast the component; the Ref then gives null and the result is dropped.
  engine::Ref<SpriteRefer> self(this);
  ResourceManager::instance().LoadAtlasSpriteAsync(ab, atlas, sprite, [self, request](std::shared_ptr<engine::Sprite> s) {
    SpriteRefer* me = self.get();
    if (!me || !me->IsCurrent(request)) return;
    me->Assign(std::move(s));
    me->Completed();
  });
}

void SpriteRefer::SetUnAtlasSpriteAsync(const std::string& ab, const std::string& sprite, Callback cb) {
  std::uint64_t request = 0;
  if (!Begin(ab, sprite, {}, std::move(cb), true, request)) return;
  abName = ab;
  atlasName.clear();
  spriteName = sprite;
  engine::Ref<SpriteRefer> self(this);
  ResourceManager::instance().LoadSpriteAsync(ab, sprite, [self, request](std::shared_ptr<engine::Sprite> s) {
    SpriteRefer* me = self.get();
    if (!me || !me->IsCurrent(request)) return;
    // Assigned first, so the callbacks already see the new sprite.
    me->Assign(std::move(s));
    me->Completed();
  });
}

// Not reached for a null sprite: the image then keeps its earlier picture while sprite() returns
// null.
void ImageRefer::OnSetSprite(const std::shared_ptr<engine::Sprite>& sprite) {
  if (auto* i = image()) i->SetSprite(engine::Ref<engine::Sprite>(sprite.get()));
}

void SpriteRendererRefer::OnSetSprite(const std::shared_ptr<engine::Sprite>& sprite) {
  if (auto* r = spriteRenderer()) r->SetSprite(engine::Ref<engine::Sprite>(sprite.get()));
}

}  // namespace ostrel
