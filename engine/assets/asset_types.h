#pragma once
// The asset kinds bundles and built-in resources hold beside text assets,
// templates, scenes and settings. Each is data only: what a game's logic
// reads of it (names, sizes, lengths, properties), not pixels or samples.
//
//   Type           Bytes                                      Read from them
//   Texture2D      PNG                                        width, height
//   Sprite         PNG, or JSON {"atlas": "Common",           width, height, atlas name
//                  "rect": [x, y, w, h]}
//   SpriteAtlas    JSON {"sprites": [{"name": "icon",         its sprites (each naming the atlas)
//                  "rect": [x, y, w, h]}, ...]}, or its        and the page
//                  page PNG carrying that JSON (PackSpriteAtlas)
//   AudioClip      WAV (PCM or float) or Ogg Vorbis          length, frequency, channels, samples, the bytes
//   Font           TTF/OTF/any                                the bytes
//   Material       JSON {"shader": "UI/Default",              shader name and a property bag
//                  "properties": {"_Color": [1,1,1,1], ...}}
//   AnimationClip  JSON {"length": 1.5, "wrapMode": "Loop",   length, wrap mode, events, curves
//                  "events": [{"time": 0.5, "function": "Hit", "parameter": "", "int": 0, "float": 0}],
//                  "curves": [{"path": "Arm", "type": "Transform", "property": "localPosition.x",
//                              "keys": [[0, 0], [1, 2, 0, 0]]}]}   (keys: time, value[, in, out])
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/base/life.h"
#include "engine/anim/animation_curve.h"
#include "engine/base/shared_bytes.h"
#include "engine/core/object.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

class Texture2D : public Object {
 public:
  Texture2D(std::string name, int width, int height, std::string bytes)
      : Object(std::move(name)), width_(width), height_(height), bytes_(std::move(bytes)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& bytes() const { return bytes_; }

 private:
  int width_;
  int height_;
  std::string bytes_;
};

// Pixels a camera or a copy draws into, held by the renderer (it has no
// PNG bytes). Sides from 1 to kMaxSize pixels.
class RenderTexture : public Texture2D {
 public:
  static constexpr int kMaxSize = 8192;
  // Throws ArgumentError for a side out of range or a depth other than 0, 16 or 24.
  RenderTexture(int width, int height, int depth = 0);
  int depth() const { return depth_; }
  // Bumped by the renderer each time it draws into the texture.
  std::uint64_t drawCount() const { return draws_; }
  void MarkDrawn() { ++draws_; }

 private:
  int depth_;
  std::uint64_t draws_ = 0;
};

class Sprite : public Object {
 public:
  Sprite(std::string name, Rect rect, std::string atlasName = {})
      : Object(std::move(name)), rect_(rect), atlas_name_(std::move(atlasName)) {}
  const Rect& rect() const { return rect_; }
  // The atlas the sprite is packed in; empty for a sprite of its own.
  const std::string& atlasName() const { return atlas_name_; }
  // The picture the rectangle lies in: the sprite's own PNG (the rectangle
  // covers all of it) or its atlas's page; null for an atlas without one.
  // Rectangles count pixels from the picture's lower left.
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture2D> t) { texture_ = std::move(t); }

  // The edges sliced and tiled images keep at their size: left, bottom,
  // right, top, in pixels of the rectangle. All zero: no border.
  const glm::vec4& border() const { return border_; }
  bool hasBorder() const { return border_ != glm::vec4(0.0f); }
  // Pixels of the picture that make one world unit (and, against the
  // canvas's reference, how large the border is in a canvas).
  float pixelsPerUnit() const { return pixels_per_unit_; }
  // Throws ArgumentError for a negative or non-finite edge, edges wider or
  // taller together than the rectangle, or pixels per unit not above 0.
  void SetBorder(const glm::vec4& border);
  void SetPixelsPerUnit(float pixelsPerUnit);

 private:
  Rect rect_;
  std::string atlas_name_;
  std::shared_ptr<Texture2D> texture_;
  glm::vec4 border_{0.0f};
  float pixels_per_unit_ = 100.0f;
};

class SpriteAtlas : public Object {
 public:
  explicit SpriteAtlas(std::string name, std::shared_ptr<Texture2D> page = nullptr)
      : Object(std::move(name)), texture_(std::move(page)) {}
  // Adds a sprite packed in this atlas; it draws from the atlas's page.
  // Returns it (to give it a border).
  Sprite& AddSprite(std::string spriteName, Rect rect);
  // The page every sprite's rectangle lies in, or null (the sprites then
  // draw as plain colour).
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  // The sprite of that name (letter case ignored), or null.
  std::shared_ptr<Sprite> GetSprite(std::string_view spriteName) const;
  const std::vector<std::shared_ptr<Sprite>>& sprites() const { return sprites_; }
  int spriteCount() const { return static_cast<int>(sprites_.size()); }

