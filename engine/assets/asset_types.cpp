#include "engine/assets/asset_types.h"

#include "engine/assets/mesh.h"

#include <boost/json.hpp>
#include <cstring>
#include <isa-l/crc.h>

#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/object_json.h"
#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/assets/settings_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/base/errors.h"
#include "engine/reflect/json.h"
#include "engine/reflect/reflect.h"

namespace engine {

void SpriteAtlas::AddSprite(std::string spriteName, Rect rect) {
  auto sprite = std::make_shared<Sprite>(std::move(spriteName), rect, name());
  sprite->SetTexture(texture_);
  sprites_.push_back(std::move(sprite));
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view spriteName) const {
  for (const auto& s : sprites_)
    if (s->name() == spriteName) return s;
  for (const auto& s : sprites_)
    if (EqualsIgnoreCase(s->name(), spriteName)) return s;
  return nullptr;
}

namespace {

[[noreturn]] void Bad(std::string_view source, const std::string& what) {
  throw FormatError(std::string(source) + ": " + what);
}

boost::json::object JsonObject(std::string_view bytes, std::string_view source) {
  boost::json::value v;
  try {
    v = ParseJson(bytes);
  } catch (const std::exception& e) {
    Bad(source, e.what());
  }
  if (!v.is_object()) Bad(source, "expected a JSON object");
  return std::move(v.get_object());
}

double Number(const boost::json::value& v, std::string_view source, const std::string& what) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return double(v.get_int64());
  if (v.is_uint64()) return double(v.get_uint64());
  Bad(source, what + " is not a number");
}

Rect RectOf(const boost::json::object& o, std::string_view source, const std::string& what) {
  const auto* r = o.if_contains("rect");
  if (!r) return {};
  if (!r->is_array() || r->get_array().size() != 4) Bad(source, what + ": \"rect\" is not [x, y, width, height]");
  const auto& a = r->get_array();
  return Rect{float(Number(a[0], source, what + " rect x")), float(Number(a[1], source, what + " rect y")),
              float(Number(a[2], source, what + " rect width")), float(Number(a[3], source, what + " rect height"))};
}

std::string TextOf(const boost::json::object& o, std::string_view key, std::string_view source) {
  const auto* v = o.if_contains(key);
  if (!v) return {};
  if (!v->is_string()) Bad(source, "\"" + std::string(key) + "\" is not a text");
  return std::string(v->get_string());
}

std::uint32_t Be32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool IsPng(std::string_view b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

void PngSize(std::string_view b, std::string_view source, int& w, int& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (!IsPng(b) || b.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) Bad(source, "not a PNG image");
  w = int(Be32(p + 16));
  h = int(Be32(p + 20));
  if (w <= 0 || h <= 0) Bad(source, "PNG image without a size");
  if (w > kMaxTextureSize || h > kMaxTextureSize)
    Bad(source, "a " + std::to_string(w) + " x " + std::to_string(h) + " picture is larger than the " +
                    std::to_string(kMaxTextureSize) + " pixels a side devices take");
}

// A mesh in its stored form: {"vertices": [x, y, z, ...], "normals", "uv",
// "colors" (r, g, b, a bytes), "subMeshes": [[i, ...], ...]}; what `ostrel
// pack` makes of glTF files. Checked as Mesh checks code: lengths, indices
// and the vertex limit.
std::shared_ptr<Mesh> ReadMesh(const boost::json::object& o, std::string_view source) {
  auto numbers = [&](const char* key, size_t group) {
    std::vector<float> out;
    const auto* v = o.if_contains(key);
    if (!v) return out;
    if (!v->is_array()) Bad(source, std::string("\"") + key + "\" is not a list of numbers");
    out.reserve(v->get_array().size());
    for (const auto& x : v->get_array()) out.push_back(float(Number(x, source, std::string("\"") + key + "\"")));
    if (out.size() % group != 0) Bad(source, std::string("\"") + key + "\" does not come in groups of " + std::to_string(group));
    return out;
  };
  const auto pos = numbers("vertices", 3), nor = numbers("normals", 3), uv = numbers("uv", 2), col = numbers("colors", 4);
  auto mesh = std::make_shared<Mesh>();
  try {
    std::vector<glm::vec3> v(pos.size() / 3), n(nor.size() / 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = {pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]};
    for (size_t i = 0; i < n.size(); ++i) n[i] = {nor[3 * i], nor[3 * i + 1], nor[3 * i + 2]};
    std::vector<glm::vec2> t(uv.size() / 2);
    for (size_t i = 0; i < t.size(); ++i) t[i] = {uv[2 * i], uv[2 * i + 1]};
    std::vector<glm::u8vec4> c(col.size() / 4);
    for (size_t i = 0; i < c.size(); ++i)
      for (int k = 0; k < 4; ++k) c[i][k] = static_cast<std::uint8_t>(std::clamp(col[4 * i + k], 0.0f, 255.0f));
    mesh->SetVertices(std::move(v));
    mesh->SetNormals(std::move(n));
    mesh->SetUVs(std::move(t));
    mesh->SetColors(std::move(c));
    if (const auto* subs = o.if_contains("subMeshes")) {
      if (!subs->is_array() || subs->get_array().empty()) Bad(source, "\"subMeshes\" is not a list of index lists");
      mesh->SetSubMeshCount(static_cast<int>(std::min<size_t>(subs->get_array().size(), 257)));
      int k = 0;
      for (const auto& sub : subs->get_array()) {
        if (!sub.is_array()) Bad(source, "a sub-mesh is not a list of indices");
        std::vector<int> idx;
        for (const auto& i : sub.get_array()) idx.push_back(int(Number(i, source, "a triangle index")));
        mesh->SetTriangles(std::move(idx), k++);
      }
    }
  } catch (const ArgumentError& e) {
    Bad(source, e.what());
  }
  return mesh;
}

struct Wav {
  int frequency = 0;
  int channels = 0;
  long long samples = 0;
};

Wav ReadWav(std::string_view b, std::string_view source) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    Bad(source, "not a WAV file (no RIFF/WAVE header)");
  Wav w;
  int bits = 0;
  bool fmt = false;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    std::uint32_t size = Le32(p + pos + 4);
    std::size_t body = pos + 8;
    if (std::memcmp(p + pos, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > b.size()) Bad(source, "WAV format chunk is cut short");
      w.channels = Le16(p + body + 2);
      w.frequency = int(Le32(p + body + 4));
      bits = Le16(p + body + 14);
      fmt = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      if (!fmt) Bad(source, "WAV data before its format chunk");
      if (w.channels <= 0 || bits <= 0 || w.frequency <= 0) Bad(source, "WAV format without channels, rate or sample size");
      std::uint64_t avail = std::min<std::uint64_t>(size, b.size() - body);
      w.samples = static_cast<long long>(avail / (std::uint64_t(w.channels) * ((bits + 7) / 8)));
      return w;
    }
    pos = body + size + (size & 1);
  }
  Bad(source, "WAV file without a data chunk");
}

