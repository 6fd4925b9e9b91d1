/*
 * Connects an open and a close clip to one Animation and turns the events at their ends into
 * events that windows listen to. SetUp does the wiring once, from Awake or from the first play
 * call, whichever comes first, so the clips have to be assigned before that. The play methods
 * record in playing_ which clip runs, and AnimEvent clears it when a known end event arrives. On
 * unscaled time LateUpdate watches for the end as well.
 */
#include "host/ui/ui_anim_player.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/messages.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
// Adds the event at the clip's end unless it carries one of that name and text.
void EnsureEndEvent(engine::AnimationClip* clip, const char* text) {
  if (!clip) return;
  const auto& events = clip->events();
  // Clips can be shared between players, since a copied player refers to the same ones. Without
  // this check each player would add another end event.
  bool has = std::any_of(events.begin(), events.end(),
                         [text](const engine::AnimationEvent& e) { return e.functionName == "AnimEvent" && e.parameter == text; });
  if (has) return;
  engine::AnimationEvent e;
  e.time = clip->length();
  e.functionName = "AnimEvent";
  e.parameter = text;
  clip->AddEvent(std::move(e));
  // Holds the last pose after the end. A clip that already carried the event keeps its own wrap
  // mode.
  clip->SetWrapMode(engine::WrapMode::ClampForever);
}
}  // namespace

void UIAnimPlayer::Awake() { SetUp(); }

engine::Animation* UIAnimPlayer::animation() {
  SetUp();
  return animation_.get();
}

void UIAnimPlayer::SetUp() {
  if (set_up_) return;
  // Set before the work, so SetUp runs once even if no Animation is found. Clips assigned later
  // are not picked up.
  set_up_ = true;
  engine::MessageMethods::Register<UIAnimPlayer>("AnimEvent", &UIAnimPlayer::AnimEvent);
  EnsureEndEvent(openAnim.get(), kOpenComplete);
  EnsureEndEvent(closeAnim.get(), kHide);
  engine::Animation* anim = gameObject()->GetComponent<engine::Animation>();
  // An Animation is added only if there is a clip for it. Otherwise animation_ stays null and the
  // play methods take their path without a clip.
  if (!anim && (openAnim || closeAnim)) anim = gameObject()->AddComponent<engine::Animation>();
  if (!anim) return;
  anim->playAutomatically = false;
  if (useUnscaledTime) anim->updateMode = engine::AnimatorUpdateMode::UnscaledTime;
  if (auto* c = openAnim.get()) anim->AddClip(c, kOpenState);
  if (auto* c = closeAnim.get()) anim->AddClip(c, kCloseState);
  animation_ = anim;
}

void UIAnimPlayer::AnimEvent(std::string_view text) {
  if (text == kOpenComplete) {
    // Cleared before the event, so a listener can start another clip at once without its playing_
    // value being overwritten.
    playing_ = 0;
    onOpenComplete.Invoke();
  } else if (text == kCloseComplete) {
    playing_ = 0;
    onCloseComplete.Invoke();
  } else if (text == kHide) {
    playing_ = 0;
    onHide.Invoke();
  }
}

void UIAnimPlayer::PlayOpenAnim() {
  engine::Animation* anim = animation();
  if (!openAnim || !anim) {
    // Raised inside the call, so listeners must be added before PlayOpenAnim.
    onOpenComplete.Invoke();
    return;
  }
  playing_ = 1;
  anim->Play(kOpenState);
}

void UIAnimPlayer::PlayOpenAnimImmediately() {
  engine::Animation* anim = animation();
  if (!openAnim || !anim) return;
  playing_ = 0;  // a jump fires nothing: the caller completes the open itself
  anim->Play(kOpenState);
  anim->JumpToEnd();
}

void UIAnimPlayer::PlayCloseAnim() {
  engine::Animation* anim = animation();
  if (!closeAnim || !anim) {
    onHide.Invoke();
    // The object is checked again here because a listener of onHide may have destroyed it.
    if (gameObject()) gameObject()->SetActive(false);
    return;
  }
  playing_ = 2;
  anim->Play(kCloseState);
}

// On unscaled time the end of a clip completes it even when a clip event
// was missed (a clip shorter than one frame).
void UIAnimPlayer::LateUpdate() {
  if (!useUnscaledTime || playing_ == 0) return;
  engine::Animation* anim = animation_.get();
  engine::AnimationState* s = anim ? anim->currentState() : nullptr;
  // Without an Animation or a current state there is no end to detect, and playing_ stays as it
  // is.
  if (!s || s->time() < s->length()) return;
  // Kept in a local because playing_ is reset before the event, which stops the same end from
  // being reported twice.
  const int which = playing_;
  playing_ = 0;
  anim->Stop();
  if (which == 1) onOpenComplete.Invoke();
  else onCloseComplete.Invoke();
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(ui_anim_player) {
  using ostrel::UIAnimPlayer;
  ostrel::lua::Class<UIAnimPlayer>("ostrel", "UIAnimPlayer")
      .Base<engine::Component>()
      .Method("PlayOpenAnim", &UIAnimPlayer::PlayOpenAnim)
      .Method("PlayOpenAnimImmediately", &UIAnimPlayer::PlayOpenAnimImmediately)
      .Method("PlayCloseAnim", &UIAnimPlayer::PlayCloseAnim)
      .Event("onOpenComplete", &UIAnimPlayer::onOpenComplete)
      .Event("onHide", &UIAnimPlayer::onHide)
      .Event("onCloseComplete", &UIAnimPlayer::onCloseComplete);
}
