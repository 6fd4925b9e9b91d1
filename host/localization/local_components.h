#pragma once
// Components that put the active language's content on their object and
// follow language changes: each is dirty until it applied its content; it
// applies when it starts, whenever it is enabled, and on a change when its
// object is active (or `isChangeImmediately` says so).
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/ui/text.h"
#include "host/core/subject.h"
#include "host/localization/localization.h"

namespace ostrel {

class ImageRefer;
class SpriteRendererRefer;

// Shared life cycle: registers on creation, applies on start and enable,
// unregisters on destruction.
class LocalComponent : public engine::Component, public IObserver {
 public:
  LocalComponent() = default;
  LocalComponent(const LocalComponent& o) : engine::Component(o), isChangeImmediately(o.isChangeImmediately) {}

  bool isChangeImmediately = false;
  bool isDirty() const { return is_dirty_; }

  void Awake() override;
  void Start() override { Apply(); }
  void OnEnable() override { Apply(); }
  void OnDestroy() override;
  void Receive(ISubject* subject, int code) override;
  // Applies now when the object is active in the scene or isChangeImmediately.
  void Refresh();

 protected:
  virtual void Apply() = 0;
  bool CanApplyNow() const;
  // A new key marks the component dirty; false when the key is the same.
  bool ChangeKey(std::string& field, const std::string& key);

  // Sets the label's font and keeps it alive while shown.
  void ShowFont(engine::Text* label, std::shared_ptr<engine::Font> font);

  bool is_dirty_ = true;
  bool registered_ = false;
  std::shared_ptr<engine::Font> font_;

 public:
  BOOST_DESCRIBE_CLASS(LocalComponent, (), (isChangeImmediately), (), ())
};

class LocalText : public LocalComponent {
 public:
  LocalText() = default;
  LocalText(const LocalText& o) : LocalComponent(o), autoChangeFont(o.autoChangeFont), key_(o.key_) {}

  bool autoChangeFont = true;

  const std::string& Key() const { return key_; }
  void SetKey(const std::string& key);
  void Format(const std::string& key, std::vector<LocalArg> values);
  engine::Text* text() const { return text_.get(); }

  void Awake() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(LocalText, (LocalComponent), (autoChangeFont), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<engine::Property<"key_", &LocalText::key_, &LocalText::SetKey>>{};
  }

 protected:
  void Apply() override;

 private:
  std::string key_;
  engine::Ref<engine::Text> text_;
  std::vector<LocalArg> format_params_;
};

class LocalFont : public LocalComponent {
 public:
  LocalFont() = default;
  LocalFont(const LocalFont& o) : LocalComponent(o), key_(o.key_) {}
  std::string key_;
  engine::Text* text() const { return text_.get(); }
  void Awake() override;
  BOOST_DESCRIBE_CLASS(LocalFont, (LocalComponent), (key_), (), ())

 protected:
  void Apply() override;

 private:
  engine::Ref<engine::Text> text_;
};

class LocalSprite : public LocalComponent {
 public:
  enum class EnumSpriteType { NONE = 0, IMAGE = 1, SPRITE_RENDERER = 2 };

  LocalSprite() { isChangeImmediately = true; }
  LocalSprite(const LocalSprite& o)
      : LocalComponent(o), m_isNativeSize(o.m_isNativeSize), m_loadAsync(o.m_loadAsync), key_(o.key_) {}

  bool m_isNativeSize = false;
  bool m_loadAsync = true;

  const std::string& Key() const { return key_; }
  void SetKey(const std::string& key);
  EnumSpriteType spriteType() const { return sprite_type_; }
  void TrySetNativeSize();

  void Awake() override;

  BOOST_DESCRIBE_CLASS(LocalSprite, (LocalComponent), (m_isNativeSize, m_loadAsync), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<engine::Property<"key_", &LocalSprite::key_, &LocalSprite::SetKey>>{};
  }

 protected:
  void Apply() override;

 private:
  std::string key_;
  EnumSpriteType sprite_type_ = EnumSpriteType::NONE;
  engine::Ref<ImageRefer> img_;
  engine::Ref<SpriteRendererRefer> sprite_renderer_;
};

class LocalChild : public LocalComponent {
 public:
  LocalChild() { isChangeImmediately = true; }
  LocalChild(const LocalChild& o) : LocalComponent(o), key_(o.key_) {}

  const std::string& Key() const { return key_; }
  void SetKey(const std::string& key);
  const std::string& activeChildName() const { return active_child_name_; }

  BOOST_DESCRIBE_CLASS(LocalChild, (LocalComponent), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<engine::Property<"key_", &LocalChild::key_, &LocalChild::SetKey>>{};
  }

 protected:
  void Apply() override;

 private:
  std::string key_;
  std::string active_child_name_;
};

// Text and font of a rich-text label (the text label with rich text on).
class LocalRichText : public LocalComponent {
 public:
  LocalRichText() { isChangeImmediately = true; }
  LocalRichText(const LocalRichText& o) : LocalComponent(o), textKey(o.textKey), fontKey(o.fontKey) {}

  std::string textKey;
  std::string fontKey;

  const std::string& Key() const { return textKey; }
  void SetKey(const std::string& key);
  engine::Text* text() const { return text_.get(); }

  // Registers and finds its label when it starts.
  void Awake() override {}
  void Start() override;

  BOOST_DESCRIBE_CLASS(LocalRichText, (LocalComponent), (textKey, fontKey), (), ())

 protected:
  void Apply() override;

 private:
  engine::Ref<engine::Text> text_;
};

// Authoring aid: adds a LocalFont to every label below the object that has
// neither LocalText nor LocalFont.
class AddLocalFontHelper : public engine::Component {
 public:
  void AddRecursive();
  void AddLocalFont(engine::GameObject* obj);
  int totalAdd() const { return total_add_; }
  BOOST_DESCRIBE_CLASS(AddLocalFontHelper, (), (), (), ())

 private:
  int total_add_ = 0;
};

// "LocalText", "LocalFont", "LocalSprite", "LocalChild", "LocalRichText",
// "AddLocalFontHelper" for templates and scenes. Safe to call more than once.
void RegisterLocalComponents();

}  // namespace ostrel
