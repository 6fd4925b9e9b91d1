/*
 * Turns the stored bytes of an asset into engine objects, and checks or packs such bytes for
 * content tools. BuildAsset and CheckAssetBytes pick a path by type name; the formats handled here
 * go through BuildOwn, whose `build` flag chooses between returning an object and merely
 * validating. The readers below it throw FormatError with the source name in front, and several
 * JSON paths then add a line and column. Pack functions store JSON in a PNG text chunk that
 * BuildOwn reads back. The rest maps file names and C++ types to asset type names and keeps clip
 * events and curves in order.
 */
#include "engine/assets/asset_types.h"

#include "engine/assets/mesh.h"

#include <boost/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <isa-l/crc.h>
#include <vorbis/vorbisfile.h>

#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/asset_reference.h"
#include "engine/assets/motion_assets.h"
#include "engine/assets/object_json.h"
#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/assets/shader.h"
#include "engine/assets/settings_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/reflect/json.h"
#include "engine/reflect/json_position.h"
#include "engine/reflect/reflect.h"

namespace engine {

// Edges are x left, y bottom, z right and w top. All checks come before the assignment, so a
// refused border leaves the old one in place. On a 32 x 16 sprite, left 20 with right 16 needs 36
// pixels and throws.
void Sprite::SetBorder(const glm::vec4& b) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(b[i]) || b[i] < 0) throw ArgumentError("a sprite's border edges are 0 or more pixels");
  if (b.x + b.z > rect_.width || b.y + b.w > rect_.height)
    throw ArgumentError("the border is wider or taller than the sprite's " + std::to_string(int(rect_.width)) + " x " +
                        std::to_string(int(rect_.height)) + " pixels");
  border_ = b;
}

void Sprite::SetPixelsPerUnit(float ppu) {
  if (!std::isfinite(ppu) || ppu <= 0) throw ArgumentError("a sprite's pixels per unit must be above 0");
  pixels_per_unit_ = ppu;
}

// Passes the atlas name and page on to the sprite. The returned reference stays good as more
// sprites are added, because the list holds pointers and not the sprites themselves. Names are not
// checked for duplicates; GetSprite answers the first one added.
Sprite& SpriteAtlas::AddSprite(std::string spriteName, Rect rect) {
  auto sprite = std::make_shared<Sprite>(std::move(spriteName), rect, name());
  sprite->SetTexture(texture_);
  sprites_.push_back(std::move(sprite));
  return *sprites_.back();
}

// An exact match anywhere in the list wins over a match by letters alone, so "Icon" and "icon" in
// one atlas can both be reached.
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

// Parser errors of any kind come out as FormatError with the source in front, so callers handle
// one exception type. The object is moved out of the parsed value, not copied.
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

// JSON keeps whole numbers and fractions as different kinds, so 1, 1.5 and a value above the
// signed 64-bit range each need their own case.
double Number(const boost::json::value& v, std::string_view source, const std::string& what) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return double(v.get_int64());
  if (v.is_uint64()) return double(v.get_uint64());
  Bad(source, what + " is not a number");
}

// No "rect" gives an empty rectangle; one that is present must have exactly four numbers. Signs
// and limits are left to the caller.
Rect RectOf(const boost::json::object& o, std::string_view source, const std::string& what) {
  const auto* r = o.if_contains("rect");
  if (!r) return {};
  if (!r->is_array() || r->get_array().size() != 4) Bad(source, what + ": \"rect\" is not [x, y, width, height]");
  const auto& a = r->get_array();
  return Rect{float(Number(a[0], source, what + " rect x")), float(Number(a[1], source, what + " rect y")),
              float(Number(a[2], source, what + " rect width")), float(Number(a[3], source, what + " rect height"))};
}

// Absent and empty text look the same to the caller, which is why required names are tested with
// empty() afterwards.
std::string TextOf(const boost::json::object& o, std::string_view key, std::string_view source) {
  const auto* v = o.if_contains(key);
  if (!v) return {};
  if (!v->is_string()) Bad(source, "\"" + std::string(key) + "\" is not a text");
  return std::string(v->get_string());
}

// A sprite's data beside its rectangle: "border" [left, bottom, right, top]
// in pixels and "pixelsPerUnit". Problems name the field (`at`: the path of
// the sprite's object, "" for a document of its own) so that the reader can
// give their line and column.
void ReadSpriteData(const boost::json::object& o, Sprite& sprite, std::string_view source, const std::string& at) {
  // For a sprite inside an atlas `at` is like "sprites[2]", giving "field 'sprites[2].border'"; a
  // document of its own gives "field 'border'".
  const std::string prefix = at.empty() ? "field '" : "field '" + at + ".";
  if (const auto* b = o.if_contains("border")) {
    const auto* a = b->if_array();
    glm::vec4 border(0.0f);
    // `ok` guards the loop, so entries are read only after the list is known to have four of them,
    // and reading stops at the first that is not a number.
    bool ok = a && a->size() == 4;
    for (std::size_t i = 0; ok && i < 4; ++i) {
      ok = (*a)[i].is_number();
      if (ok) border[int(i)] = float((*a)[i].to_number<double>());
    }
    if (!ok) Bad(source, prefix + "border': expected [left, bottom, right, top] in pixels");
    try {
      // SetBorder compares with the sprite's rectangle, so the rectangle must be set before this
      // runs. Its ArgumentError is turned into a FormatError that names the field.
      sprite.SetBorder(border);
    } catch (const ArgumentError& e) {
      Bad(source, prefix + "border': " + e.what());
    }
  }
  if (const auto* p = o.if_contains("pixelsPerUnit")) {
    // Written as !(x > 0) so that a NaN is refused as well.
    if (!p->is_number() || !(p->to_number<double>() > 0) || !std::isfinite(p->to_number<double>()))
      Bad(source, prefix + "pixelsPerUnit': expected a number above 0");
    sprite.SetPixelsPerUnit(float(p->to_number<double>()));
  }
}

// PNG stores its numbers with the highest byte first; the Le readers below serve WAV, which stores
// the lowest first.
std::uint32_t Be32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool IsPng(std::string_view b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

// Reads the size from the header without decoding the picture. The 24 bytes needed are the 8-byte
// signature, the chunk's length and type (4 each), then width at 16 and height at 20.
void PngSize(std::string_view b, std::string_view source, int& w, int& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (!IsPng(b) || b.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) Bad(source, "not a PNG image");
  w = int(Be32(p + 16));
  h = int(Be32(p + 20));
  // A stored size with its top bit set turns negative as an int, so this refuses it along with
  // zero.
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
  // Reads one flat list and checks that it divides into groups: "vertices" with 7 numbers fails,
  // since 7 is not a multiple of 3. An absent key gives an empty list, which leaves that attribute
  // empty.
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
  const auto uv2 = numbers("uv2", 2), bones = numbers("boneWeights", 8), poses = numbers("bindposes", 16);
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
    std::vector<glm::vec2> t2(uv2.size() / 2);
    for (size_t i = 0; i < t2.size(); ++i) t2[i] = {uv2[2 * i], uv2[2 * i + 1]};
    mesh->SetUV2s(std::move(t2));
    // Four bone indices then their four weights, a vertex.
    std::vector<BoneWeight> w(bones.size() / 8);
    for (size_t i = 0; i < w.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        const float index = bones[8 * i + k];
        // The floor test refuses fractions and NaN, and the range test keeps the cast to int in
        // bounds.
        if (index != std::floor(index) || !(index >= 0 && index < Mesh::kMaxBones))
          Bad(source, "a bone index is not a whole number from 0 to " + std::to_string(Mesh::kMaxBones - 1));
        w[i].boneIndex[k] = static_cast<int>(index);
        // Vertex i owns numbers 8i to 8i+7: for vertex 1 the indices are at 8 to 11 and their
        // weights at 12 to 15.
        w[i].weight[k] = bones[8 * i + 4 + k];
      }
    mesh->SetBoneWeights(std::move(w));
    std::vector<glm::mat4> b(poses.size() / 16);
    for (size_t i = 0; i < b.size(); ++i)
      for (int k = 0; k < 16; ++k) b[i][k / 4][k % 4] = poses[16 * i + k];  // column by column
    mesh->SetBindposes(std::move(b));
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
    // What Mesh refuses arrives as ArgumentError without a file name; this adds the source.
    Bad(source, e.what());
  }
  return mesh;
}

