#pragma once
// Plays a window's open and close clips on the Animation beside it. The open
// clip gets an event "AnimEvent" with the text "OpenComplete" at its end, the
// close clip one with "Hide"; the player answers those clip events (and
// "CloseComplete") with its own events. Without a clip the matching event is
// raised at once.
#include <boost/describe/class.hpp>
#include <string_view>

#include "engine/anim/animation.h"
#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace ostrel {

class UIAnimPlayer : public engine::Component {
 public:
  static constexpr const char* kOpenComplete = "OpenComplete";
  static constexpr const char* kHide = "Hide";
  static constexpr const char* kCloseComplete = "CloseComplete";
  static constexpr const char* kOpenState = "ui_open";
  static constexpr const char* kCloseState = "ui_close";

  UIAnimPlayer() = default;
  // A copy listens to nobody.
  UIAnimPlayer(const UIAnimPlayer& other)
      : Component(other), openAnim(other.openAnim), closeAnim(other.closeAnim), useUnscaledTime(other.useUnscaledTime) {}

  engine::Ref<engine::AnimationClip> openAnim;
  engine::Ref<engine::AnimationClip> closeAnim;
  bool useUnscaledTime = false;

  engine::Event<> onOpenComplete;
  engine::Event<> onHide;
  engine::Event<> onCloseComplete;

  void PlayOpenAnim();
  void PlayOpenAnimImmediately();
  void PlayCloseAnim();
  // The clip event "AnimEvent".
  void AnimEvent(std::string_view text);

  void Awake() override;
  void LateUpdate() override;

  BOOST_DESCRIBE_CLASS(UIAnimPlayer, (), (openAnim, closeAnim, useUnscaledTime), (), ())

 private:
  void SetUp();
  engine::Animation* animation();

  bool set_up_ = false;
  engine::Ref<engine::Animation> animation_;
  // Which clip plays, for the end check on unscaled time: 0 none, 1 open, 2 close.
  int playing_ = 0;
};

}  // namespace ostrel
