/*
 * Changes labels and alpha over time, mostly from per-frame updates gated by a running flag that
 * Play, ChangeTo or CountDown sets. The dot animation cycles through texts built beforehand, the
 * number changer interpolates from the number it parsed off its label, and the count-down works
 * out the remaining seconds from the clock on each tick. The typing reveal is driven by its
 * caller, and the fades hand their work to a looping tween. Completion callbacks run after the
 * component has cleared its running state, so they may start the next run.
 */
#include "host/ui/text_anims.h"

#include <charconv>
#include <cmath>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/runtime/time.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "host/core/log_system.h"
#include "host/core/time_util.h"
#include "host/localization/local_components.h"
#include "lua/lua.h"

namespace ostrel {

// UITextDotAnim

engine::Text* UITextDotAnim::Label() const {
  auto* l = local_txt_.get();
  return l ? l->text() : nullptr;
}

void UITextDotAnim::Start() {
  if (m_autoPlay) Play();
}

void UITextDotAnim::Play() {
  // Calling this while it runs changes nothing, so the cycle does not jump back to its first
  // frame.
  if (is_playing_) return;
  local_txt_ = gameObject()->GetComponent<LocalText>();
  if (!local_txt_) {
    LogSystem::Error("UITextDotAnim play failed, not find LocalText component.");
    return;
  }
  is_playing_ = true;
  BuildFrames();
  next_index_ = 0;
  duration_left_ = m_duration;
  ShowNext();
}

void UITextDotAnim::BuildFrames() {
  engine::Text* label = Label();
  const std::string current = label ? label->text : std::string();
  // A label still showing one of our frames (stopped mid-way) keeps its
  // original text, so dots do not pile up over Stop and Play.
  if (shown_.empty() || current != shown_) ori_str_ = current;
  anim_str_list_.clear();
  std::string frame = ori_str_;
  // With m_count 3, "Loading" gives four frames: the bare text, then one, two and three dots. A
  // negative m_count counts as 0 and leaves only the bare text.
  for (int i = 0; i <= std::max(m_count, 0); ++i) {
    anim_str_list_.push_back(frame);
    frame += '.';
  }
}

void UITextDotAnim::ShowNext() {
  const int n = static_cast<int>(anim_str_list_.size());
  if (n == 0) return;
  // A rebuild through SetKey or FormatText keeps the index, which can lie past the end if m_count
  // was lowered meanwhile.
  if (next_index_ >= n) next_index_ = 0;
  if (engine::Text* label = Label()) {
    shown_ = anim_str_list_[next_index_];
    label->SetText(shown_);
  }
  next_index_ = (next_index_ + 1) % n;
}

void UITextDotAnim::Update() {
  if (!is_playing_) return;
  duration_left_ -= engine::Time::deltaTime();
  if (duration_left_ <= 0) {
    // Starts a full interval again instead of carrying the overshoot over, so a long frame
    // advances the dots by one step at most.
    duration_left_ = m_duration;
    ShowNext();
  }
}

void UITextDotAnim::SetKey(const std::string& key) {
  auto* l = gameObject()->GetComponent<LocalText>();
  if (!l) return;
  l->SetKey(key);
  if (is_playing_) {
    // With shown_ empty, BuildFrames takes whatever the label holds now as the new base text, even
    // if it equals the last frame shown.
    shown_.clear();
    BuildFrames();
  }
}

void UITextDotAnim::FormatText(const std::string& key, std::vector<LocalArg> formatArgs) {
  auto* l = gameObject()->GetComponent<LocalText>();
  if (!l) return;
  l->Format(key, std::move(formatArgs));
  if (is_playing_) {
    // The frames were built from the old text; without a rebuild the next step would write it back
    // over the new one.
    shown_.clear();
    BuildFrames();
  }
}

// NumberChanger

namespace {
int ParseInt(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it can't use, so the end check is what rejects "12a".
  // Leading spaces, a leading "+" and values outside the int range are refused too.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    LogSystem::Error("default format error:'{0}' is no 32-bit integer", s);
    return 0;
  }
  return v;
}
}  // namespace

int NumberChanger::DefaultNumStrParser(const std::string& s) { return ParseInt(s); }