// What both audio readers report. `samples` counts per channel, so samples divided by frequency is
// the length in seconds.
struct Wav {
  int frequency = 0;
  int channels = 0;
  long long samples = 0;
};

// Walks the RIFF chunks from byte 12 until the sound data is found, skipping kinds it does not
// know. Sound data is measured, not decoded.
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
      // The size field and the bytes really present are both tested, because the fields below read
      // up to 16 bytes into the body.
      if (size < 16 || body + 16 > b.size()) Bad(source, "WAV format chunk is cut short");
      w.channels = Le16(p + body + 2);
      w.frequency = int(Le32(p + body + 4));
      bits = Le16(p + body + 14);
      fmt = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      // The sample count needs channels and bits, so the format has to come first.
      if (!fmt) Bad(source, "WAV data before its format chunk");
      if (w.channels <= 0 || bits <= 0 || w.frequency <= 0) Bad(source, "WAV format without channels, rate or sample size");
      // A declared size larger than the file is cut to what is there.
      std::uint64_t avail = std::min<std::uint64_t>(size, b.size() - body);
      // Bits are rounded up to whole bytes. 4000 bytes of 16-bit stereo are 4000 / (2 * 2) = 1000
      // samples per channel.
      w.samples = static_cast<long long>(avail / (std::uint64_t(w.channels) * ((bits + 7) / 8)));
      return w;
    }
    // Chunks start on even offsets: a body of 5 bytes is followed by one byte of padding, so the
    // walk moves on by 6.
    pos = body + size + (size & 1);
  }
  Bad(source, "WAV file without a data chunk");
}

// Ogg Vorbis: rate, channels and length from the stream's headers and its
// last page, read from memory.
struct MemFile {
  std::string_view b;
  std::size_t pos = 0;
};
// Follows fread: answers the number of whole items, less than asked near the end and 0 at the end.
size_t MemRead(void* out, size_t size, size_t n, void* src) {
  auto* f = static_cast<MemFile*>(src);
  std::size_t want = size * n;
  std::size_t got = std::min(want, f->b.size() - f->pos);
  std::memcpy(out, f->b.data() + f->pos, got);
  f->pos += got;
  return size ? got / size : 0;
}
int MemSeek(void* src, ogg_int64_t off, int whence) {
  auto* f = static_cast<MemFile*>(src);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(f->pos) : ogg_int64_t(f->b.size());
  ogg_int64_t to = base + off;
  // The position just past the last byte is allowed, since seeking to the end is how a stream's
  // length is found. A refused seek leaves the position alone.
  if (to < 0 || to > ogg_int64_t(f->b.size())) return -1;
  f->pos = std::size_t(to);
  return 0;
}
long MemTell(void* src) { return long(static_cast<MemFile*>(src)->pos); }

bool IsOgg(std::string_view b) { return b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0; }

Wav ReadOgg(std::string_view b, std::string_view source) {
  MemFile f{b};
  OggVorbis_File vf;
  // The missing close callback tells vorbisfile that there is nothing to close; the bytes belong
  // to the caller.
  ov_callbacks cb{&MemRead, &MemSeek, nullptr, &MemTell};
  if (ov_open_callbacks(&f, &vf, nullptr, 0, cb) != 0) Bad(source, "not an Ogg Vorbis stream");
  Wav w;
  const vorbis_info* info = ov_info(&vf, -1);
  if (info) {
    w.channels = info->channels;
    w.frequency = int(info->rate);
  }
  ogg_int64_t total = ov_pcm_total(&vf, -1);
  // Cleared before the check below, which may throw; otherwise the decoder's memory would leak.
  // `w` already has its copies of the header fields.
  ov_clear(&vf);
  if (w.channels <= 0 || w.frequency <= 0 || total < 0) Bad(source, "Ogg Vorbis stream without channels, rate or length");
  w.samples = total;
  return w;
}

constexpr std::string_view kAtlasKey = "ostrel.spriteatlas";
constexpr std::string_view kSpriteKey = "ostrel.sprite";

// Appends four bytes, highest first: 258 becomes 0, 0, 1, 2.
void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// The text a PNG carries in its uncompressed iTXt chunk under `key`, if any.
std::optional<std::string> TextChunkOf(std::string_view png, std::string_view key, std::string_view source) {
  const std::string_view kAtlasKey = key;
  const auto* p = reinterpret_cast<const unsigned char*>(png.data());
  for (std::size_t at = 8; at + 12 <= png.size();) {
    // Each chunk is length, type, data and checksum, so 12 bytes surround the data. The loop
    // condition makes the subtraction below safe from wrapping round.
    const std::uint32_t len = Be32(p + at);
    if (len > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4), data = png.substr(at + 8, len);
    if (type == "IEND") break;
    // keyword \0 compressed(0) method(0) language \0 translated keyword \0 text
    if (type == "iTXt" && data.size() > kAtlasKey.size() + 2 && data.substr(0, kAtlasKey.size()) == kAtlasKey &&
        data[kAtlasKey.size()] == '\0') {
      if (data[kAtlasKey.size() + 1] != 0) Bad(source, "the \"" + std::string(key) + "\" text of the PNG is compressed");
      // The language tag starts three bytes past the key, after its end mark, the compression flag
      // and the method.
      std::size_t lang = data.find('\0', kAtlasKey.size() + 3);
      // The search for the second end mark is skipped when the first was not found, and a single
      // test below covers both cases.
      std::size_t text = lang == std::string_view::npos ? lang : data.find('\0', lang + 1);
      if (text == std::string_view::npos) Bad(source, "the \"" + std::string(key) + "\" text of the PNG is cut short");
      return std::string(data.substr(text + 1));
    }
    at += 12 + std::size_t(len);
  }
  return std::nullopt;
}

// The atlas JSON an atlas page carries in its iTXt chunk.
std::string AtlasTableOf(std::string_view png, std::string_view source) {
  if (auto table = TextChunkOf(png, kAtlasKey, source)) return std::move(*table);
  Bad(source, "a PNG without an atlas table (\"ostrel.spriteatlas\"); pack the atlas with ostrel pack");
}