constexpr std::string_view kAtlasKey = "ostrel.spriteatlas";

void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// The atlas JSON an atlas page carries in its iTXt chunk.
std::string AtlasTableOf(std::string_view png, std::string_view source) {
  const auto* p = reinterpret_cast<const unsigned char*>(png.data());
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = Be32(p + at);
    if (len > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4), data = png.substr(at + 8, len);
    if (type == "IEND") break;
    // keyword \0 compressed(0) method(0) language \0 translated keyword \0 text
    if (type == "iTXt" && data.size() > kAtlasKey.size() + 2 && data.substr(0, kAtlasKey.size()) == kAtlasKey &&
        data[kAtlasKey.size()] == '\0') {
      if (data[kAtlasKey.size() + 1] != 0) Bad(source, "the atlas table of the page is compressed");
      std::size_t lang = data.find('\0', kAtlasKey.size() + 3);
      std::size_t text = lang == std::string_view::npos ? lang : data.find('\0', lang + 1);
      if (text == std::string_view::npos) Bad(source, "the atlas table of the page is cut short");
      return std::string(data.substr(text + 1));
    }
    at += 12 + std::size_t(len);
  }
  Bad(source, "a PNG without an atlas table (\"ostrel.spriteatlas\"); pack the atlas with ostrel pack");
}

