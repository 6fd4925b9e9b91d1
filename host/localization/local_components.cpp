/*
 * Keeps texts, fonts, sprites and child objects in step with the active language. The shared base
 * registers with Localization as an observer; a language change marks the component dirty and, if
 * it may apply now, runs the subclass's Apply. Start and OnEnable also run Apply, which is how an
 * object that was inactive during a change catches up. The dirty flag makes repeated calls cheap,
 * since Apply returns at once when nothing has changed. A separate authoring helper adds font
 * components to labels that lack one.
 */
#include "host/localization/local_components.h"

#include "engine/assets/component_registry.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "host/resource/res_refer.h"
#include "host/resource/resource_manager.h"

namespace ostrel {

// ---- shared ----

void LocalComponent::Awake() {
  // AddObserver does not filter duplicates, so this must run once per component; a second run
  // would leave an entry behind after OnDestroy removes one.
  Localization::instance().AddObserver(this);
  registered_ = true;
}

void LocalComponent::OnDestroy() {
  // HasInstance is asked first so that teardown does not go through instance() when there is no
  // Localization.
  if (registered_ && Localization::HasInstance()) Localization::instance().RemoveObserver(this);
  registered_ = false;
}

void LocalComponent::Receive(ISubject*, int) {
  // Set even when Refresh does nothing, so that the next OnEnable applies the new language.
  is_dirty_ = true;
  Refresh();  // an active object (or isChangeImmediately) follows at once
}

// Works on the subclass's own key field through the reference. It only marks the component dirty;
// the caller decides when to apply.
bool LocalComponent::ChangeKey(std::string& field, const std::string& key) {
  if (key == field) return false;
  field = key;
  is_dirty_ = true;
  return true;
}

bool LocalComponent::CanApplyNow() const {
  return isChangeImmediately || (gameObject() && gameObject()->activeInHierarchy());
}

void LocalComponent::ShowFont(engine::Text* label, std::shared_ptr<engine::Font> font) {
  // A font that could not be resolved leaves the current one in place.
  if (!font) return;
  // The label gets a raw pointer, so font_ has to own the font. The label is switched before font_
  // lets go of the previous font, so it does not point at a released one.
  label->font = font.get();
  font_ = std::move(font);
}

void LocalComponent::Refresh() {
  // A template's component is data until an instance of it comes alive.
  if (registered_ && CanApplyNow()) Apply();
}

// ---- LocalText ----

void LocalText::Awake() {
  LocalComponent::Awake();
  // Kept for later Apply calls; if the object has no label, Apply returns early and the component
  // stays dirty.
  text_ = gameObject()->GetComponent<engine::Text>();
}

void LocalText::OnDestroy() {
  LocalComponent::OnDestroy();
  format_params_.clear();
}

void LocalText::SetKey(const std::string& key) {
  // Before Awake, or on an inactive object without isChangeImmediately, the key is just stored and
  // Start or OnEnable shows it.
  if (ChangeKey(key_, key)) Refresh();
}

// Marks the component dirty even for an unchanged key, because the values may differ. The values
// are kept, so a language change formats the new text with them again.
void LocalText::Format(const std::string& key, std::vector<LocalArg> values) {
  format_params_ = std::move(values);
  key_ = key;
  is_dirty_ = true;
  Refresh();
}

void LocalText::Apply() {
  if (!is_dirty_) return;
  engine::Text* label = text_.get();
  if (!label) return;
  // Cleared only once a label is known, so a call without one can be repeated later.
  is_dirty_ = false;
  // An empty key leaves the authored text and font untouched.
  if (key_.empty()) return;
  auto& loc = Localization::instance();
  // GetText returns by value; binding it to a const reference keeps the string alive to the end of
  // the function.
  const std::string& text = loc.GetText(key_);
  label->SetText(FormatLocal(key_, text, format_params_));
  if (autoChangeFont)
    ShowFont(label, loc.GetFont());
}

// ---- LocalFont ----

void LocalFont::Awake() {
  LocalComponent::Awake();
  text_ = gameObject()->GetComponent<engine::Text>();
}

void LocalFont::Apply() {
  engine::Text* label = text_.get();
  if (!is_dirty_ || !label) return;
  is_dirty_ = false;
  auto& loc = Localization::instance();
  // Without a key the active language's own font is used; with one, the key's text is read as the
  // font's asset address.
  auto font = key_.empty() ? loc.GetFont() : loc.GetFont(key_);
  ShowFont(label, std::move(font));
}

// ---- LocalSprite ----

void LocalSprite::Awake() {
  LocalComponent::Awake();
  // ImageRefer wins when both are present. With neither, the type stays NONE and Apply does
  // nothing further.
  if (auto* img = gameObject()->GetComponent<ImageRefer>()) {
    img_ = img;
    sprite_type_ = EnumSpriteType::IMAGE;
  } else if (auto* sr = gameObject()->GetComponent<SpriteRendererRefer>()) {
    sprite_renderer_ = sr;
    sprite_type_ = EnumSpriteType::SPRITE_RENDERER;
  } else {
    engine::Log::Error(engine::Format("LocalSprite obj:'{0}' key:'{1}' not find ImageRefer or SpriteRendererRefer",
                                      gameObject()->name(), key_));
  }
}

void LocalSprite::SetKey(const std::string& key) {
  if (ChangeKey(key_, key) && registered_) Apply();  // at once, also on an inactive object
}

void LocalSprite::TrySetNativeSize() {
  if (!m_isNativeSize) return;
  ImageRefer* refer = img_.get();
  // The size comes from the sprite, so this has an effect only after one is set: a 64 x 32 sprite
  // gives a size delta of 64 x 32. Objects whose transform is not a UIRect are left alone.
  if (!refer || !refer->sprite()) return;
  if (auto* rect = dynamic_cast<engine::UIRect*>(gameObject()->transform())) {
    const auto& r = refer->sprite()->rect();
    rect->SetSizeDelta({r.width, r.height});
  }
}

void LocalSprite::Apply() {
  if (!is_dirty_) return;
  // Cleared before the look-up, so a missing address is logged once per key or language change and
  // not on each enable.
  is_dirty_ = false;
  if (key_.empty() || sprite_type_ == EnumSpriteType::NONE) return;
  std::optional<ABAsset> address = Localization::instance().GetABAsset(key_);
  if (!address) {
    engine::Log::Error(engine::Format("LocalSprite not find config by key '{0}'", key_));
    return;
  }
  // A text that is no address (the key itself when missing) was already
  // logged; loading empty names would only log again.
  if (address->ab.empty() && address->prefab.empty()) return;
  address->ChangeToAtlasSpriteAsset();
  if (sprite_type_ == EnumSpriteType::SPRITE_RENDERER) {
    if (SpriteRendererRefer* sr = sprite_renderer_.get()) {
      if (m_loadAsync)
        sr->SetSpriteAsync(address->ab, address->atlasName, address->prefab);
      else
        sr->SetSprite(address->ab, address->atlasName, address->prefab);
    }
    return;
  }
  ImageRefer* img = img_.get();
  if (!img) return;
  if (m_loadAsync) {
    // The load may finish after this component is gone, so the callback holds a Ref and checks it
    // instead of using this directly.
    engine::Ref<LocalSprite> self(this);
    img->SetSpriteAsync(address->ab, address->atlasName, address->prefab, [self] {
      if (LocalSprite* s = self.get()) s->TrySetNativeSize();
    });
  } else {
    img->SetSprite(address->ab, address->atlasName, address->prefab);
    TrySetNativeSize();
  }
}

// ---- LocalChild ----

void LocalChild::SetKey(const std::string& key) {
  // Skips the activity check that Refresh makes; before registration the key waits for Start or
  // OnEnable.
  if (ChangeKey(key_, key) && registered_) Apply();
}

void LocalChild::Apply() {
  if (!is_dirty_) return;
  is_dirty_ = false;
  // The text found under the key is a child's name. A missing text comes back as the key itself,
  // so a child named like the key is then shown.
  active_child_name_ = Localization::instance().GetText(key_);
  engine::Transform* t = gameObject()->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    engine::GameObject* child = t->GetChild(i)->gameObject();
    // Direct children with the matching name are switched on and the others off; if no name
    // matches, all of them end up off.
    child->SetActive(child->name() == active_child_name_);
  }
}