// The PNG with `text` in an iTXt chunk keyed `key` right after its header.
std::string WithTextChunk(std::string_view png, std::string_view key, std::string_view text, std::string_view source) {
  // The chunk goes right after IHDR (8 signature + 25 header bytes).
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  // Guards the fixed offset: a header of another length would put the new chunk in the middle of
  // it.
  if (png.size() <= kAfterHeader || Be32(reinterpret_cast<const unsigned char*>(png.data()) + 8) != 13)
    Bad(source, "the PNG image is cut short or its header is damaged");
  std::string chunk = "iTXt";
  chunk.append(key);
  chunk.append(std::string_view("\0\0\0\0\0", 5));  // end of key, uncompressed, method, no language, no translation
  chunk.append(text);
  std::string out(png.substr(0, kAfterHeader));
  // The stored length leaves out the 4 type letters, while the checksum below covers them together
  // with the data.
  PutBe32(out, std::uint32_t(chunk.size() - 4));
  out += chunk;
  // PNG uses the same CRC-32 as gzip, seeded with 0 in this function's convention.
  PutBe32(out, crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
  out.append(png.substr(kAfterHeader));
  return out;
}

// An atlas from its JSON; with a page (width > 0) every rectangle must lie on it.
std::shared_ptr<SpriteAtlas> ReadAtlas(std::string_view json, std::string_view source, std::string name, int pageW,
                                       int pageH, std::shared_ptr<Texture2D> page) {
  auto o = JsonObject(json, source);
  const auto* list = o.if_contains("sprites");
  if (!list || !list->is_array()) Bad(source, "a sprite atlas needs an array \"sprites\"");
  auto atlas = std::make_shared<SpriteAtlas>(std::move(name), std::move(page));
  for (const auto& s : list->get_array()) {
    // The short form: a bare name gives a sprite with an empty rectangle, to which the page check
    // does not apply.
    if (s.is_string()) {
      atlas->AddSprite(std::string(s.get_string()), {});
      continue;
    }
    if (!s.is_object()) Bad(source, "each sprite is a name or an object with \"name\"");
    std::string sn = TextOf(s.get_object(), "name", source);
    if (sn.empty()) Bad(source, "a sprite without a \"name\"");
    const Rect r = RectOf(s.get_object(), source, "sprite '" + sn + "'");
    if (r.width < 0 || r.height < 0) Bad(source, "sprite '" + sn + "': a negative size");
    // On a 256 x 256 page x 200 with width 64 ends at 264 and is refused; ending exactly at 256 is
    // accepted.
    if (pageW > 0 && (r.x < 0 || r.y < 0 || r.x + r.width > float(pageW) || r.y + r.height > float(pageH)))
      Bad(source, "sprite '" + sn + "': the rectangle leaves the page (" + std::to_string(pageW) + " x " +
                      std::to_string(pageH) + ")");
    Sprite& sprite = atlas->AddSprite(sn, r);
    try {
      // The position in the array is found by subtracting addresses, so the loop must go over the
      // list by reference, as it does.
      ReadSpriteData(s.get_object(), sprite, source, "sprites[" + std::to_string(&s - list->get_array().data()) + "]");
    } catch (const FormatError& e) {
      throw FormatError(WithJsonPosition(source, json, e.what()));
    }
  }
  return atlas;
}

// The shared empty array lets callers loop over an absent list without a special case. The result
// refers into `o` or to that static, so `o` must outlive it.
const boost::json::array& ArrayOf(const boost::json::object& o, std::string_view key, std::string_view source,
                                  const std::string& what) {
  static const boost::json::array empty;
  const auto* v = o.if_contains(key);
  if (!v) return empty;
  if (!v->is_array()) Bad(source, what + "\"" + std::string(key) + "\" is not an array");
  return v->get_array();
}

const boost::json::object& ObjectIn(const boost::json::value& v, std::string_view source, const std::string& what) {
  if (!v.is_object()) Bad(source, what + " is not an object");
  return v.get_object();
}

// The fallback stands in for an absent key alone; a value of the wrong kind is an error and does
// not fall back quietly. BoolOf and EnumOf follow the same rule.
double FiniteOf(const boost::json::object& o, std::string_view key, double fallback, std::string_view source,
                const std::string& what) {
  const auto* v = o.if_contains(key);
  if (!v) return fallback;
  double d = Number(*v, source, what + "\"" + std::string(key) + "\"");
  if (!std::isfinite(d)) Bad(source, what + "\"" + std::string(key) + "\" is not finite");
  return d;
}

bool BoolOf(const boost::json::object& o, std::string_view key, bool fallback, std::string_view source,
            const std::string& what) {
  const auto* v = o.if_contains(key);
  if (!v) return fallback;
  if (!v->is_bool()) Bad(source, what + "\"" + std::string(key) + "\" is not true or false");
  return v->get_bool();
}

template <class E>
E EnumOf(const boost::json::object& o, std::string_view key, E fallback, std::string_view source,
         const std::string& what) {
  const auto* v = o.if_contains(key);
  if (!v) return fallback;
  E e;
  if (!v->is_string() || !EnumFromName(std::string_view(v->get_string()), e))
    Bad(source, what + "\"" + std::string(key) + "\" is not a known name");
  return e;
}

// A message at a time: {"time", "function", "parameter", "int", "float"}.
AnimationEvent ReadMessage(const boost::json::object& o, std::string_view source, const std::string& what) {
  AnimationEvent e;
  e.time = float(FiniteOf(o, "time", 0, source, what));
  e.functionName = TextOf(o, "function", source);
  if (e.functionName.empty()) Bad(source, what + "names no \"function\"");
  e.parameter = TextOf(o, "parameter", source);
  e.floatParameter = float(FiniteOf(o, "float", 0, source, what));
  // Checked against the 32-bit limits before narrowing, so 3000000000 is reported and not wrapped
  // to a negative number.
  if (const auto* i = o.if_contains("int")) {
    if (!i->is_int64() || i->get_int64() < INT32_MIN || i->get_int64() > INT32_MAX)
      Bad(source, what + "\"int\" is not a 32-bit integer");
    e.intParameter = int(i->get_int64());
  }
  return e;
}

// A clip from its JSON object (a ".anim" file, or a clip inside a controller
// or a timeline).
std::shared_ptr<AnimationClip> ReadClip(const boost::json::object& o, std::string_view source, std::string name) {
  auto finite = [&](const boost::json::value& v, const std::string& what) {
    double d = Number(v, source, what);
    if (!std::isfinite(d)) Bad(source, what + " is not finite");
    return float(d);
  };
  auto wrapOf = [&](const boost::json::object& obj, std::string_view key, WrapMode fallback) {
    const auto* w = obj.if_contains(key);
    if (!w) return fallback;
    WrapMode m;
    if (!w->is_string() || !EnumFromName(std::string_view(w->get_string()), m))
      Bad(source, "\"" + std::string(key) + "\" is not one of Default, Once, Loop, PingPong, ClampForever");
    return m;
  };
  float length = 0;
  if (const auto* l = o.if_contains("length")) length = finite(*l, "\"length\"");
  if (length < 0) Bad(source, "\"length\" is negative");
  bool loop = false;
  if (const auto* l = o.if_contains("loop")) {
    if (!l->is_bool()) Bad(source, "\"loop\" is not true or false");
    loop = l->get_bool();
  }
  // "loop" only picks the default: with "loop": true and "wrapMode": "Once" the clip plays once.
  WrapMode wrap = wrapOf(o, "wrapMode", loop ? WrapMode::Loop : WrapMode::Default);
  std::vector<AnimationEvent> events;
  if (const auto* ev = o.if_contains("events")) {
    if (!ev->is_array()) Bad(source, "\"events\" is not an array");
    for (const auto& e : ev->get_array()) {
      if (!e.is_object()) Bad(source, "each event is an object");
      events.push_back(ReadMessage(e.get_object(), source, "an event "));
    }
  }
  std::vector<AnimationCurveBinding> curves;
  if (const auto* cv = o.if_contains("curves")) {
    if (!cv->is_array()) Bad(source, "\"curves\" is not an array");
    for (const auto& c : cv->get_array()) {
      if (!c.is_object()) Bad(source, "each curve is an object");
      const auto& co = c.get_object();
      AnimationCurveBinding bnd;
      bnd.path = TextOf(co, "path", source);
      bnd.type = TextOf(co, "type", source);
      bnd.property = TextOf(co, "property", source);
      // An empty path is accepted, unlike an empty type or property.
      if (bnd.type.empty() || bnd.property.empty()) Bad(source, "a curve needs a \"type\" and a \"property\"");
      std::string what = "curve " + bnd.type + "." + bnd.property;
      const auto* keys = co.if_contains("keys");
      if (!keys || !keys->is_array()) Bad(source, what + ": \"keys\" is not an array");
      std::vector<Keyframe> kf;
      for (const auto& k : keys->get_array()) {
        Keyframe key;
        if (k.is_array()) {
          const auto& ka = k.get_array();
          // For example [0.5, 2] is value 2 at half a second with the default slopes, and [0.5, 2,
          // 0, 1] adds slope 0 in and 1 out.
          if (ka.size() != 2 && ka.size() != 4) Bad(source, what + ": a key is [time, value] or [time, value, in, out]");
          key.time = finite(ka[0], what + " key time");
          key.value = finite(ka[1], what + " key value");
          if (ka.size() == 4) {
            key.inTangent = float(Number(ka[2], source, what + " key slope"));
            key.outTangent = float(Number(ka[3], source, what + " key slope"));
          }
        } else if (k.is_object()) {
          const auto& ko = k.get_object();
          auto num = [&](const char* name, bool anyFloat) {
            const auto* v = ko.if_contains(name);
            if (!v) return 0.0f;
            // Slopes skip the finite check that time and value get, in both forms of a key.
            return anyFloat ? float(Number(*v, source, what + " key " + name)) : finite(*v, what + " key " + name);
          };
          key = Keyframe(num("time", false), num("value", false), num("inTangent", true), num("outTangent", true));
        } else {
          Bad(source, what + ": a key is an array or an object");
        }
        kf.push_back(key);
      }
      bnd.curve.SetKeys(std::move(kf));
      bnd.curve.preWrapMode = wrapOf(co, "preWrapMode", WrapMode::Once);
      bnd.curve.postWrapMode = wrapOf(co, "postWrapMode", WrapMode::Once);
      curves.push_back(std::move(bnd));
    }
  }
  return std::make_shared<AnimationClip>(std::move(name), length, wrap, std::move(events), std::move(curves));
}

// Names inside a controller or timeline that find nothing: refused when
// content is checked (ostrel pack); at run time one error line naming the
// file and the name, and the rest loads.
struct NameCheck {
  std::string_view source;
  bool strict;
  // Returns only at run time, when not strict, so each caller must go on without the thing it
  // looked for.
  void Missing(const std::string& what) const {
    if (strict) Bad(source, what);
    Log::Error(std::string(source) + ": " + what);
  }
};

std::shared_ptr<AnimatorController> ReadController(const boost::json::object& o, const NameCheck& names,
                                                   std::string name);
std::shared_ptr<TimelineAsset> ReadTimeline(const boost::json::object& o, const NameCheck& names, std::string name);

// A material file: {"shader": "Unlit/Color", "properties": {"_Color": [1, 0, 0, 1]}, "renderQueue": 2000}.
// A running game reads what it can (the error shader for a name the library
// lacks, values of another form left out); when content is checked
// (`strict`), those are errors, as are undeclared properties and other keys.
std::shared_ptr<Material> ReadMaterial(const boost::json::object& o, std::string_view source, std::string name,
                                       bool strict) {
  const auto* shaderValue = o.if_contains("shader");
  if (shaderValue && !shaderValue->is_string()) Bad(source, "field 'shader': expected the name of a shader");
  const std::string shader = shaderValue ? std::string(shaderValue->get_string()) : std::string();
  // The last supported shader of that name wins. Null is allowed outside strict mode, and the
  // material is then built with the unknown name.
  const Shader* found = nullptr;
  for (const Shader* sh : Shader::All())
    if (sh->isSupported() && sh->name() == shader) found = sh;
  if (strict) {
    for (const auto& [key, v] : o)
      if (key != "shader" && key != "properties" && key != "renderQueue")
        Bad(source, "unknown key \"" + std::string(key) + "\" (a material has \"shader\", \"properties\" and \"renderQueue\")");
    // Past this point `found` is set whenever `strict` is, which the property loop relies on when
    // it lists the declared names.
    if (!found) {
      std::string names;
      for (const Shader* sh : Shader::All())
        if (sh->isSupported()) names += (names.empty() ? "" : ", ") + sh->name();
      Bad(source, std::string(shaderValue ? "field 'shader': " : "") + "unknown shader \"" + shader +
                      "\" (the library has " + names + ")");
    }
  }
  boost::json::object props;
  if (const auto* p = o.if_contains("properties")) {
    if (!p->is_object()) Bad(source, "field 'properties': expected an object of the shader's properties");
    props = p->get_object();
  }
  // Outside strict mode the loop runs over an empty object, so the forms of the values are not
  // checked in a running game.
  for (const auto& [key, v] : strict ? props : boost::json::object()) {
    const std::string at = "field 'properties." + std::string(key) + "': ";
    const Shader::Property* declared = found ? found->FindProperty(key) : nullptr;
    if (strict && !declared) {
      std::string names;
      for (const auto& d : found->properties()) names += (names.empty() ? "" : ", ") + d.name;
      Bad(source, "field 'properties': unknown key \"" + std::string(key) + "\" (the shader \"" + shader +
                      "\" has " + (names.empty() ? std::string("no properties") : names) + ")");
    }
    const auto type = declared ? declared->type : v.is_number() ? Shader::PropertyType::Float : Shader::PropertyType::Vector;
    const auto* a = v.if_array();
    bool numbers = a != nullptr;
    // Stops at the first entry that is not a number. A value that is no array leaves `numbers`
    // false, and `a` is then not touched by the cases below.
    for (std::size_t i = 0; numbers && i < a->size(); ++i) numbers = (*a)[i].is_number();
    switch (type) {
      case Shader::PropertyType::Float:
        if (!v.is_number()) Bad(source, at + "expected a number");
        break;
      case Shader::PropertyType::Color:
        if (!numbers || a->size() < 3 || a->size() > 4) Bad(source, at + "expected a colour [r, g, b] or [r, g, b, a]");
        break;
      case Shader::PropertyType::Vector:
        if (!numbers || a->size() < 2 || a->size() > 4) Bad(source, at + "expected a vector of 2 to 4 numbers");
        break;
      case Shader::PropertyType::Texture:
        if (!v.is_object() && !v.is_null()) Bad(source, at + "expected an asset reference {\"resource\"} or {\"bundle\", \"asset\"}");
        break;
    }
  }
  // -1 means not given, or not usable in a running game, and leaves the material's own queue as it
  // is.
  int queue = -1;
  if (const auto* q = o.if_contains("renderQueue")) {
    if (q->is_int64() && q->get_int64() >= 0 && q->get_int64() <= 5000)
      queue = int(q->get_int64());
    else if (strict)
      Bad(source, "field 'renderQueue': expected a whole number from 0 to 5000");
  }
  auto m = std::make_shared<Material>(std::move(name), shader, props);
  if (queue >= 0) m->SetRenderQueue(queue);
  // Textures name assets as scene data does; the material keeps them loaded.
  for (const auto& [key, v] : props) {
    const Shader::Property* declared = found ? found->FindProperty(key) : nullptr;
    // An object under a key the shader does not declare is still tried as a texture; one under a
    // declared number, colour or vector is skipped.
    if (!v.is_object() || (declared && declared->type != Shader::PropertyType::Texture)) continue;
    const JsonPath root;
    const JsonPath at = root.Field("properties");
    const JsonPath field = at.Field(key);
    AssetAddress address;
    try {
      address = ReadAssetAddress(v, field);
    } catch (const FormatError& e) {
      Bad(source, e.what());
    }
    std::string error;
    // The origin scope tells the resolver which bundle this material came from, so the scope must
    // be open while the material is built.
    AssetReferences::Resolved r = AssetReferences::Resolve(address, AssetType::Of<Texture2D>(), BundleOriginScope::current(), error);
    auto* texture = dynamic_cast<Texture2D*>(r.asset.get());
    if (!texture) {
      if (strict || AssetReferences::failOnBadReference()) Bad(source, "field '" + field.ToString() + "': " + error);
      Log::Error(std::string(source) + ": field '" + field.ToString() + "': " + error);
      continue;
    }
    m->SetTexture(key, texture);
    // The material was given a raw pointer, so ownership of the texture, of what it needs and of
    // any hold follows here; without it the texture could go while still in use.
    m->Keep(std::move(r.asset));
    if (r.keep) m->Keep(std::move(r.keep));
    if (r.hold) m->Keep(std::shared_ptr<const AssetHold>(std::move(r.hold)));
  }
  return m;
}

// With `build` false the bytes are validated and the answer is null; with it true, null means a
// type without a case here. `bytes` is taken by value so that pictures, sounds and fonts can move
// it into the asset, after the header has been read.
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
    // The name is copied here because the texture takes it by move further down. The sprite covers
    // the whole picture.
    auto sprite = std::make_shared<Sprite>(name, Rect{0, 0, float(w), float(h)});
    if (auto data = TextChunkOf(bytes, kSpriteKey, source)) {
      try {
        ReadSpriteData(JsonObject(*data, source), *sprite, source, "");
      } catch (const FormatError& e) {
        // The position is worked out within the embedded JSON, not within the PNG's bytes.
        throw FormatError(WithJsonPosition(source, *data, e.what()));
      }
    }
    if (!build) return nullptr;
    sprite->SetTexture(std::make_shared<Texture2D>(std::move(name), w, h, std::move(bytes)));
    return sprite;
  }
  auto o = JsonObject(bytes, source);
  Rect r = RectOf(o, source, "sprite");
  std::string atlas = TextOf(o, "atlas", source);
  // A sprite described by JSON has no picture yet, just a rectangle and the name of its atlas.
  auto sprite = std::make_shared<Sprite>(std::move(name), r, std::move(atlas));
  try {
    ReadSpriteData(o, *sprite, source, "");
  } catch (const FormatError& e) {
    throw FormatError(WithJsonPosition(source, bytes, e.what()));
  }
  return build ? sprite : nullptr;
}
if (type == "SpriteAtlas") {
  std::string table;
  std::shared_ptr<Texture2D> page;
  if (IsPng(bytes)) {
    int w = 0, h = 0;
    PngSize(bytes, source, w, h);
    // The table is copied out before `bytes` is moved into the page texture.
    table = AtlasTableOf(bytes, source);
    if (build) page = std::make_shared<Texture2D>(name, w, h, std::move(bytes));
    // Size and rectangles come from the header, so checking without a page still finds a sprite
    // that leaves the picture.
    auto atlas = ReadAtlas(table, source, std::move(name), w, h, std::move(page));
    return build ? atlas : nullptr;
  }
  auto atlas = ReadAtlas(bytes, source, std::move(name), 0, 0, nullptr);
  return build ? atlas : nullptr;
}
if (type == "AudioClip") {
  Wav w = IsOgg(bytes) ? ReadOgg(bytes, source) : ReadWav(bytes, source);
  if (!build) return nullptr;
  return std::make_shared<AudioClip>(std::move(name), w.frequency, w.channels, w.samples, std::move(bytes));
}
if (type == "Font") {
  if (!build) return nullptr;
  return std::make_shared<Font>(std::move(name), std::move(bytes));
}
if (type == "Material") {
  try {
    // Checking content is strict and loading for play is not: the same unknown shader that fails a
    // check is let through here.
    auto m = ReadMaterial(JsonObject(bytes, source), source, std::move(name), !build);
    return build ? m : nullptr;
  } catch (const FormatError& e) {
    // `bytes` is still whole at this point, because the JSON types are parsed from a view and do
    // not move it.
    throw FormatError(WithJsonPosition(source, bytes, e.what()));
  }
}
if (type == "RenderTexture") {
  // {"width": 256, "height": 256, "depth": 16}: pixels a camera draws into.
  try {
    auto o = JsonObject(bytes, source);
    // Sizes sit in the order of `keys`, whatever order the file uses; a key left out stays 0.
    int size[3] = {0, 0, 0};
    const char* keys[3] = {"width", "height", "depth"};
    for (const auto& [key, v] : o) {
      int i = 0;
      while (i < 3 && key != keys[i]) ++i;
      // i reaches 3 when none of the three names matched.
      if (i == 3) Bad(source, "unknown key \"" + std::string(key) + "\" (a render texture has width, height and depth)");
      if (!v.is_int64() || v.get_int64() < 0 || v.get_int64() > RenderTexture::kMaxSize)
        Bad(source, "field '" + std::string(key) + "': expected a whole number from 0 to " + std::to_string(RenderTexture::kMaxSize));
      size[i] = int(v.get_int64());
    }
    auto t = std::make_shared<RenderTexture>(size[0], size[1], size[2]);
    t->SetName(std::move(name));
    return build ? t : nullptr;
  } catch (const ArgumentError& e) {
    Bad(source, e.what());
  } catch (const FormatError& e) {
    throw FormatError(WithJsonPosition(source, bytes, e.what()));
  }
}
if (type == "Mesh") {
  auto mesh = ReadMesh(JsonObject(bytes, source), source);
  if (!build) return nullptr;
  mesh->SetName(std::move(name));
  return mesh;
}
if (type == "AnimationClip") {
  auto clip = ReadClip(JsonObject(bytes, source), source, std::move(name));
  return build ? clip : nullptr;
}
if (type == "AnimatorController") {
  auto c = ReadController(JsonObject(bytes, source), NameCheck{source, !build}, std::move(name));
  return build ? c : nullptr;
}
if (type == "TimelineAsset") {
  auto t = ReadTimeline(JsonObject(bytes, source), NameCheck{source, !build}, std::move(name));
  return build ? t : nullptr;
}
if (type == "AssetBundleManifest") {
  auto m = AssetBundleManifest::Parse(bytes, source, std::move(name));
  return build ? m : nullptr;
}
return nullptr;
}