// An atlas from its JSON; with a page (width > 0) every rectangle must lie on it.
std::shared_ptr<SpriteAtlas> ReadAtlas(std::string_view json, std::string_view source, std::string name, int pageW,
                                       int pageH, std::shared_ptr<Texture2D> page) {
  auto o = JsonObject(json, source);
  const auto* list = o.if_contains("sprites");
  if (!list || !list->is_array()) Bad(source, "a sprite atlas needs an array \"sprites\"");
  auto atlas = std::make_shared<SpriteAtlas>(std::move(name), std::move(page));
  for (const auto& s : list->get_array()) {
    if (s.is_string()) {
      atlas->AddSprite(std::string(s.get_string()), {});
      continue;
    }
    if (!s.is_object()) Bad(source, "each sprite is a name or an object with \"name\"");
    std::string sn = TextOf(s.get_object(), "name", source);
    if (sn.empty()) Bad(source, "a sprite without a \"name\"");
    const Rect r = RectOf(s.get_object(), source, "sprite '" + sn + "'");
    if (r.width < 0 || r.height < 0) Bad(source, "sprite '" + sn + "': a negative size");
    if (pageW > 0 && (r.x < 0 || r.y < 0 || r.x + r.width > float(pageW) || r.y + r.height > float(pageH)))
      Bad(source, "sprite '" + sn + "': the rectangle leaves the page (" + std::to_string(pageW) + " x " +
                      std::to_string(pageH) + ")");
    atlas->AddSprite(std::move(sn), r);
  }
  return atlas;
}

std::shared_ptr<Object> BuildOwn(std::string_view type, std::string bytes, std::string_view source, std::string name,
                                 bool build) {
  if (type == "Texture2D") {
    int w = 0, h = 0;
    PngSize(bytes, source, w, h);
    if (!build) return nullptr;
    return std::make_shared<Texture2D>(std::move(name), w, h, std::move(bytes));
  }
  if (type == "Sprite") {
    if (IsPng(bytes)) {
      int w = 0, h = 0;
      PngSize(bytes, source, w, h);
      if (!build) return nullptr;
      auto sprite = std::make_shared<Sprite>(name, Rect{0, 0, float(w), float(h)});
      sprite->SetTexture(std::make_shared<Texture2D>(std::move(name), w, h, std::move(bytes)));
      return sprite;
    }
    auto o = JsonObject(bytes, source);
    Rect r = RectOf(o, source, "sprite");
    std::string atlas = TextOf(o, "atlas", source);
    if (!build) return nullptr;
    return std::make_shared<Sprite>(std::move(name), r, std::move(atlas));
  }
  if (type == "SpriteAtlas") {
    std::string table;
    std::shared_ptr<Texture2D> page;
    if (IsPng(bytes)) {
      int w = 0, h = 0;
      PngSize(bytes, source, w, h);
      table = AtlasTableOf(bytes, source);
      if (build) page = std::make_shared<Texture2D>(name, w, h, std::move(bytes));
      auto atlas = ReadAtlas(table, source, std::move(name), w, h, std::move(page));
      return build ? atlas : nullptr;
    }
    auto atlas = ReadAtlas(bytes, source, std::move(name), 0, 0, nullptr);
    return build ? atlas : nullptr;
  }
  if (type == "AudioClip") {
    Wav w = ReadWav(bytes, source);
    if (!build) return nullptr;
    return std::make_shared<AudioClip>(std::move(name), w.frequency, w.channels, w.samples);
  }
  if (type == "Font") {
    if (!build) return nullptr;
    return std::make_shared<Font>(std::move(name), std::move(bytes));
  }
  if (type == "Material") {
    auto o = JsonObject(bytes, source);
    std::string shader = TextOf(o, "shader", source);
    boost::json::object props;
    if (const auto* p = o.if_contains("properties")) {
      if (!p->is_object()) Bad(source, "\"properties\" is not an object");
      props = p->get_object();
    }
    if (!build) return nullptr;
    return std::make_shared<Material>(std::move(name), std::move(shader), std::move(props));
  }
  if (type == "Mesh") {
    auto mesh = ReadMesh(JsonObject(bytes, source), source);
    if (!build) return nullptr;
    mesh->SetName(std::move(name));
    return mesh;
  }
  if (type == "AnimationClip") {
    auto o = JsonObject(bytes, source);
    float length = 0;
    if (const auto* l = o.if_contains("length")) length = float(Number(*l, source, "\"length\""));
    if (length < 0) Bad(source, "\"length\" is negative");
    bool loop = false;
    if (const auto* l = o.if_contains("loop")) {
      if (!l->is_bool()) Bad(source, "\"loop\" is not true or false");
      loop = l->get_bool();
    }
    std::vector<AnimationEvent> events;
    if (const auto* ev = o.if_contains("events")) {
      if (!ev->is_array()) Bad(source, "\"events\" is not an array");
      for (const auto& e : ev->get_array()) {
        if (!e.is_object()) Bad(source, "each event is an object");
        AnimationEvent a;
        if (const auto* t = e.get_object().if_contains("time")) a.time = float(Number(*t, source, "event \"time\""));
        a.functionName = TextOf(e.get_object(), "function", source);
        a.parameter = TextOf(e.get_object(), "parameter", source);
        events.push_back(std::move(a));
      }
    }
    if (!build) return nullptr;
    return std::make_shared<AnimationClip>(std::move(name), length, loop, std::move(events));
  }
  if (type == "AssetBundleManifest") {
    auto m = AssetBundleManifest::Parse(bytes, source, std::move(name));
    return build ? m : nullptr;
  }
  return nullptr;
}