// ---- LocalRichText ----

void LocalRichText::Start() {
  // Awake is empty for this class, so registration happens here; the check keeps a repeated Start
  // from adding a second observer entry.
  if (!registered_) LocalComponent::Awake();
  text_ = gameObject()->GetComponent<engine::Text>();
  Apply();
}

void LocalRichText::SetKey(const std::string& key) {
  if (ChangeKey(textKey, key)) Refresh();
}

void LocalRichText::Apply() {
  if (!is_dirty_) return;
  // OnEnable can reach Apply before Start has looked up the label.
  if (!text_.get()) text_ = gameObject()->GetComponent<engine::Text>();
  engine::Text* label = text_.get();
  if (!label) return;
  is_dirty_ = false;
  auto& loc = Localization::instance();
  // Unlike LocalText, an empty key clears the label.
  label->SetText(textKey.empty() ? std::string() : loc.GetText(textKey));
  // Without a font key the authored font stays; resolving "" would only log.
  if (fontKey.empty()) return;
  std::optional<ABAsset> address = loc.GetABAsset(fontKey);
  if (!address) return;
  ShowFont(label, ResourceManager::instance().LoadAsset<engine::Font>(address->ab, address->prefab));
}

// ---- AddLocalFontHelper ----

namespace {
// Walks depth first and visits the descendants, not the starting object itself. Adding components
// does not change the child lists being walked.
void Visit(AddLocalFontHelper& helper, engine::Transform* t) {
  for (int i = 0; i < t->childCount(); ++i) {
    engine::Transform* c = t->GetChild(i);
    helper.AddLocalFont(c->gameObject());
    Visit(helper, c);
  }
}
}  // namespace

void AddLocalFontHelper::AddRecursive() {
  // Reset here so that the logged total covers this run alone.
  total_add_ = 0;
  Visit(*this, gameObject()->transform());
  LogSystem::Info("finish! total add " + std::to_string(total_add_));
}

void AddLocalFontHelper::AddLocalFont(engine::GameObject* obj) {
  if (!obj || !obj->GetComponent<engine::Text>()) return;
  // Labels that already follow the language are skipped, so running the helper again does not add
  // a second LocalFont.
  if (obj->GetComponent<LocalText>() || obj->GetComponent<LocalFont>()) return;
  if (LocalFont* f = obj->AddComponent<LocalFont>()) f->isChangeImmediately = false;
  ++total_add_;
  LogSystem::Info(obj->name() + " added");
}

// The strings are the names that templates and scenes use, so renaming a class must not change
// them.
void RegisterLocalComponents() {
  engine::ComponentRegistry::Register<LocalText>("LocalText");
  engine::ComponentRegistry::Register<LocalFont>("LocalFont");
  engine::ComponentRegistry::Register<LocalSprite>("LocalSprite");
  engine::ComponentRegistry::Register<LocalChild>("LocalChild");
  engine::ComponentRegistry::Register<LocalRichText>("LocalRichText");
  engine::ComponentRegistry::Register<AddLocalFontHelper>("AddLocalFontHelper");
}

}  // namespace ostrel