// True also for TextAsset, GameObject and SceneAsset, which BuildOwn has no case for; callers sort
// those out first.
bool IsOwnType(std::string_view type) {
  for (const auto& n : AssetTypeNames())
    if (n == type) return true;
  return false;
}


// Clips of a controller or timeline: inline objects, or names of the
// file's "clips" table.
std::shared_ptr<AnimationClip> ClipIn(const boost::json::value& v, const boost::json::object& file,
                                      std::map<std::string, std::shared_ptr<AnimationClip>>& named,
                                      const NameCheck& names, const std::string& what) {
  std::string_view source = names.source;
  if (v.is_object()) return ReadClip(v.get_object(), source, what);
  if (!v.is_string()) Bad(source, what + ": \"clip\" is neither a clip nor a clip name");
  std::string clipName(v.get_string());
  if (auto it = named.find(clipName); it != named.end()) return it->second;
  const auto* clips = file.if_contains("clips");
  const boost::json::value* c = clips && clips->is_object() ? clips->get_object().if_contains(clipName) : nullptr;
  if (!c) {
    names.Missing(what + ": no clip named \"" + clipName + "\" in \"clips\"");
    return nullptr;
  }
  auto clip = ReadClip(ObjectIn(*c, source, "clip \"" + clipName + "\""), source, clipName);
  named[clipName] = clip;
  return clip;
}

