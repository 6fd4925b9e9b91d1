// The engine's asset types as scripts see them (what the resource manager
// hands out).
#include "engine/assets/asset_types.h"
#include "engine/assets/text_asset.h"
#include "lua/lua.h"

OSTREL_SCRIPT_CLASSES(engine_assets) {
  using namespace engine;
  using ostrel::lua::Class;
  Class<TextAsset>("engine", "TextAsset")
      .Base<Object>()
      .Property("text", [](const TextAsset& t) { return std::string(t.text()); })
      .Property("bytes", [](const TextAsset& t) { return std::string(t.bytes()); });
  Class<Texture2D>("engine", "Texture2D").Base<Object>().Property("width", &Texture2D::width).Property("height", &Texture2D::height);
  Class<Sprite>("engine", "Sprite")
      .Base<Object>()
      .Property("atlasName", [](const Sprite& s) { return s.atlasName(); })
      .Property("texture", [](const Sprite& s) { return s.texture(); });
  Class<SpriteAtlas>("engine", "SpriteAtlas")
      .Base<Object>()
      .Property("spriteCount", &SpriteAtlas::spriteCount)
      .Property("texture", [](const SpriteAtlas& a) { return a.texture(); })
      .Method("GetSprite", [](const SpriteAtlas& a, std::string name) { return a.GetSprite(name); });
  Class<AudioClip>("engine", "AudioClip")
      .Base<Object>()
      .Property("length", &AudioClip::length)
      .Property("frequency", &AudioClip::frequency)
      .Property("channels", &AudioClip::channels);
  Class<AnimationClip>("engine", "AnimationClip")
      .Base<Object>()
      .Constructor([] { return std::make_shared<AnimationClip>(); })
      .Static("FromJson",
              [](std::string_view name, std::string_view json) {
                return std::static_pointer_cast<AnimationClip>(
                    BuildAsset("AnimationClip", SharedBytes(std::string(json)), std::string(name), std::string(name)));
              })
      .Property("length", &AnimationClip::length, &AnimationClip::SetLength)
      .Property("isLooping", &AnimationClip::isLooping)
      .Property("wrapMode", &AnimationClip::wrapMode, &AnimationClip::SetWrapMode)
      .Property("events", [](const AnimationClip& c) { return c.events(); })
      .Method("AddEvent", [](AnimationClip& c, const AnimationEvent& e) { c.AddEvent(e); })
      .Method("SetCurve", [](AnimationClip& c, std::string path, std::string type, std::string property,
                             const AnimationCurve& curve) { c.SetCurve(path, type, property, curve); })
      .Method("ClearCurves", &AnimationClip::ClearCurves);
  Class<Font>("engine", "Font").Base<Object>();
  Class<Material>("engine", "Material")
      .Base<Object>()
      .Property("shader", [](const Material& m) { return m.shader(); })
      .Method("HasProperty", [](const Material& m, std::string key) { return m.HasProperty(key); });
}