int NumberChanger::CommaNumStrParser(const std::string& s) {
  std::string plain;
  plain.reserve(s.size());
  // "1,234,567" becomes 1234567. The position of the commas is not checked, so "1,2" reads as 12.
  for (char c : s)
    if (c != ',') plain += c;
  return ParseInt(plain);
}

void NumberChanger::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

void NumberChanger::Init() {
  auto* label = num_txt.get();
  // The count starts at the number the label shows now, or at 0 without a label or parser. A
  // formater therefore has to write text the parser can read back.
  cur_num_ = label && parser ? parser(label->text) : 0;
  is_inited_ = true;
}

void NumberChanger::SetNumStr(int num) {
  auto* label = num_txt.get();
  if (!label) return;
  label->SetText(formater ? formater(num) : std::to_string(num));
}

void NumberChanger::ChangeTo(int num, std::function<void()> complete_callback) {
  complete_callback_ = std::move(complete_callback);
  // Update clears is_inited_ when a change ends, so the next change reads the label again and
  // picks up text set in between.
  if (!is_inited_) Init();
  if (num == cur_num_) {
    auto cb = std::move(complete_callback_);
    complete_callback_ = nullptr;
    if (cb) cb();
    return;
  }
  to_num_ = num;
  passed_time_ = 0;
  is_changing_ = true;
}

void NumberChanger::Update() {
  if (!is_changing_) return;
  passed_time_ += engine::Time::deltaTime();
  // A change_time of 0 or less finishes on the first update and avoids the division.
  const double p = change_time > 0 ? passed_time_ / change_time : 1.0;
  // Going from 10 to 20, p = 0.25 gives 12.5 and shows 12. floor rounds down for negative numbers
  // too: 0 to -5 at p = 0.5 shows -3.
  if (p < 1) {
    // In 64 bits: the distance between two ints may not fit in one.
    SetNumStr(static_cast<int>(std::floor(cur_num_ + (to_num_ - cur_num_) * p)));
    return;
  }
  // The last step takes the target itself, so rounding can't leave the label one short.
  cur_num_ = to_num_;
  SetNumStr(static_cast<int>(cur_num_));
  is_changing_ = false;
  is_inited_ = false;
  // Moved out and cleared before the call, so that a callback that starts another ChangeTo does
  // not have its new callback wiped.
  auto cb = std::move(complete_callback_);
  complete_callback_ = nullptr;
  if (cb) cb();
}

// CountDownText

void CountDownText::CountDown(int countdown_sec, bool delay_seconds) {
  // Set first, because the call below already ticks and writes the label in the chosen form.
  delay_seconds_ = delay_seconds;
  CountDown(TimeUtil::UTCNow(), countdown_sec);
}

void CountDownText::CountDown(std::int64_t start_sec_time, int countdown_sec) {
  start_sec_time_ = start_sec_time;
  countdown_sec_ = countdown_sec;
  // The remaining time is never negative, so -1 differs from it and forces the first tick to write
  // the label.
  show_countdown_sec_ = -1;
  is_countdown_ = true;
  if (!time_txt_) time_txt_ = gameObject()->GetComponent<engine::Text>();
  if (!time_txt_) {
    LogSystem::Error("CountDownText on {0}: no text label on the object", gameObject()->name());
    is_countdown_ = false;
    return;
  }
  // Shows the first value without waiting for a frame. If the end already lies in the past,
  // onComplete runs inside this call.
  Tick();
}

void CountDownText::SetTimeFormater(TimeStrFormater formater) { formater_ = std::move(formater); }

void CountDownText::Update() {
  if (is_countdown_) Tick();
}