bool IsOwnType(std::string_view type) {
  for (const auto& n : AssetTypeNames())
    if (n == type) return true;
  return false;
}

}  // namespace

namespace {

struct FileKind {
  const char* suffix;
  const char* type;
};
constexpr FileKind kFileKinds[] = {
    {".prefab", "GameObject"}, {".scene", "SceneAsset"},      {".texture.png", "Texture2D"},
    {".png", "Sprite"},        {".spriteatlas", "SpriteAtlas"}, {".wav", "AudioClip"},
    {".ttf", "Font"},          {".otf", "Font"},              {".font", "Font"},
    {".mat", "Material"},      {".anim", "AnimationClip"},    {".manifest", "AssetBundleManifest"},
    {".mesh", "Mesh"},         {".gltf", "Mesh"},             {".glb", "Mesh"},
};

const FileKind* KindOfFile(std::string_view fileName) {
  for (const FileKind& k : kFileKinds) {
    std::string_view suffix(k.suffix);
    if (fileName.size() > suffix.size() && EqualsIgnoreCase(fileName.substr(fileName.size() - suffix.size()), suffix))
      return &k;
  }
  return nullptr;
}

}  // namespace

std::string PackSpriteAtlas(std::string_view atlasJson, std::string_view pagePng, std::string_view source) {
  int w = 0, h = 0;
  PngSize(pagePng, source, w, h);
  ReadAtlas(atlasJson, source, "check", w, h, nullptr);
  // The chunk goes right after IHDR (8 signature + 25 header bytes).
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  if (pagePng.size() <= kAfterHeader || Be32(reinterpret_cast<const unsigned char*>(pagePng.data()) + 8) != 13)
    Bad(source, "the PNG image is cut short or its header is damaged");
  std::string chunk = "iTXt";
  chunk.append(kAtlasKey);
  chunk.append(std::string_view("\0\0\0\0\0", 5));  // end of key, uncompressed, method, no language, no translation
  chunk.append(atlasJson);
  std::string out(pagePng.substr(0, kAfterHeader));
  PutBe32(out, std::uint32_t(chunk.size() - 4));
  out += chunk;
  PutBe32(out, crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
  out.append(pagePng.substr(kAfterHeader));
  return out;
}

std::string AssetTypeForFile(std::string_view fileName) {
  const FileKind* k = KindOfFile(fileName);
  return k ? k->type : "TextAsset";
}

std::string AssetNameForFile(std::string_view fileName) {
  if (const FileKind* k = KindOfFile(fileName)) return std::string(fileName.substr(0, fileName.size() - std::strlen(k->suffix)));
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

const std::vector<std::string>& AssetTypeNames() {
  static const std::vector<std::string> names{"TextAsset", "GameObject",    "SceneAsset", "Texture2D",
                                              "Sprite",    "SpriteAtlas",   "AudioClip",  "Font",
                                              "Material",  "AnimationClip", "AssetBundleManifest", "Mesh"};
  return names;
}

std::shared_ptr<Object> BuildAsset(std::string_view typeName, SharedBytes bytes, std::string_view source,
                                   std::string assetName) {
  if (typeName == "TextAsset" || typeName == "GameObject" || typeName == "SceneAsset" || !IsOwnType(typeName))
    return LoadAssetFromBytes(typeName, std::move(bytes), source, std::move(assetName));
  return BuildOwn(typeName, std::move(bytes).str(), source, std::move(assetName), true);
}

void CheckAssetBytes(std::string_view typeName, std::string_view bytes, std::string_view source) {
  if (typeName == "TextAsset") return;
  if (typeName == "GameObject" || typeName == "SceneAsset") {
    // Templates and scenes are built (engine objects, detached) to check them.
    LoadAssetFromBytes(typeName, std::string(bytes), source, "check");
    return;
  }
  if (IsOwnType(typeName)) {
    BuildOwn(typeName, std::string(bytes), source, "check", false);
    return;
  }
  if (!SettingsRegistry::Find(typeName)) Bad(source, "unknown asset type \"" + std::string(typeName) + "\"");
  SettingsRegistry::Load(typeName, bytes, source, "check");
}

AssetType AssetType::FromName(std::string_view name) {
  if (name == "Object" || name.empty()) return Any();
  static const std::pair<const char*, bool (*)(const Object&)> kinds[] = {
      {"TextAsset", &assets_detail::IsA<TextAsset>},     {"GameObject", &assets_detail::IsA<GameObject>},
      {"SceneAsset", &assets_detail::IsA<SceneAsset>},   {"Texture2D", &assets_detail::IsA<Texture2D>},
      {"Sprite", &assets_detail::IsA<Sprite>},           {"SpriteAtlas", &assets_detail::IsA<SpriteAtlas>},
      {"AudioClip", &assets_detail::IsA<AudioClip>},     {"Font", &assets_detail::IsA<Font>},
      {"Material", &assets_detail::IsA<Material>},       {"AnimationClip", &assets_detail::IsA<AnimationClip>},
      {"Mesh", &assets_detail::IsA<Mesh>},
      {"AssetBundleManifest", &assets_detail::IsA<AssetBundleManifest>},
      {"SettingsAsset", &assets_detail::IsA<SettingsAsset>},
  };
  for (const auto& [n, is] : kinds)
    if (EqualsIgnoreCase(n, name)) return AssetType(n, is);
  if (const auto* e = SettingsRegistry::Find(name)) {
    AssetType t(e->name, nullptr);
    t.settings_ = true;
    return t;
  }
  AssetType bad(std::string(name), nullptr);
  bad.valid_ = false;
  return bad;
}

bool AssetType::Is(const Object* obj) const {
  if (!obj) return false;
  if (isAny()) return true;
  if (settings_) {
    const auto* s = dynamic_cast<const SettingsAsset*>(obj);
    return s && EqualsIgnoreCase(s->typeName(), name_);
  }
  return is_ && is_(*obj);
}

bool AssetType::Accepts(std::string_view entryType) const {
  if (isAny()) return true;
  if (EqualsIgnoreCase(entryType, name_)) return true;
  if (name_ == "SettingsAsset") return SettingsRegistry::Find(entryType) != nullptr;
  return false;
}

namespace assets_detail {

std::string AssetTypeNameOf(const std::type_info& type) {
  static const std::pair<const std::type_info*, const char*> kinds[] = {
      {&typeid(TextAsset), "TextAsset"},     {&typeid(GameObject), "GameObject"},
      {&typeid(SceneAsset), "SceneAsset"},   {&typeid(Texture2D), "Texture2D"},
      {&typeid(Sprite), "Sprite"},           {&typeid(SpriteAtlas), "SpriteAtlas"},
      {&typeid(AudioClip), "AudioClip"},     {&typeid(Font), "Font"},
      {&typeid(Material), "Material"},       {&typeid(AnimationClip), "AnimationClip"},
      {&typeid(Mesh), "Mesh"},
      {&typeid(AssetBundleManifest), "AssetBundleManifest"},
      {&typeid(SettingsAsset), "SettingsAsset"},
  };
  for (const auto& [t, n] : kinds)
    if (*t == type) return n;
  if (const auto* e = SettingsRegistry::FindByType(type)) return e->name;
  return type.name();
}

}  // namespace assets_detail

}  // namespace engine