// Order matters: parameters come first because conditions look them up, and a layer's states come
// before its default state and transitions, which refer to them by index.
std::shared_ptr<AnimatorController> ReadController(const boost::json::object& o, const NameCheck& names,
                                                   std::string name) {
  std::string_view source = names.source;
  auto c = std::make_shared<AnimatorController>(std::move(name));
  std::map<std::string, std::shared_ptr<AnimationClip>> named;
  for (const auto& pv : ArrayOf(o, "parameters", source, "")) {
    const auto& po = ObjectIn(pv, source, "a parameter");
    AnimatorControllerParameter p;
    p.name = TextOf(po, "name", source);
    if (p.name.empty()) Bad(source, "a parameter has no \"name\"");
    std::string what = "parameter \"" + p.name + "\": ";
    for (const auto& q : c->parameters())
      if (q.name == p.name) Bad(source, what + "named twice");
    p.type = EnumOf(po, "type", AnimatorControllerParameterType::Float, source, what);
    if (const auto* d = po.if_contains("default"); d && d->is_bool()) {
      p.defaultBool = d->get_bool();
    } else {
      p.defaultFloat = float(FiniteOf(po, "default", 0, source, what));
      if (p.type == AnimatorControllerParameterType::Int && p.defaultFloat != std::trunc(p.defaultFloat))
        Bad(source, what + "\"default\" is not an integer");
      // Clamped so that a very large default fits an int; the cast would otherwise be undefined.
      p.defaultInt = int(std::clamp(p.defaultFloat, -2.0e9f, 2.0e9f));
    }
    c->parameters().push_back(std::move(p));
  }
  const auto& layers = ArrayOf(o, "layers", source, "");
  if (layers.empty()) Bad(source, "a controller needs \"layers\"");
  for (const auto& lv : layers) {
    const auto& lo = ObjectIn(lv, source, "a layer");
    AnimatorControllerLayer layer;
    layer.name = TextOf(lo, "name", source);
    // Unnamed layers are called "Base Layer", then "Layer 1", "Layer 2" and so on by position.
    if (layer.name.empty()) layer.name = c->layers().empty() ? "Base Layer" : "Layer " + std::to_string(c->layers().size());
    std::string lwhat = "layer \"" + layer.name + "\": ";
    // The first layer plays at full weight unless told otherwise; later ones start at 0.
    layer.defaultWeight = float(FiniteOf(lo, "weight", c->layers().empty() ? 1 : 0, source, lwhat));
    for (const auto& sv : ArrayOf(lo, "states", source, lwhat)) {
      const auto& so = ObjectIn(sv, source, lwhat + "a state");
      AnimatorState st;
      st.name = TextOf(so, "name", source);
      if (st.name.empty()) Bad(source, lwhat + "a state has no \"name\"");
      std::string what = lwhat + "state \"" + st.name + "\"";
      // Transitions find states by name, so a second state of the same name could not be told
      // apart.
      if (layer.FindState(st.name) >= 0) Bad(source, what + " is named twice");
      st.tag = TextOf(so, "tag", source);
      st.speed = float(FiniteOf(so, "speed", 1, source, what + ": "));
      if (const auto* cv = so.if_contains("clip")) st.clip = ClipIn(*cv, o, named, names, what);
      for (const auto& bv : ArrayOf(so, "behaviours", source, what + ": ")) {
        if (!bv.is_string()) Bad(source, what + ": a behaviour is a name");
        st.behaviours.emplace_back(bv.get_string());
      }
      layer.states.push_back(std::move(st));
    }
    if (layer.states.empty()) Bad(source, lwhat + "has no \"states\"");
    std::string def = TextOf(lo, "defaultState", source);
    if (!def.empty()) {
      layer.defaultState = layer.FindState(def);
      if (layer.defaultState < 0) {
        names.Missing(lwhat + "no state \"" + def + "\" for \"defaultState\"");
        // At run time a default state that does not exist falls back to the first one, which is
        // there because a layer without states was refused above.
        layer.defaultState = 0;
      }
    }
    for (const auto& tv : ArrayOf(lo, "transitions", source, lwhat)) {
      const auto& to = ObjectIn(tv, source, lwhat + "a transition");
      AnimatorStateTransition t;
      std::string from = TextOf(to, "from", source), dest = TextOf(to, "to", source);
      std::string what = lwhat + "transition " + from + " -> " + dest + ": ";
      // Tested before the state names, so a state called "Any" cannot be a transition's source.
      if (from.empty() || from == "Any State" || from == "Any") {
        t.from = AnimatorStateTransition::kAnyState;
      } else if ((t.from = layer.FindState(from)) < 0) {
        names.Missing(what + "no state \"" + from + "\"");
        // The index would be unusable, so the whole transition is dropped and the rest of the
        // layer still loads.
        continue;
      }
      if ((t.to = layer.FindState(dest)) < 0) {
        names.Missing(what + "no state \"" + dest + "\"");
        continue;
      }
      t.hasExitTime = BoolOf(to, "hasExitTime", false, source, what);
      t.exitTime = float(FiniteOf(to, "exitTime", 1, source, what));
      t.duration = float(FiniteOf(to, "duration", 0, source, what));
      if (t.duration < 0) Bad(source, what + "\"duration\" is negative");
      t.hasFixedDuration = BoolOf(to, "fixedDuration", true, source, what);
      t.offset = float(FiniteOf(to, "offset", 0, source, what));
      t.canTransitionToSelf = BoolOf(to, "canTransitionToSelf", false, source, what);
      bool usable = true;
      for (const auto& cv : ArrayOf(to, "conditions", source, what)) {
        const auto& co = ObjectIn(cv, source, what + "a condition");
        AnimatorCondition cond;
        cond.parameter = TextOf(co, "parameter", source);
        const AnimatorControllerParameter* p = nullptr;
        for (const auto& q : c->parameters())
          if (q.name == cond.parameter) p = &q;
        if (!p) {
          names.Missing(what + "no parameter \"" + cond.parameter + "\"");
          // The transition is dropped after the remaining conditions are checked. Dropping just
          // this condition would let it fire when it should not.
          usable = false;
          continue;
        }
        bool flag = p->type == AnimatorControllerParameterType::Bool || p->type == AnimatorControllerParameterType::Trigger;
        cond.mode = EnumOf(co, "mode", flag ? AnimatorConditionMode::If : AnimatorConditionMode::Greater, source, what);
        bool flagMode = cond.mode == AnimatorConditionMode::If || cond.mode == AnimatorConditionMode::IfNot;
        // Bool and Trigger take If and IfNot alone, the other types take the comparisons, and
        // Float does not take Equals or NotEqual.
        if (flag != flagMode || (p->type == AnimatorControllerParameterType::Float &&
                                 (cond.mode == AnimatorConditionMode::Equals || cond.mode == AnimatorConditionMode::NotEqual)))
          Bad(source, what + "parameter \"" + cond.parameter + "\" cannot be tested that way");
        cond.threshold = float(FiniteOf(co, "threshold", 0, source, what));
        t.conditions.push_back(std::move(cond));
      }
      if (!usable) continue;
      // Such a transition would have nothing to wait for.
      if (!t.hasExitTime && t.conditions.empty()) Bad(source, what + "needs conditions or an exit time");
      layer.transitions.push_back(std::move(t));
    }
    c->layers().push_back(std::move(layer));
  }
  // Called once the names of parameters, layers and states are in place.
  c->UpdateHashes();
  return c;
}