void CountDownText::Tick() {
  // Derived from the clock each time, so slow or skipped frames add no drift: start 1000, length
  // 30 and now 1012 leave 18. The sum is done in 64 bits and capped before it is narrowed to int.
  const std::int64_t left = std::max<std::int64_t>(0, countdown_sec_ + start_sec_time_ - TimeUtil::UTCNow());
  const int remaining = static_cast<int>(std::min<std::int64_t>(left, INT32_MAX));
  if (remaining != show_countdown_sec_) {
    show_countdown_sec_ = remaining;
    if (auto* label = time_txt_.get())
      label->SetText(delay_seconds_ ? std::to_string(remaining)
                                    : (formater_ ? formater_(remaining) : TimeUtil::GetTimeString(remaining)));
  }
  if (remaining > 0) return;
  is_countdown_ = false;
  if (onComplete) {
    // Calls a copy, so the callback may replace onComplete while it runs. The member stays set and
    // fires again for later count-downs.
    auto cb = onComplete;
    cb();
  }
}

// TextTyping

void TextTyping::ShowTyping(float t) {
  auto* label = gameObject()->GetComponent<engine::Text>();
  if (!label) return;
  t = std::clamp(t, 0.0f, 1.0f);
  // Rounds down, so a character appears only once its full share is reached: 10 characters at t =
  // 0.55 show 5.
  label->maxVisibleCharacters = static_cast<int>(std::floor(t * label->characterCount()));
  label->SetVerticesDirty();
}

// Fades

void GraphicFadeAnim::Start() {
  engine::Graphic* g = Target();
  if (!g) return;
  g->SetAlpha(startAlpha);
  // One tween going back and forth: start -> end -> start, for ever.
  engine::Ref<engine::Graphic> target = g;
  // The tween can still step after the graphic is gone, so the callback holds a Ref and checks it
  // on each step.
  tween_ = engine::Tweens::Value(startAlpha, endAlpha, duration, [target](float a) {
    if (auto* t = target.get()) t->SetAlpha(a);
  });
  tween_->SetLoops(-1, engine::LoopType::Yoyo).SetTarget(this);
}

void GraphicFadeAnim::OnDestroy() {
  // The tween loops without end and would go on running after this component if it were not killed
  // here.
  if (tween_) tween_->Kill();
  tween_.reset();
}

engine::Graphic* TextFadeAnim::Target() const { return gameObject()->GetComponent<engine::Text>(); }
engine::Graphic* ImageFadeAnim::Target() const { return gameObject()->GetComponent<engine::Image>(); }

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(text_anim_classes) {
  using namespace ostrel;
  lua::Class<UITextDotAnim>("ostrel", "UITextDotAnim")
      .Base<engine::Component>()
      .Method("Play", &UITextDotAnim::Play)
      .Method("Stop", &UITextDotAnim::Stop)
      .Method("SetKey", &UITextDotAnim::SetKey)
      .Method("FormatText", &UITextDotAnim::FormatText);
  // ChangeTo is bound twice, so a script may leave the callback out; the short form passes none.
  lua::Class<NumberChanger>("ostrel", "NumberChanger")
      .Base<engine::Component>()
      .Field("formater", &NumberChanger::formater)
      .Method("ChangeTo", &NumberChanger::ChangeTo)
      .Method("ChangeTo", [](NumberChanger& n, int v) { n.ChangeTo(v, nullptr); })
      .Property("is_changing", &NumberChanger::is_changing)
      .Method("Init", &NumberChanger::Init)
      .Method("SetNumStr", &NumberChanger::SetNumStr)
      .Method("UseCommaParser", [](NumberChanger& n) { n.parser = &NumberChanger::CommaNumStrParser; })
      .Static("DefaultNumStrParser", &NumberChanger::DefaultNumStrParser)
      .Static("CommaNumStrParser", &NumberChanger::CommaNumStrParser);
  // The two CountDown forms differ by argument types: (seconds, bool) counts from now, (start,
  // seconds) from a given UTC second.
  lua::Class<CountDownText>("ostrel", "CountDownText")
      .Base<engine::Component>()
      .Field("onComplete", &CountDownText::onComplete)
      .Method("CountDown", [](CountDownText& c, int sec, bool plain) { c.CountDown(sec, plain); })
      .Method("CountDown", [](CountDownText& c, std::int64_t start, int sec) { c.CountDown(start, sec); })
      .Method("SetTimeFormater", &CountDownText::SetTimeFormater);
  lua::Class<TextTyping>("ostrel", "TextTyping").Base<engine::Component>().Method("ShowTyping", &TextTyping::ShowTyping);
}
