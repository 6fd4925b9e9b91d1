#pragma once
// Small components that animate what a label shows: dots after a localized
// text, a number counting to a new value, a count-down to a moment in UTC
// seconds, a typewriter reveal, and endless alpha pulses. They run in the
// per-frame update on game time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "host/localization/localization.h"

namespace engine {
class Graphic;
class Image;
class Tween;
class Text;
}  // namespace engine

namespace ostrel {

class LocalText;

using Num2StrFormater = std::function<std::string(int)>;
using Str2NumParser = std::function<int(const std::string&)>;
using TimeStrFormater = std::function<std::string(int)>;

class UITextDotAnim : public engine::Component {
 public:
  UITextDotAnim() = default;
  UITextDotAnim(const UITextDotAnim& o)
      : engine::Component(o), m_count(o.m_count), m_duration(o.m_duration), m_autoPlay(o.m_autoPlay) {}

  int m_count = 3;
  float m_duration = 1.0f;
  bool m_autoPlay = false;

  void Play();
  // The label keeps the frame it shows.
  void Stop() { is_playing_ = false; }
  bool isPlaying() const { return is_playing_; }
  void SetKey(const std::string& key);
  void FormatText(const std::string& key, std::vector<LocalArg> formatArgs);

  void Start() override;
  void Update() override;

  BOOST_DESCRIBE_CLASS(UITextDotAnim, (), (m_count, m_duration, m_autoPlay), (), ())

 private:
  void BuildFrames();
  void ShowNext();
  engine::Text* Label() const;

  bool is_playing_ = false;
  engine::Ref<LocalText> local_txt_;
  std::string ori_str_;
  std::string shown_;  // the frame this component put on the label
  std::vector<std::string> anim_str_list_;
  int next_index_ = 0;
  float duration_left_ = 0;
};

class NumberChanger : public engine::Component {
 public:
  NumberChanger() = default;
  NumberChanger(const NumberChanger& o) : engine::Component(o), change_time(o.change_time), num_txt(o.num_txt) {}

  float change_time = 1.0f;
  engine::Ref<engine::Text> num_txt;
  Num2StrFormater formater;
  Str2NumParser parser = DefaultNumStrParser;

  void ChangeTo(int num, std::function<void()> complete_callback);
  bool is_changing() const { return is_changing_; }
  void Init();
  void SetNumStr(int num);

  // The text as a 32-bit integer; 0 (and an error line) when it is none.
  static int DefaultNumStrParser(const std::string& s);
  // The same with every "," removed.
  static int CommaNumStrParser(const std::string& s);

  void Update() override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(NumberChanger, (), (change_time, num_txt), (), ())

 private:
  bool is_changing_ = false;
  bool is_inited_ = false;
  std::int64_t cur_num_ = 0;
  std::int64_t to_num_ = 0;
  float passed_time_ = 0;
  std::function<void()> complete_callback_;
};

class CountDownText : public engine::Component {
 public:
  CountDownText() = default;
  CountDownText(const CountDownText& o) : engine::Component(o) {}

  std::function<void()> onComplete;

  // From now, shown as plain seconds when delay_seconds.
  void CountDown(int countdown_sec, bool delay_seconds);
  void CountDown(std::int64_t start_sec_time, int countdown_sec);
  // None restores the default ("MM:SS").
  void SetTimeFormater(TimeStrFormater formater);
  bool isCountingDown() const { return is_countdown_; }

  void Update() override;

 private:
  void Tick();

  engine::Ref<engine::Text> time_txt_;
  int countdown_sec_ = 0;
  bool delay_seconds_ = false;
  bool is_countdown_ = false;
  std::int64_t start_sec_time_ = 0;
  int show_countdown_sec_ = -1;
  TimeStrFormater formater_;
};

class TextTyping : public engine::Component {
 public:
  TextTyping() = default;
  TextTyping(const TextTyping& o) : engine::Component(o) {}
  // Shows the first t (0 to 1) of the label's characters.
  void ShowTyping(float t);
};

// An endless pulse of a graphic's alpha: to endAlpha and back.
class GraphicFadeAnim : public engine::Component {
 public:
  GraphicFadeAnim() = default;
  GraphicFadeAnim(const GraphicFadeAnim& o)
      : engine::Component(o), startAlpha(o.startAlpha), endAlpha(o.endAlpha), duration(o.duration) {}

  float startAlpha = 0.1f;
  float endAlpha = 1.0f;
  float duration = 0.5f;

  void Start() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(GraphicFadeAnim, (), (startAlpha, endAlpha, duration), (), ())

 protected:
  virtual engine::Graphic* Target() const = 0;

 private:
  std::shared_ptr<engine::Tween> tween_;
};

class TextFadeAnim : public GraphicFadeAnim {
 public:
  BOOST_DESCRIBE_CLASS(TextFadeAnim, (GraphicFadeAnim), (), (), ())

 protected:
  engine::Graphic* Target() const override;
};

class ImageFadeAnim : public GraphicFadeAnim {
 public:
  BOOST_DESCRIBE_CLASS(ImageFadeAnim, (GraphicFadeAnim), (), (), ())

 protected:
  engine::Graphic* Target() const override;
};

}  // namespace ostrel