std::shared_ptr<TimelineAsset> ReadTimeline(const boost::json::object& o, const NameCheck& names, std::string name) {
  std::string_view source = names.source;
  auto tl = std::make_shared<TimelineAsset>(std::move(name));
  std::map<std::string, std::shared_ptr<AnimationClip>> named;
  tl->SetDuration(FiniteOf(o, "duration", 0, source, ""));
  for (const auto& tv : ArrayOf(o, "tracks", source, "")) {
    const auto& to = ObjectIn(tv, source, "a track");
    TimelineTrack track;
    track.name = TextOf(to, "name", source);
    if (track.name.empty()) Bad(source, "a track has no \"name\"");
    std::string what = "track \"" + track.name + "\": ";
    if (tl->FindTrack(track.name)) Bad(source, what + "named twice");
    const auto* type = to.if_contains("type");
    // "type" has to be present, so the fallback passed to EnumOf on the next line is not reached.
    if (!type) Bad(source, what + "has no \"type\" (Activation, Animation, Signal or Script)");
    track.type = EnumOf(to, "type", TimelineTrackType::Activation, source, what);
    track.muted = BoolOf(to, "muted", false, source, what);
    for (const auto& cv : ArrayOf(to, "clips", source, what)) {
      const auto& co = ObjectIn(cv, source, what + "a clip");
      TimelineClip clip;
      clip.displayName = TextOf(co, "name", source);
      clip.start = FiniteOf(co, "start", 0, source, what);
      clip.clipIn = FiniteOf(co, "clipIn", 0, source, what);
      clip.speed = float(FiniteOf(co, "speed", 1, source, what));
      if (clip.start < 0) Bad(source, what + "a clip starts before 0");
      if (track.type == TimelineTrackType::Animation) {
        const auto* ac = co.if_contains("clip");
        if (!ac) Bad(source, what + "an animation clip needs \"clip\"");
        // Drops the trailing ": " from `what`, so an inline clip is named like the track, for
        // example track "Walk".
        clip.animationClip = ClipIn(*ac, o, named, names, what.substr(0, what.size() - 2));
        if (clip.displayName.empty() && clip.animationClip) clip.displayName = clip.animationClip->name();
      }
      // The time the clip takes at its speed: 2 seconds at speed 2 last 1, and at -0.5 they last
      // 4. The lower bound avoids dividing by zero. Other kinds of clip, or one whose name was not
      // found, default to 0.
      double fallback = clip.animationClip ? clip.animationClip->length() / std::max(1e-6f, std::abs(clip.speed)) : 0;
      clip.duration = FiniteOf(co, "duration", fallback, source, what);
      if (clip.duration < 0) Bad(source, what + "a clip has a negative \"duration\"");
      if (track.type == TimelineTrackType::Script) {
        clip.behaviour = TextOf(co, "behaviour", source);
        if (clip.behaviour.empty()) Bad(source, what + "a script clip names no \"behaviour\"");
        // The data is copied, since the parsed document is gone once reading ends.
        if (const auto* d = co.if_contains("data")) clip.data = ObjectIn(*d, source, what + "\"data\"");
      }
      track.clips.push_back(std::move(clip));
    }
    // Clips are kept by start time; stable, so clips that start together stay in the file's order.
    // Markers below are sorted the same way.
    std::stable_sort(track.clips.begin(), track.clips.end(),
                     [](const TimelineClip& a, const TimelineClip& b) { return a.start < b.start; });
    for (const auto& mv : ArrayOf(to, "markers", source, what)) {
      AnimationEvent m = ReadMessage(ObjectIn(mv, source, what + "a marker"), source, what + "a marker ");
      if (m.time < 0) Bad(source, what + "a marker before 0");
      track.markers.push_back(std::move(m));
    }
    std::stable_sort(track.markers.begin(), track.markers.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    if (track.type != TimelineTrackType::Signal && !track.markers.empty()) Bad(source, what + "only signal tracks have markers");
    tl->tracks().push_back(std::move(track));
  }
  return tl;
}

}  // namespace

