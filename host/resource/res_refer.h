#pragma once
// Components that load one resource into a sibling component and hold it for
// as long as they are set: ResRefer<T> (audio clips, animation clips, fonts)
// and SpriteRefer (images, sprite renderers). Changing the address gives the
// previous hold back; destruction gives the current one back. A copy made
// with its scene object takes a hold of its own.
//
// An asynchronous result that a newer request replaced is not shown (its
// hold was given back when the newer request started), and callbacks given
// while the same address is still loading wait for it to arrive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/anim/animation.h"
#include "engine/assets/asset_types.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "host/resource/asset_refer.h"

namespace ostrel {

// What ResRefer and SpriteRefer share: the hold, the address, the pending
// callbacks and which request is current.
class ReferBase : public engine::Component {
 public:
  using Callback = std::function<void()>;

  ReferBase() = default;
  // Copies the address; the copy's handle starts unbound and it has no callbacks.
  ReferBase(const ReferBase& other);

  bool isInited() const { return is_inited_; }
  bool isLoading() const { return loading_; }
  const std::string& holdAB() const { return hold_ab_; }
  const std::string& holdAsset() const { return hold_asset_; }

  void Awake() override;
  void OnDestroy() override;

 protected:
  // Steps 1-3 of setting: false when the address is the current one (the
  // callback is then called now, or kept until the load in flight arrives).
  // Otherwise gives the old hold back, remembers and binds the new address,
  // and answers the number of the new request.
  bool Begin(const std::string& ab, const std::string& holdAsset, const std::string& key, Callback cb, bool async,
             std::uint64_t& request);
  // A result for request `request`: false when it is stale or the component
  // is gone. The caller assigns, then calls Completed().
  bool IsCurrent(std::uint64_t request) const { return request == request_ && is_inited_; }
  void Completed();

 private:
  bool is_inited_ = false;
  bool loading_ = false;
  std::string hold_ab_;
  std::string hold_asset_;
  std::string key_;  // the address beyond the hold (the atlas name)
  std::uint64_t request_ = 0;
  std::vector<Callback> complete_cb_;
  AssetRefer refer_;
};

void LogSiblingMissing(const char* error);

// Looks a sibling component up once; logs `error` once when it is missing.
template <class C>
class Sibling {
 public:
  C* Get(const engine::Component& self, const char* error) {
    if (!looked_) {
      looked_ = true;
      comp_ = engine::Ref<C>(self.gameObject() ? self.gameObject()->template GetComponent<C>() : nullptr);
      if (!comp_) LogSiblingMissing(error);
    }
    return comp_.get();
  }
  void Reset() {
    looked_ = false;
    comp_.reset();
  }

 private:
  bool looked_ = false;
  engine::Ref<C> comp_;
};
template <class T>
class ResRefer : public ReferBase {
 public:
  std::string abName;
  std::string resName;

  ResRefer() = default;
  ResRefer(const ResRefer& other) : ReferBase(other), abName(other.abName), resName(other.resName), res_(other.res_) {}

  void Set(const std::string& ab, const std::string& res);
  void SetAsync(const std::string& ab, const std::string& res, Callback cb = {});
  const std::shared_ptr<T>& resource() const { return res_; }

 protected:
  virtual void OnSetRes(const std::shared_ptr<T>& /*res*/) {}

 private:
  void Assign(std::shared_ptr<T> res) {
    res_ = std::move(res);
    if (res_) OnSetRes(res_);
  }
  std::shared_ptr<T> res_;
};

class AudioClipRefer : public ResRefer<engine::AudioClip> {
 public:
  engine::AudioSource* audioSource() { return source_.Get(*this, "audio clip refer init failed, not find component AudioSource."); }
  AudioClipRefer() = default;
  AudioClipRefer(const AudioClipRefer& o) : ResRefer(o) {}
  BOOST_DESCRIBE_CLASS(AudioClipRefer, (), (), (), ())

 protected:
  void OnSetRes(const std::shared_ptr<engine::AudioClip>& clip) override;

 private:
  Sibling<engine::AudioSource> source_;
};

class AnimationClipRefer : public ResRefer<engine::AnimationClip> {
 public:
  engine::Animation* animation() { return anim_.Get(*this, "asset refer init failed, not find component animation."); }
  AnimationClipRefer() = default;
  AnimationClipRefer(const AnimationClipRefer& o) : ResRefer(o) {}
  BOOST_DESCRIBE_CLASS(AnimationClipRefer, (), (), (), ())

 protected:
  void OnSetRes(const std::shared_ptr<engine::AnimationClip>& clip) override;

 private:
  Sibling<engine::Animation> anim_;
};

class TextFontRefer : public ResRefer<engine::Font> {
 public:
  engine::Text* text() { return text_.Get(*this, "text font refer init failed, not find component Text."); }
  TextFontRefer() = default;
  TextFontRefer(const TextFontRefer& o) : ResRefer(o) {}
  BOOST_DESCRIBE_CLASS(TextFontRefer, (), (), (), ())

 protected:
  void OnSetRes(const std::shared_ptr<engine::Font>& font) override;

 private:
  Sibling<engine::Text> text_;
};

class SpriteRefer : public ReferBase {
 public:
  std::string abName;
  std::string atlasName;
  std::string spriteName;

  SpriteRefer() = default;
  SpriteRefer(const SpriteRefer& other)
      : ReferBase(other), abName(other.abName), atlasName(other.atlasName), spriteName(other.spriteName),
        sprite_(other.sprite_) {}

  // A sprite of the atlas `atlas` in bundle `ab`; held as (ab, sprite).
  void SetSprite(const std::string& ab, const std::string& atlas, const std::string& sprite);
  void SetSpriteAsync(const std::string& ab, const std::string& atlas, const std::string& sprite, Callback cb = {});
  // A sprite stored as an asset of its own.
  void SetUnAtlasSprite(const std::string& ab, const std::string& sprite);
  void SetUnAtlasSpriteAsync(const std::string& ab, const std::string& sprite, Callback cb = {});
  const std::shared_ptr<engine::Sprite>& sprite() const { return sprite_; }

 protected:
  virtual void OnSetSprite(const std::shared_ptr<engine::Sprite>& /*sprite*/) {}

 private:
  void Assign(std::shared_ptr<engine::Sprite> s) {
    sprite_ = std::move(s);
    if (sprite_) OnSetSprite(sprite_);
  }
  std::shared_ptr<engine::Sprite> sprite_;
};

class ImageRefer : public SpriteRefer {
 public:
  engine::Image* image() { return image_.Get(*this, "image sprite refer init failed, not find image component"); }
  ImageRefer() = default;
  ImageRefer(const ImageRefer& o) : SpriteRefer(o) {}
  BOOST_DESCRIBE_CLASS(ImageRefer, (), (), (), ())

 protected:
  void OnSetSprite(const std::shared_ptr<engine::Sprite>& sprite) override;

 private:
  Sibling<engine::Image> image_;
};

class SpriteRendererRefer : public SpriteRefer {
 public:
  engine::SpriteRenderer* spriteRenderer() { return renderer_.Get(*this, "not find SpriteRenderer component"); }
  SpriteRendererRefer() = default;
  SpriteRendererRefer(const SpriteRendererRefer& o) : SpriteRefer(o) {}
  BOOST_DESCRIBE_CLASS(SpriteRendererRefer, (), (), (), ())

 protected:
  void OnSetSprite(const std::shared_ptr<engine::Sprite>& sprite) override;

 private:
  Sibling<engine::SpriteRenderer> renderer_;
};

}  // namespace ostrel

#include "host/resource/res_refer_impl.h"