 private:
  std::shared_ptr<Texture2D> texture_;
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

// The stored form of an atlas with a picture: the page PNG with the atlas's
// JSON in an iTXt chunk keyed "ostrel.spriteatlas", so one file holds both
// and image viewers still show the page. Checks the table and that every
// rectangle lies on the page; throws FormatError "source: problem".
std::string PackSpriteAtlas(std::string_view atlasJson, std::string_view pagePng, std::string_view source);
// The stored form of a sprite of its own with sprite data (a border, pixels
// per unit): its PNG with the JSON {"border": [l, b, r, t], "pixelsPerUnit":
// 100} in an iTXt chunk keyed "ostrel.sprite". Checks the data against the
// picture; throws FormatError "source: problem" (with the line and column of
// a value at fault).
std::string PackSprite(std::string_view spriteJson, std::string_view png, std::string_view source);

class AudioClip : public Object {
 public:
  AudioClip(std::string name, int frequency, int channels, long long samples, SharedBytes data = {})
      : Object(std::move(name)), frequency_(frequency), channels_(channels), samples_(samples), data_(std::move(data)) {}
  // Seconds.
  float length() const { return frequency_ > 0 ? static_cast<float>(double(samples_) / frequency_) : 0.0f; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  long long samples() const { return samples_; }
  // The encoded file (WAV or Ogg Vorbis), for an audio back end that plays it.
  const SharedBytes& data() const { return data_; }

 private:
  int frequency_;
  int channels_;
  long long samples_;
  SharedBytes data_;
};

class Font : public Object {
 public:
  Font(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Shader;

// A shader of the library (named) and values for its properties. An asset's
// JSON properties give the first values: a number is a float, an array of
// two to four numbers a vector or colour. A property never set reads as the
// shader's default.
class Material : public Object {
 public:
  Material(std::string name, std::string shader, boost::json::object properties);
  // A material of the shader, with its defaults.
  explicit Material(Shader* shader);
  // A copy with its own values (what a renderer's own material is made from).
  static std::shared_ptr<Material> Instance(const Material& source);

  const std::string& shader() const { return shader_; }
  // The library's shader (the error shader for a name not in it; found once).
  Shader* shaderObject() const;
  void SetShader(Shader* shader);
  const boost::json::object& properties() const { return properties_; }
  // Set here, in the asset's JSON or declared by the shader.
  bool HasProperty(std::string_view key) const;

  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetColor(std::string_view name, const glm::vec4& value) { SetVector(name, value); }
  glm::vec4 GetColor(std::string_view name) const { return GetVector(name); }
  void SetVector(std::string_view name, const glm::vec4& value);
  glm::vec4 GetVector(std::string_view name) const;
  void SetTexture(std::string_view name, Texture2D* texture);
  Texture2D* GetTexture(std::string_view name) const;
  // Keeps what a texture named by the material's file needs loaded (the
  // texture, the hold on its bundle) while the material lives.
  void Keep(std::shared_ptr<const void> what) { kept_.push_back(std::move(what)); }
  void SetTextureOffset(std::string_view name, glm::vec2 offset);
  glm::vec2 GetTextureOffset(std::string_view name) const;
  void SetTextureScale(std::string_view name, glm::vec2 scale);
  glm::vec2 GetTextureScale(std::string_view name) const;

  // -1 takes the shader's.
  int renderQueue() const;
  void SetRenderQueue(int queue) { renderQueue_ = queue; }
  // Bumped on every change, so a renderer re-sends the values only then.
  std::uint64_t version() const { return version_; }

  struct Value {
    std::string name;
    glm::vec4 vector{0.0f};  // a float in x
    WeakLife textureLife;
    Texture2D* texture = nullptr;
    glm::vec2 offset{0.0f}, scale{1.0f};
  };
  // The values set so far, sorted by name.
  const std::vector<Value>& values() const { return values_; }

 private:
  Value& Slot(std::string_view name);
  const Value* Find(std::string_view name) const;

  std::string shader_;
  boost::json::object properties_;
  mutable Shader* shaderObject_ = nullptr;
  std::vector<Value> values_;
  int renderQueue_ = -1;
  std::uint64_t version_ = 1;
  std::vector<std::shared_ptr<const void>> kept_;
};

// An event of a clip: at `time` (seconds, held inside the clip) it calls the
// message `functionName` on the animated object's components, which take
// the string, int or float argument their method expects.
struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string parameter;  // the string argument
  int intParameter = 0;
  float floatParameter = 0;
};

// One animated value: `property` of the component of type `type` ("Transform",
// "UIRect", "Image", a registered component type) on the object at `path`
// below the animated one ("" for itself). A property is a float field or
// property, or one element of a vector or colour one ("localPosition.x",
// "color.a", "sizeDelta.y", "localEulerAngles.z").
struct AnimationCurveBinding {
  std::string path;
  std::string type;
  std::string property;
  AnimationCurve curve;
};

class AnimationClip : public Object {
 public:
  AnimationClip(std::string name, float length, bool loop, std::vector<AnimationEvent> events)
      : AnimationClip(std::move(name), length, loop ? WrapMode::Loop : WrapMode::Default, std::move(events), {}) {}
  AnimationClip(std::string name, float length, WrapMode wrapMode, std::vector<AnimationEvent> events,
                std::vector<AnimationCurveBinding> curves);
  explicit AnimationClip(std::string name = "New Animation") : AnimationClip(std::move(name), 0, false, {}) {}