namespace {

struct FileKind {
  const char* suffix;
  const char* type;
};
// The first match wins, so a longer suffix must stand before a shorter one that ends it:
// ".texture.png" comes before ".png".
constexpr FileKind kFileKinds[] = {
    {".prefab", "GameObject"}, {".scene", "SceneAsset"},      {".texture.png", "Texture2D"},
    {".png", "Sprite"},        {".spriteatlas", "SpriteAtlas"}, {".wav", "AudioClip"}, {".ogg", "AudioClip"},
    {".ttf", "Font"},          {".otf", "Font"},              {".font", "Font"},
    {".mat", "Material"},      {".anim", "AnimationClip"},    {".manifest", "AssetBundleManifest"},
    {".controller", "AnimatorController"}, {".playable", "TimelineAsset"},
    {".mesh", "Mesh"},         {".gltf", "Mesh"},             {".glb", "Mesh"},
    {".rendertexture", "RenderTexture"},
};

const FileKind* KindOfFile(std::string_view fileName) {
  for (const FileKind& k : kFileKinds) {
    std::string_view suffix(k.suffix);
    // The strict > refuses a file that is nothing but a suffix, which would leave an asset without
    // a name.
    if (fileName.size() > suffix.size() && EqualsIgnoreCase(fileName.substr(fileName.size() - suffix.size()), suffix))
      return &k;
  }
  return nullptr;
}

}  // namespace

// Reads the whole atlas against the page first, so nothing is packed that a later load would
// refuse. The JSON is stored as it was given.
std::string PackSpriteAtlas(std::string_view atlasJson, std::string_view pagePng, std::string_view source) {
  int w = 0, h = 0;
  PngSize(pagePng, source, w, h);
  ReadAtlas(atlasJson, source, "check", w, h, nullptr);
  return WithTextChunk(pagePng, kAtlasKey, atlasJson, source);
}

std::string PackSprite(std::string_view spriteJson, std::string_view png, std::string_view source) {
  int w = 0, h = 0;
  PngSize(png, source, w, h);
  const auto o = JsonObject(spriteJson, source);
  // Unknown keys are refused here but ignored by ReadSpriteData, so a misspelt key is caught when
  // packing and not lost in silence.
  for (const auto& [key, v] : o)
    if (key != "border" && key != "pixelsPerUnit")
      throw FormatError(WithJsonPosition(source, spriteJson,
                                         std::string(source) + ": unknown key \"" + std::string(key) +
                                             "\" (a sprite's data has \"border\" and \"pixelsPerUnit\")"));
  // A throwaway sprite of the picture's size, so that the border is measured against the real
  // width and height.
  Sprite check("check", Rect{0, 0, float(w), float(h)});
  try {
    ReadSpriteData(o, check, source, "");
  } catch (const FormatError& e) {
    throw FormatError(WithJsonPosition(source, spriteJson, e.what()));
  }
  return WithTextChunk(png, kSpriteKey, spriteJson, source);
}

std::string AssetTypeForFile(std::string_view fileName) {
  const FileKind* k = KindOfFile(fileName);
  return k ? k->type : "TextAsset";
}

// "Logo.texture.png" gives "Logo", "notes.en.txt" gives "notes.en", and ".config" stays whole
// because its dot comes first. The type comes from the same table, so both functions agree about a
// file.
std::string AssetNameForFile(std::string_view fileName) {
  if (const FileKind* k = KindOfFile(fileName)) return std::string(fileName.substr(0, fileName.size() - std::strlen(k->suffix)));
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

const std::vector<std::string>& AssetTypeNames() {
  static const std::vector<std::string> names{"TextAsset", "GameObject",    "SceneAsset", "Texture2D",
                                              "Sprite",    "SpriteAtlas",   "AudioClip",  "Font",
                                              "Material",  "AnimationClip", "AssetBundleManifest",
                                              "AnimatorController", "TimelineAsset", "Mesh", "RenderTexture"};
  return names;
}

// Text, templates, scenes and types not in AssetTypeNames, such as settings, go to
// LoadAssetFromBytes; the others are built here. The first three are named because they are in
// that list while BuildOwn has no case for them.
std::shared_ptr<Object> BuildAsset(std::string_view typeName, SharedBytes bytes, std::string_view source,
                                   std::string assetName) {
  if (typeName == "TextAsset" || typeName == "GameObject" || typeName == "SceneAsset" || !IsOwnType(typeName))
    return LoadAssetFromBytes(typeName, std::move(bytes), source, std::move(assetName));
  return BuildOwn(typeName, std::move(bytes).str(), source, std::move(assetName), true);
}

// Throws when the bytes would not make a good asset and answers nothing otherwise. Any bytes will
// do as text, so that type returns at once.
void CheckAssetBytes(std::string_view typeName, std::string_view bytes, std::string_view source) {
  if (typeName == "TextAsset") return;
  if (typeName == "GameObject" || typeName == "SceneAsset") {
    // Templates and scenes are built (engine objects, detached) to check them.
    auto asset = LoadAssetFromBytes(typeName, std::string(bytes), source, "check");
    if (auto* scene = dynamic_cast<SceneAsset*>(asset.get())) scene->CheckObjects();
    return;
  }
  if (IsOwnType(typeName)) {
    BuildOwn(typeName, std::string(bytes), source, "check", false);
    return;
  }
  if (!SettingsRegistry::Find(typeName)) Bad(source, "unknown asset type \"" + std::string(typeName) + "\"");
  // The loaded object is discarded; the call is made for the errors it throws.
  SettingsRegistry::Load(typeName, bytes, source, "check");
}

// Looks up the built-in kinds first, then the registered settings types. An unknown name does not
// throw: it gives a type marked invalid that has no test function, so Is answers false for
// objects.
AssetType AssetType::FromName(std::string_view name) {
  if (name == "Object" || name.empty()) return Any();
  static const std::pair<const char*, bool (*)(const Object&)> kinds[] = {
      {"TextAsset", &assets_detail::IsA<TextAsset>},     {"GameObject", &assets_detail::IsA<GameObject>},
      {"SceneAsset", &assets_detail::IsA<SceneAsset>},   {"Texture2D", &assets_detail::IsA<Texture2D>},
      {"Sprite", &assets_detail::IsA<Sprite>},           {"SpriteAtlas", &assets_detail::IsA<SpriteAtlas>},
      {"RenderTexture", &assets_detail::IsA<RenderTexture>},
      {"AudioClip", &assets_detail::IsA<AudioClip>},     {"Font", &assets_detail::IsA<Font>},
      {"Material", &assets_detail::IsA<Material>},       {"AnimationClip", &assets_detail::IsA<AnimationClip>},
      {"AnimatorController", &assets_detail::IsA<AnimatorController>}, {"TimelineAsset", &assets_detail::IsA<TimelineAsset>},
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
    // Settings types are told apart by the name the object carries, since this kind of AssetType
    // has no test function.
    return s && EqualsIgnoreCase(s->typeName(), name_);
  }
  return is_ && is_(*obj);
}

// Decides from the type name in a bundle's table, before an object exists; Is makes the same
// decision on a built object.
bool AssetType::Accepts(std::string_view entryType) const {
  if (isAny()) return true;
  if (EqualsIgnoreCase(entryType, name_)) return true;
  // A render texture is a texture: raw images show one, cameras draw into it.
  if (name_ == "Texture2D" && EqualsIgnoreCase(entryType, "RenderTexture")) return true;
  // The general settings type takes an entry of any registered settings type.
  if (name_ == "SettingsAsset") return SettingsRegistry::Find(entryType) != nullptr;
  return false;
}

namespace assets_detail {

// Compares exact types, so a derived class does not match its base's row. A type found in neither
// place gets the compiler's own name for it, which is not an asset type name.
std::string AssetTypeNameOf(const std::type_info& type) {
  static const std::pair<const std::type_info*, const char*> kinds[] = {
      {&typeid(TextAsset), "TextAsset"},     {&typeid(GameObject), "GameObject"},
      {&typeid(SceneAsset), "SceneAsset"},   {&typeid(Texture2D), "Texture2D"},
      {&typeid(RenderTexture), "RenderTexture"},
      {&typeid(Sprite), "Sprite"},           {&typeid(SpriteAtlas), "SpriteAtlas"},
      {&typeid(AudioClip), "AudioClip"},     {&typeid(Font), "Font"},
      {&typeid(Material), "Material"},       {&typeid(AnimationClip), "AnimationClip"},
      {&typeid(AnimatorController), "AnimatorController"}, {&typeid(TimelineAsset), "TimelineAsset"},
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

AnimationClip::AnimationClip(std::string name, float length, WrapMode wrapMode, std::vector<AnimationEvent> events,
                             std::vector<AnimationCurveBinding> curves)
    : Object(std::move(name)),
      length_(std::isfinite(length) && length > 0 ? length : 0),
      wrap_mode_(wrapMode),
      curves_(std::move(curves)) {
  SetEvents(std::move(events));
  // Needed because curve_length_ is derived from curves_, which the initializer list has just
  // filled.
  CurvesChanged();
}

void AnimationClip::SetLength(float seconds) { length_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

// Keeps events_ in time order. upper_bound places the new event after those with the same time, so
// they stay in the order they were added.
void AnimationClip::AddEvent(AnimationEvent event) {
  if (!std::isfinite(event.time)) event.time = 0;
  auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                             [](float t, const AnimationEvent& e) { return t < e.time; });
  events_.insert(at, std::move(event));
}

void AnimationClip::SetEvents(std::vector<AnimationEvent> events) {
  for (auto& e : events)
    if (!std::isfinite(e.time)) e.time = 0;
  std::stable_sort(events.begin(), events.end(),
                   [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  events_ = std::move(events);
}

// Path, type and property together identify a curve. A curve with no keys removes the binding, an
// existing binding is replaced, and otherwise one is added. The strings are moved only in the last
// case, after the search has used them.
void AnimationClip::SetCurve(std::string path, std::string type, std::string property, AnimationCurve curve) {
  auto it = std::find_if(curves_.begin(), curves_.end(), [&](const AnimationCurveBinding& b) {
    return b.path == path && b.type == type && b.property == property;
  });
  if (curve.length() == 0) {
    if (it != curves_.end()) curves_.erase(it);
  } else if (it != curves_.end()) {
    it->curve = std::move(curve);
  } else {
    curves_.push_back(AnimationCurveBinding{std::move(path), std::move(type), std::move(property), std::move(curve)});
  }
  CurvesChanged();
}

void AnimationClip::ClearCurves() {
  curves_.clear();
  CurvesChanged();
}

void AnimationClip::CurvesChanged() {
  // Goes up on each change, also when the curve to remove was not there, so a reader can compare
  // versions to see that its copy is stale.
  ++curve_version_;
  curve_length_ = 0;
  // The latest end among the curves, and 0 without curves; ends of 1.5 and 2 give 2.
  for (const auto& c : curves_) curve_length_ = std::max(curve_length_, c.curve.endTime());
}

}  // namespace engine