  // Seconds: the given length, or without one the last key of the curves.
  float length() const { return length_ > 0 ? length_ : curve_length_; }
  void SetLength(float seconds);
  // The clip's own wrap mode (a player's Default takes it).
  WrapMode wrapMode() const { return wrap_mode_; }
  void SetWrapMode(WrapMode mode) { wrap_mode_ = mode; }
  bool isLooping() const { return wrap_mode_ == WrapMode::Loop || wrap_mode_ == WrapMode::PingPong; }

  // In time order (events at one time in the order they were added).
  const std::vector<AnimationEvent>& events() const { return events_; }
  // Adds an event, also while the clip plays: it fires from the next
  // crossing of its time on.
  void AddEvent(AnimationEvent event);
  void SetEvents(std::vector<AnimationEvent> events);

  const std::vector<AnimationCurveBinding>& curves() const { return curves_; }
  // Sets the curve of one property; a curve without keys removes it.
  void SetCurve(std::string path, std::string type, std::string property, AnimationCurve curve);
  void ClearCurves();
  // Changes with every change of the curves, so players bind again.
  unsigned curveVersion() const { return curve_version_; }

 private:
  void CurvesChanged();

  float length_;
  float curve_length_ = 0;
  WrapMode wrap_mode_;
  unsigned curve_version_ = 0;
  std::vector<AnimationEvent> events_;
  std::vector<AnimationCurveBinding> curves_;
};

// What a load asks for: every type ("Object"), or one named type and its
// subtypes. Type names are the ones tables of contents use.
class AssetType {
 public:
  AssetType() = default;
  template <class T>
  static AssetType Of();
  static AssetType Any() { return {}; }
  // "Object", a built-in type name or a registered settings type; null-like
  // (isValid false) for an unknown name.
  static AssetType FromName(std::string_view name);

  const std::string& name() const { return name_; }
  bool isAny() const { return name_ == "Object"; }
  bool isValid() const { return valid_; }
  // The object is of this type.
  bool Is(const Object* obj) const;
  // An entry of the named type in a table of contents may hold one.
  bool Accepts(std::string_view entryType) const;

 private:
  AssetType(std::string name, bool (*is)(const Object&)) : name_(std::move(name)), is_(is) {}
  std::string name_ = "Object";
  bool (*is_)(const Object&) = nullptr;
  bool valid_ = true;
  bool settings_ = false;  // a registered settings type known by name only
};

// Builds an asset from its bytes by type name (every kind above plus
// "TextAsset", "GameObject", "SceneAsset", settings types and
// "AssetBundleManifest"). Main thread (templates become engine objects).
// Throws FormatError "source: problem"; NotFoundError for an unknown type.
std::shared_ptr<Object> BuildAsset(std::string_view typeName, SharedBytes bytes, std::string_view source,
                                   std::string assetName);
// Checks bytes the way BuildAsset reads them without building engine
// objects (for content tools). Throws as BuildAsset does.
void CheckAssetBytes(std::string_view typeName, std::string_view bytes, std::string_view source);
// The largest side of a picture in a bundle: what every OpenGL ES 3 phone
// takes (ES 3.0 asks for 2048; phones of the last decade give 4096).
inline constexpr int kMaxTextureSize = 4096;
// The asset type a file holds, by its name: ".prefab" GameObject, ".scene"
// SceneAsset, ".texture.png" Texture2D, ".png" Sprite, ".spriteatlas"
// SpriteAtlas, ".wav" and ".ogg" AudioClip, ".ttf"/".otf"/".font" Font, ".mat"
// Material, ".anim" AnimationClip, ".manifest" AssetBundleManifest, and
// TextAsset for anything else. Letter case of extensions is ignored.
std::string AssetTypeForFile(std::string_view fileName);
// The asset's name: the file name without the extension that typed it
// ("icon.texture.png" -> "icon", "main.lua.bytes" -> "main.lua").
std::string AssetNameForFile(std::string_view fileName);
// Built-in asset type names, in the order the content format lists them.
const std::vector<std::string>& AssetTypeNames();

// ---- details ----

namespace assets_detail {
template <class T>
bool IsA(const Object& o) {
  return dynamic_cast<const T*>(&o) != nullptr;
}
std::string AssetTypeNameOf(const std::type_info& type);
}  // namespace assets_detail

template <class T>
AssetType AssetType::Of() {
  if constexpr (std::is_same_v<T, Object>) {
    return Any();
  } else {
    return AssetType(assets_detail::AssetTypeNameOf(typeid(T)), &assets_detail::IsA<T>);
  }
}

}  // namespace engine
