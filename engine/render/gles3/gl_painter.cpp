#include "engine/render/gles3/gl_painter.h"

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/assets/shader.h"
#include "engine/runtime/time.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/draw/font_cache.h"
#include "engine/render/gles3/gl_context.h"
#include "engine/render/gles3/text_layout.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/particle_system.h"
#include "engine/render/lighting.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace engine {
namespace {

constexpr const char* kVertexShader = R"(#version 300 es
uniform vec2 uScreen;
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
out vec2 vUv;
out vec2 vUv2;
out vec4 vColor;
out vec3 vNormal;
void main() {
  vUv = aUv;
  vUv2 = aUv;
  vColor = vec4(aColor.rgb * aColor.a, aColor.a);
  vNormal = vec3(0.0, 0.0, -1.0);  // facing the screen
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Meshes in the world: positions through the camera, normals to the world.
constexpr const char* kWorldVertexShader = R"(#version 300 es
uniform mat4 uMvp;
uniform mat3 uNormalMatrix;
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec2 aUv2;
out vec2 vUv;
out vec2 vUv2;
out vec4 vColor;
out vec3 vNormal;
void main() {
  vUv = aUv;
  vUv2 = aUv2;
  vColor = vec4(aColor.rgb * aColor.a, aColor.a);
  vNormal = normalize(uNormalMatrix * aNormal);
  gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Textures hold premultiplied colour; a glyph page reads as premultiplied
// white. Each shader of the library is this head and a body of its own;
// colour properties arrive straight and are premultiplied here.
constexpr const char* kFragmentHead = R"(#version 300 es
precision mediump float;
uniform sampler2D uTexture;
uniform float uTime;
uniform vec2 uDirection;
in vec2 vUv;
in vec2 vUv2;
in vec4 vColor;
in vec3 vNormal;
out vec4 fragColor;
vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }
)";

struct ShaderSource {
  const char* name;
  const char* body;
};

constexpr ShaderSource kShaderSources[] = {
    {"UI/Default", "uniform vec4 _Color; void main() { fragColor = texture(uTexture, vUv) * vColor * premul(_Color); }"},
    {"Sprites/Default", "uniform vec4 _Color; void main() { fragColor = texture(uTexture, vUv) * vColor * premul(_Color); }"},
    {"Unlit/Texture", "void main() { fragColor = texture(uTexture, vUv) * vColor; }"},
    {"Unlit/Color", "uniform vec4 _Color; void main() { fragColor = vColor * premul(_Color); }"},
    // Lit by one directional light and ambient (UI graphics face the screen);
    // with a lightmap, by the light baked into it at the second uvs instead.
    {"Simple/Lit", R"(uniform vec4 _Color; uniform vec4 _LightColor; uniform vec4 _LightDirection; uniform vec4 _Ambient;
uniform sampler2D uLightmap; uniform vec4 uLightmapST; uniform float uUseLightmap;
void main() {
  vec4 base = texture(uTexture, vUv) * vColor * premul(_Color);
  vec3 light;
  if (uUseLightmap > 0.5) {
    light = texture(uLightmap, vUv2 * uLightmapST.xy + uLightmapST.zw).rgb;
  } else {
    float lambert = max(dot(normalize(vNormal), -normalize(_LightDirection.xyz + vec3(1e-6))), 0.0);
    light = _Ambient.rgb + _LightColor.rgb * lambert;
  }
  fragColor = vec4(base.rgb * light, base.a);
})"},
    // Twice the tint, so the default grey of one half leaves the colours as they are.
    {"Particles/Additive", "uniform vec4 _TintColor; void main() { fragColor = texture(uTexture, vUv) * vColor * premul(2.0 * _TintColor); }"},
    {"Particles/Alpha Blended", "uniform vec4 _TintColor; void main() { fragColor = texture(uTexture, vUv) * vColor * premul(2.0 * _TintColor); }"},
    {"Effects/Rim Highlight", R"(uniform vec4 _MainColor; uniform float _RimPower;
void main() {
  vec4 base = texture(uTexture, vUv) * vColor;
  vec2 d = min(vUv, 1.0 - vUv);
  float rim = pow(1.0 - clamp(min(d.x, d.y) * 4.0, 0.0, 1.0), max(_RimPower, 0.01));
  fragColor = base + vec4(_MainColor.rgb * _MainColor.a * rim * base.a, 0.0);
})"},
    {"Effects/Freeze", R"(uniform float _xiosan; uniform vec4 _IceColor;
void main() {
  vec4 base = texture(uTexture, vUv) * vColor;
  float lum = dot(base.rgb, vec3(0.299, 0.587, 0.114));
  vec3 ice = _IceColor.rgb * (0.45 * base.a + 0.75 * lum);
  fragColor = vec4(mix(base.rgb, min(ice, vec3(base.a)), clamp(_xiosan, 0.0, 1.0)), base.a);
})"},
    {"Unlit/UV Scroll", R"(uniform float _ScrollX; uniform float _ScrollY;
void main() { fragColor = texture(uTexture, fract(vUv + vec2(_ScrollX, _ScrollY) * uTime)) * vColor; })"},
    // Nine taps of a Gaussian along uDirection (a texel, one axis at a time).
    {"UI/UI-BlurImage", R"(uniform float _Size;
void main() {
  const float w[5] = float[5](0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162);
  vec2 step = uDirection * _Size;
  vec4 sum = texture(uTexture, vUv) * w[0];
  for (int i = 1; i < 5; ++i)
    sum += (texture(uTexture, vUv + step * float(i)) + texture(uTexture, vUv - step * float(i))) * w[i];
  fragColor = sum * vColor;
})"},
    {"Hidden/InternalErrorShader", "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0) * vColor.a; }"},
};

struct Vertex {
  float x, y;
  float u, v;
  std::uint8_t color[4];
};

GLuint Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw IOError(std::string("the driver does not compile the UI shader: ") + log);
  }
  return s;
}

// A linked program of the library and where its properties go.
struct Program {
  GLuint id = 0;
  GLint screen = -1, time = -1, direction = -1, mvp = -1, normalMatrix = -1;
  GLint lightmapST = -1, useLightmap = -1, lightColor = -1, lightDirection = -1, ambient = -1;
  struct Uniform {
    GLint location;
    const Shader::Property* property;
  };
  std::vector<Uniform> uniforms;
};

GLuint Link(const char* vertex, const std::string& fragment) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertex), fs = Compile(GL_FRAGMENT_SHADER, fragment.c_str());
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    throw IOError("the driver does not link a UI shader");
  }
  return program;
}

struct GlTexture {
  GLuint id = 0;
  int width = 0, height = 0;
  WeakLife life;
};

// Decodes PNG bytes to premultiplied RGBA, the bottom row first (GL's order).
bool DecodePng(const std::string& bytes, std::vector<unsigned char>& out, int& w, int& h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  img.format = PNG_FORMAT_RGBA;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  out.resize(PNG_IMAGE_SIZE(img));
  const int stride = static_cast<int>(PNG_IMAGE_ROW_STRIDE(img));
  if (!png_image_finish_read(&img, nullptr, out.data(), -stride, nullptr)) return false;
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<unsigned char>((out[i + c] * a + 127) / 255);
  }
  return true;
}

// Glyph bitmaps packed on shelves of one 8-bit page; drawn through a
// swizzle, so a page samples as premultiplied white of the glyph's coverage.
class GlyphPage {
 public:
  static constexpr int kSize = 1024;
  struct Slot {
    float u0, v0, u1, v1;  // the bitmap with a transparent texel around it
    float left, top, width, height;  // in pixels from the pen, y up
  };
  struct Key {
    const void* face;
    std::uint32_t glyph;
    std::int32_t size64;
    std::uint8_t synth;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<const void*>()(k.face);
      for (size_t v : {size_t(k.glyph), size_t(k.size64), size_t(k.synth)}) h = (h ^ v) * 0x9E3779B97F4A7C15ull;
      return h;
    }
  };

  GlyphPage() : pixels_(size_t(kSize) * kSize, 0) {
    Reserve();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kSize, kSize, 0, GL_RED, GL_UNSIGNED_BYTE, pixels_.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    for (GLenum c : {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A})
      glTexParameteri(GL_TEXTURE_2D, c, GL_RED);
  }
  ~GlyphPage() { glDeleteTextures(1, &texture_); }
  GLuint texture() const { return texture_; }
  // The centre of a block of full coverage in the page's corner: graphics
  // without a texture sample it (as white), so they batch with texts.
  static glm::vec2 WhiteUv() { return {1.5f / kSize, 1.5f / kSize}; }
  // Bumped whenever the page was emptied; slots taken before are stale.
  int generation() const { return generation_; }

  // The slot of a glyph rasterized at the face's current size; null when
  // the page is full (the caller empties it between batches) or the glyph
  // does not load.
  const Slot* Find(FT_Face face, std::uint32_t glyph, std::int32_t size64, bool bold, bool italic, bool& full) {
    full = false;
    const Key key{face, glyph, size64, static_cast<std::uint8_t>(bold | italic << 1)};
    if (auto it = slots_.find(key); it != slots_.end()) return &it->second;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | ((bold || italic) ? FT_LOAD_NO_BITMAP : 0)) != 0) return nullptr;
    FT_GlyphSlot g = face->glyph;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (italic) {
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
        FT_Outline_Transform(&g->outline, &shear);
      }
      if (bold) FT_Outline_Embolden(&g->outline, std::max<FT_Pos>(size64 / 24, 1));
    }
    if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& b = g->bitmap;
    const int w = static_cast<int>(b.width) + 2, h = static_cast<int>(b.rows) + 2;
    if (w > kSize || h > kSize) return nullptr;
    if (shelfX_ + w > kSize) {
      shelfY_ += shelfH_ + 1;
      shelfX_ = 0;
      shelfH_ = 0;
    }
    if (shelfY_ + h > kSize) {
      full = true;
      return nullptr;
    }
    const int x = shelfX_, y = shelfY_;
    for (unsigned row = 0; row < b.rows; ++row)
      std::memcpy(&pixels_[size_t(y + 1 + row) * kSize + x + 1], b.buffer + ptrdiff_t(row) * b.pitch, b.width);
    dirtyY0_ = std::min(dirtyY0_, y);
    dirtyY1_ = std::max(dirtyY1_, y + h);
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    // Page rows run top down; v grows with the row, so a glyph's top is at v0.
    const float k = 1.0f / kSize;
    Slot s{x * k, y * k, (x + w) * k, (y + h) * k, float(g->bitmap_left - 1), float(g->bitmap_top + 1), float(w),
           float(h)};
    return &slots_.emplace(key, s).first->second;
  }
  void Clear() {
    slots_.clear();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    Reserve();
    dirtyY0_ = 0;
    dirtyY1_ = kSize;
    ++generation_;
  }
  // Sends the rows changed since the last upload.
  void Upload() {
    if (dirtyY1_ <= dirtyY0_) return;
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyY0_, kSize, dirtyY1_ - dirtyY0_, GL_RED, GL_UNSIGNED_BYTE,
                    &pixels_[size_t(dirtyY0_) * kSize]);
    dirtyY0_ = kSize;
    dirtyY1_ = 0;
  }

 private:
  // The white block (3 x 3, so filtering at its centre reads it alone), its shelf begun.
  void Reserve() {
    for (int y = 0; y < 3; ++y) std::fill_n(&pixels_[size_t(y) * kSize], 3, 255);
    shelfX_ = 4;
    shelfY_ = 0;
    shelfH_ = 3;
  }

  GLuint texture_ = 0;
  std::vector<unsigned char> pixels_;
  std::unordered_map<Key, Slot, KeyHash> slots_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  int dirtyY0_ = kSize, dirtyY1_ = 0;
  int generation_ = 0;
};

// A clip: the scissor rectangle (pixels) and the stencil depth of masks
// that are not axis-aligned on the screen.
struct Clip {
  int x0, y0, x1, y1;
  int stencil = 0;
  bool operator==(const Clip&) const = default;
};

}  // namespace

// A render texture on the device: its texture and framebuffer.
struct GlTarget {
  GLuint fbo = 0, depthStencil = 0;
  GlTexture texture;
  WeakLife life;
};

struct GlPainter::Impl : RenderBackend {
  int width = 0, height = 0;
  // Drawn with four samples a pixel (smooth edges),
  // then resolved into a plain framebuffer that is read back.
  static constexpr int kSamples = 4;
  GLuint framebuffer = 0, color = 0, depthStencil = 0, resolved = 0, resolvedColor = 0;
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::unordered_map<const Shader*, Program> programs, worldPrograms;
  // Meshes on the device, re-sent when their version changes.
  struct GlMesh {
    GLuint vbo = 0;
    std::vector<GLuint> ibos;
    std::vector<GLsizei> counts;
    std::uint64_t version = 0;
    WeakLife life;
  };
  std::unordered_map<int64_t, GlMesh> meshes;
  GLuint worldVao = 0;
  struct WorldItem {
    // A renderer or a particle system outside canvases (the other null).
    Renderer* renderer;
    const ParticleSystem* particles;
    const Mesh* mesh;
    const Material* material;
    float depth;
    int queue, layer, order;
    std::size_t index;  // in walking order: equal items keep it
  };
  std::vector<WorldItem> worldItems;
  std::vector<float> worldVertices;
  // The material of the batch (null: the default UI look) and its version when its values were sent.
  const Material* batchMaterial = nullptr;
  std::uint64_t batchVersion = 0;
  const Program* current = nullptr;
  bool currentWorld = false;
  GLuint white = 0;
  std::unique_ptr<GlyphPage> glyphs;
  std::unique_ptr<FontCache> fonts;
  TextLayout layout;
  TextLayoutResult laidOut;
  Stats stats;
  const Camera* camera = nullptr;
  std::unordered_map<int64_t, GlTexture> textures;
  std::unordered_map<int64_t, GlTarget> targets;
  int passWidth = 0, passHeight = 0;  // the framebuffer being drawn into
  // The pixels vertices and clips are given in: the screen's, or a camera's
  // render texture's while that camera draws into it.
  int spaceWidth = 0, spaceHeight = 0;
  std::uint64_t blurPasses = 0;
  // The batch being gathered.
  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> indices;
  GLuint batchTexture = 0;
  Clip clip{};
  struct Mask {
    Clip saved;
    bool stencil;
    glm::vec2 corners[4];
  };
  std::vector<Mask> masks;
  // Reused every frame.
  std::vector<Canvas*> order;
  std::string shownCopy;
  // Where a <color> tag sets the colour, by byte offset of the shown text.
  std::vector<std::pair<std::uint32_t, glm::u8vec4>> colorRuns;
  MeshBuilder textMesh, particleMesh;
  std::vector<unsigned char> readback, picture, decoded;
  // The state of each batch drawn this frame (reused), for Stats::distinctStates.
  struct BatchKey {
    GLuint texture;
    const Material* material;
    std::uint64_t version;
    Clip clip;
    auto Tie() const { return std::tie(texture, material, version, clip.x0, clip.y0, clip.x1, clip.y1, clip.stencil); }
  };
  std::vector<BatchKey> batchKeys;
  // Whether `resolved` and `picture` hold the last Paint's picture.
  bool resolvedFresh = true, pictureFresh = true;
  std::vector<MeshModifier*> modifiers;

  static void Release(GlTarget& t) {
    glDeleteFramebuffers(1, &t.fbo);
    glDeleteRenderbuffers(1, &t.depthStencil);
    glDeleteTextures(1, &t.texture.id);
  }

  ~Impl() override {
    glyphs.reset();
    fallbackLooks.clear();
    particleMeshes.clear();
    for (auto& [id, t] : targets) Release(t);
    for (auto& [id, t] : textures) glDeleteTextures(1, &t.id);
    GLuint buffers[] = {vbo, ibo};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteVertexArrays(1, &worldVao);
    for (auto& [id, m] : meshes) {
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(static_cast<GLsizei>(m.ibos.size()), m.ibos.data());
    }
    glDeleteTextures(1, &white);
    for (auto& [shader, p] : programs) glDeleteProgram(p.id);
    glDeleteRenderbuffers(1, &resolvedColor);
    glDeleteFramebuffers(1, &resolved);
    glDeleteRenderbuffers(1, &color);
    glDeleteRenderbuffers(1, &depthStencil);
    glDeleteFramebuffers(1, &framebuffer);
  }

  void Init() {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenFramebuffers(1, &resolved);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved);
    glGenRenderbuffers(1, &resolvedColor);
    glBindRenderbuffer(GL_RENDERBUFFER, resolvedColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolvedColor);
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete)
      throw IOError("the OpenGL ES driver cannot draw a " + std::to_string(width) + " x " + std::to_string(height) +
                    " picture");
    ProgramFor(Shader::Find("UI/Default"));  // a driver that cannot compile fails here, once
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    vbo = buffers[0];
    ibo = buffers[1];
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, color)));
    glGenVertexArrays(1, &worldVao);
    glBindVertexArray(worldVao);
    for (GLuint a = 0; a < 5; ++a) glEnableVertexAttribArray(a);
    glBindVertexArray(vao);
    const unsigned char one[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glyphs = std::make_unique<GlyphPage>();
    fonts = std::make_unique<FontCache>();
    vertices.reserve(4096);
    indices.reserve(6144);
  }

  // World to screen pixels (origin at the lower left).
  glm::vec2 ToScreen(const glm::vec3& world) const {
    if (!camera) return {world.x, world.y};
    const glm::vec3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
  }

  const Program& ProgramFor(const Shader* shader, bool world = false) {
    auto& map = world ? worldPrograms : programs;
    auto it = map.find(shader);
    if (it != map.end()) return it->second;
    const char* body = nullptr;
    for (const ShaderSource& src : kShaderSources)
      if (shader->name() == src.name) body = src.body;
    if (!body) return ProgramFor(Shader::Error(), world);
    Program p;
    p.id = Link(world ? kWorldVertexShader : kVertexShader, std::string(kFragmentHead) + body);
    p.mvp = glGetUniformLocation(p.id, "uMvp");
    p.normalMatrix = glGetUniformLocation(p.id, "uNormalMatrix");
    p.screen = glGetUniformLocation(p.id, "uScreen");
    p.time = glGetUniformLocation(p.id, "uTime");
    p.direction = glGetUniformLocation(p.id, "uDirection");
    p.lightmapST = glGetUniformLocation(p.id, "uLightmapST");
    p.useLightmap = glGetUniformLocation(p.id, "uUseLightmap");
    p.lightColor = glGetUniformLocation(p.id, "_LightColor");
    p.lightDirection = glGetUniformLocation(p.id, "_LightDirection");
    p.ambient = glGetUniformLocation(p.id, "_Ambient");
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "uTexture"), 0);
    glUniform1i(glGetUniformLocation(p.id, "uLightmap"), 1);
    for (const Shader::Property& prop : shader->properties())
      if (prop.type != Shader::PropertyType::Texture)
        if (GLint at = glGetUniformLocation(p.id, prop.name.c_str()); at >= 0) p.uniforms.push_back({at, &prop});
    current = nullptr;
    return map.emplace(shader, std::move(p)).first->second;
  }

  // Draws what follows with the material's shader and values (null: "UI/Default" as it is).
  void UseMaterial(const Material* m, bool world = false) {
    const std::uint64_t version = m ? m->version() : 0;
    if (!world && !currentWorld && m == batchMaterial && version == batchVersion && current) return;
    Flush(&Stats::materialBreaks);
    batchMaterial = m;
    batchVersion = version;
    currentWorld = world;
    const Shader* shader = m ? m->shaderObject() : Shader::Find(world ? "Simple/Lit" : "UI/Default");
    const Program& p = ProgramFor(shader, world);
    glUseProgram(p.id);
    current = &p;
    glUniform2f(p.screen, static_cast<float>(spaceWidth), static_cast<float>(spaceHeight));
    glUniform1f(p.time, static_cast<float>(Time::time()));
    glUniform2f(p.direction, 0, 0);
    for (const Program::Uniform& u : p.uniforms) {
      const glm::vec4 v = m ? m->GetVector(u.property->name) : u.property->value;
      u.property->type == Shader::PropertyType::Float ? glUniform1f(u.location, v.x)
                                                       : glUniform4f(u.location, v.x, v.y, v.z, v.w);
    }
    if (shader->blend() == Shader::Blend::Additive)
      glBlendFunc(GL_ONE, GL_ONE);
    else
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  void Flush(int Stats::*reason) {
    if (indices.empty()) return;
    if (reason) ++(stats.*reason);
    glyphs->Upload();
    glBindTexture(GL_TEXTURE_2D, batchTexture ? batchTexture : white);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
    batchKeys.push_back({batchTexture, batchMaterial, batchVersion, clip});
    ++stats.drawCalls;
    stats.triangles += static_cast<int>(indices.size() / 3);
    vertices.clear();
    indices.clear();
  }

  void Use(GLuint texture) {
    if (texture != batchTexture) Flush(&Stats::textureBreaks);
    batchTexture = texture;
  }

  void ApplyClip(const Clip& c) {
    if (c == clip) return;
    Flush(&Stats::clipBreaks);
    clip = c;
    // Clips are in the space's pixels; a target of another size scales them.
    const float kx = float(passWidth) / spaceWidth, ky = float(passHeight) / spaceHeight;
    const int x0 = static_cast<int>(std::floor(c.x0 * kx)), y0 = static_cast<int>(std::floor(c.y0 * ky));
    glScissor(x0, y0, std::max(0, static_cast<int>(std::ceil(c.x1 * kx)) - x0),
              std::max(0, static_cast<int>(std::ceil(c.y1 * ky)) - y0));
    // Without a turned mask the stencil is not tested (llvmpipe then skips it per pixel).
    c.stencil > 0 ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, c.stencil, 0xFF);
  }

  // Draws a quad into the stencil only, raising (or lowering) it by one where it lies.
  void StencilQuad(const glm::vec2 (&q)[4], GLenum op) {
    UseMaterial(nullptr);
    Use(white);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilOp(GL_KEEP, GL_KEEP, op);
    for (const glm::vec2& p : q) vertices.push_back({p.x, p.y, 0, 0, {255, 255, 255, 255}});
    indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
    Flush(nullptr);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  }

  // A rect mask becomes a scissor when it is axis-aligned on the screen and
  // a stencil mask otherwise.
  void PushMask(const UIRect& rt) {
    const auto c = rt.GetWorldCorners();
    Mask m{clip, false, {}};
    for (int i = 0; i < 4; ++i) m.corners[i] = ToScreen(c[i]);
    const auto& q = m.corners;
    auto same = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
    const bool aligned = (same(q[0].x, q[1].x) && same(q[1].y, q[2].y) && same(q[2].x, q[3].x) && same(q[3].y, q[0].y)) ||
                         (same(q[0].y, q[1].y) && same(q[1].x, q[2].x) && same(q[2].y, q[3].y) && same(q[3].x, q[0].x));
    Clip next = clip;
    if (aligned) {
      const float x0 = std::min({q[0].x, q[1].x, q[2].x, q[3].x}), x1 = std::max({q[0].x, q[1].x, q[2].x, q[3].x});
      const float y0 = std::min({q[0].y, q[1].y, q[2].y, q[3].y}), y1 = std::max({q[0].y, q[1].y, q[2].y, q[3].y});
      next.x0 = std::max(clip.x0, static_cast<int>(std::lround(x0)));
      next.y0 = std::max(clip.y0, static_cast<int>(std::lround(y0)));
      next.x1 = std::min(clip.x1, static_cast<int>(std::lround(x1)));
      next.y1 = std::min(clip.y1, static_cast<int>(std::lround(y1)));
    } else {
      m.stencil = true;
      Flush(&Stats::clipBreaks);
      StencilQuad(m.corners, GL_INCR);
      ++next.stencil;
    }
    masks.push_back(m);
    ApplyClip(next);
  }

  void PopMask() {
    Mask m = masks.back();
    masks.pop_back();
    if (m.stencil) {
      Flush(&Stats::clipBreaks);
      StencilQuad(m.corners, GL_DECR);
    }
    ApplyClip(m.saved);
  }

  const GlTexture* TextureOf(const Texture2D& t) {
    if (auto* rt = dynamic_cast<const RenderTexture*>(&t))
      return &TargetOf(const_cast<RenderTexture&>(*rt)).texture;
    auto it = textures.find(t.GetInstanceID());
    if (it == textures.end()) {
      GlTexture g;
      g.life = t.Life();
      int w = 0, h = 0;
      if (DecodePng(t.bytes(), decoded, w, h) && w > 0 && h > 0) {
        glGenTextures(1, &g.id);
        glBindTexture(GL_TEXTURE_2D, g.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        g.width = w;
        g.height = h;
      }
      it = textures.emplace(t.GetInstanceID(), g).first;
    }
    return it->second.id ? &it->second : nullptr;
  }

  void SweepDead() {
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.life.expired()) {
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(static_cast<GLsizei>(it->second.ibos.size()), it->second.ibos.data());
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(particleMeshes, [](const auto& e) { return e.second.life.expired(); });
    for (auto it = targets.begin(); it != targets.end();) {
      if (it->second.life.expired()) {
        Release(it->second);
        it = targets.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.life.expired()) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Where a graphic samples: the texture and the mesh's uvs mapped to a
  // part of it (offset, scale).
  struct Source {
    GLuint texture = 0;
    glm::vec2 offset{0}, scale{1};
  };

  static Source WholeOf(const GlTexture& t) {
    Source s;
    s.texture = t.id;
    return s;
  }

  // What an image's sprite shows. False when nothing is drawn: a sprite of
  // an atlas not bound yet shows blank. A sprite without a page, or with a
  // rectangle off it, leaves the colour.
  bool SpriteSource(const Sprite& sp, Source& out) {
    const Texture2D* page = sp.texture().get();
    if (!sp.atlasName().empty()) {
      auto atlas = SpriteAtlasManager::Bound(sp.atlasName());
      if (!atlas) return false;
      if (!page) page = atlas->texture().get();
    }
    const Rect& r = sp.rect();
    if (!page || r.width <= 0 || r.height <= 0) return true;
    const GlTexture* t = TextureOf(*page);
    if (!t || r.x < 0 || r.y < 0 || r.x + r.width > t->width || r.y + r.height > t->height) return true;
    const float W = static_cast<float>(t->width), H = static_cast<float>(t->height);
    out.texture = t->id;
    // A part of a page spans its outer texels' centres, so filtering never
    // reaches the neighbours' pixels (a clamp in the shader would cost
    // llvmpipe its fast path); a whole picture is clamped at its edges.
    const bool whole = r.x == 0 && r.y == 0 && r.width == t->width && r.height == t->height;
    const float inset = whole ? 0.0f : 0.5f;
    out.offset = {(r.x + inset) / W, (r.y + inset) / H};
    out.scale = {(r.width - 2 * inset) / W, (r.height - 2 * inset) / H};
    return true;
  }

  void AddVertex(const UIVertex& v, const glm::mat4& m, float alpha, const Source& src) {
    const glm::vec2 p = ToScreen(glm::vec3(m * glm::vec4(v.position, 1.0f)));
    Vertex out{p.x, p.y, src.offset.x + v.uv.x * src.scale.x, src.offset.y + v.uv.y * src.scale.y,
               {v.color.r, v.color.g, v.color.b, static_cast<std::uint8_t>(std::lround(v.color.a * alpha))}};
    vertices.push_back(out);
  }

  void DrawMesh(const MeshBuilder& mesh, const glm::mat4& m, float alpha, const Source& src) {
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    if (v.empty() || idx.empty()) return;
    // A plain graphic of the default look samples the glyph page's white
    // block, so it joins the texts' batch; a material's shader may read the
    // mesh's own uvs (a rim, a scroll), so those keep the white texture.
    if (!src.texture && !batchMaterial) {
      Source white;
      white.texture = glyphs->texture();
      white.offset = GlyphPage::WhiteUv();
      white.scale = {0, 0};
      return DrawMesh(mesh, m, alpha, white);
    }
    Use(src.texture);
    constexpr size_t kMaxVertices = 65535;
    if (v.size() <= kMaxVertices) {
      if (vertices.size() + v.size() > kMaxVertices) Flush(&Stats::fullBreaks);
      const auto base = static_cast<std::uint16_t>(vertices.size());
      for (const UIVertex& x : v) AddVertex(x, m, alpha, src);
      for (int i : idx)
        if (i >= 0 && static_cast<size_t>(i) < v.size()) indices.push_back(static_cast<std::uint16_t>(base + i));
      indices.resize(indices.size() - indices.size() % 3);
      return;
    }
    // A mesh larger than the indices reach goes triangle by triangle.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      if (vertices.size() + 3 > kMaxVertices) Flush(&Stats::fullBreaks);
      for (int k = 0; k < 3; ++k) {
        const int at = idx[i + k];
        if (at < 0 || static_cast<size_t>(at) >= v.size()) break;
        indices.push_back(static_cast<std::uint16_t>(vertices.size()));
        AddVertex(v[at], m, alpha, src);
      }
      indices.resize(indices.size() - indices.size() % 3);
      vertices.resize(indices.empty() ? 0 : vertices.size());
    }
  }

  void RunModifiers(GameObject* go, MeshBuilder& mesh) {
    for (int i = 0; i < go->componentCount(); ++i) {
      Component* c = go->GetComponentAt(i);
      if (auto* m = dynamic_cast<MeshModifier*>(c); m && c->isActiveAndEnabled()) m->ModifyMesh(mesh);
    }
  }

  // Removes markup tags in place, keeping where <color=...> and </color>
  // change the colour (a name or #RRGGBB[AA]; its alpha times the text's).
  static void StripColorMarkup(std::string& s, glm::u8vec4 base,
                               std::vector<std::pair<std::uint32_t, glm::u8vec4>>& runs) {
    static thread_local std::vector<glm::u8vec4> stack;
    stack.assign(1, base);
    runs.assign(1, {0u, base});
    size_t out = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const size_t close = s[i] == '<' ? s.find('>', i) : std::string::npos;
      if (close == std::string::npos) {
        s[out++] = s[i];
        continue;
      }
      const std::string_view tag(s.data() + i + 1, close - i - 1);
      bool changed = false;
      if (tag.starts_with("color=")) {
        glm::u8vec4 c;
        if (ParseColor(tag.substr(6), c)) {
          c.a = static_cast<std::uint8_t>(c.a * base.a / 255);
          stack.push_back(c);
          changed = true;
        }
      } else if (tag == "/color" && stack.size() > 1) {
        stack.pop_back();
        changed = true;
      }
      if (changed) {
        if (runs.back().first == out)
          runs.back().second = stack.back();
        else
          runs.push_back({static_cast<std::uint32_t>(out), stack.back()});
      }
      i = close;
    }
    s.resize(out);
  }

  static bool ParseColor(std::string_view v, glm::u8vec4& out) {
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    static constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
        {"black", 0x000000FF}, {"white", 0xFFFFFFFF},  {"red", 0xFF0000FF},  {"green", 0x008000FF},
        {"blue", 0x0000FFFF},  {"yellow", 0xFFFF00FF}, {"cyan", 0x00FFFFFF}, {"magenta", 0xFF00FFFF},
        {"orange", 0xFFA500FF}, {"grey", 0x808080FF},  {"gray", 0x808080FF}};
    std::uint32_t rgba = 0;
    bool found = false;
    for (const auto& [name, value] : kNames)
      if (v == name) {
        rgba = value;
        found = true;
      }
    if (!found) {
      if (v.size() != 7 && v.size() != 9) return false;
      if (v[0] != '#') return false;
      for (char ch : v.substr(1)) {
        const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (d < 0) return false;
        rgba = rgba << 4 | static_cast<std::uint32_t>(d);
      }
      if (v.size() == 7) rgba = rgba << 8 | 0xFF;
    }
    out = {rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF};
    return true;
  }

  glm::u8vec4 ColorAt(std::uint32_t at) const {
    auto it = std::upper_bound(colorRuns.begin(), colorRuns.end(), at,
                               [](std::uint32_t x, const auto& run) { return x < run.first; });
    return it == colorRuns.begin() ? colorRuns.front().second : std::prev(it)->second;
  }

  // Lays the text out in its rectangle's own units, sized for the screen
  // pixels one unit covers, as four vertices a glyph in the rectangle's
  // local space.
  void BuildTextMesh(const Text& t, const UIRect& rt) {
    textMesh.Clear();
    if (!(t.fontSize > 0) && !t.resizeTextForBestFit) return;
    FontCache::Chain chain;
    fonts->ChainFor(t.font.get(), t.fontStyle, chain);
    if (chain.count == 0) return;
    const bool plain = t.maxVisibleCharacters < 0 && (!t.supportRichText || t.text.find('<') == std::string::npos);
    if (!plain) {
      shownCopy.assign(t.text, 0, t.visibleByteCount());
      if (t.supportRichText) StripColorMarkup(shownCopy, ToColor32(t.color), colorRuns);
    }
    const std::string& shown = plain ? t.text : shownCopy;
    if (plain || !t.supportRichText) colorRuns.assign(1, {0u, ToColor32(t.color)});
    if (shown.empty()) return;
    const Rect2D r = rt.rect();
    const glm::mat4 m = rt.localToWorldMatrix();
    const glm::vec2 a = ToScreen(glm::vec3(m * glm::vec4(r.x, r.y, 0, 1)));
    const glm::vec2 b = ToScreen(glm::vec3(m * glm::vec4(r.x + 1, r.y, 0, 1)));
    const glm::vec2 c = ToScreen(glm::vec3(m * glm::vec4(r.x, r.y + 1, 0, 1)));
    // Screen pixels a unit, along the less foreshortened side.
    const float scale = std::max({glm::length(b - a), glm::length(c - a), 1e-3f});
    FT_Face faces[TextLayout::kMaxFaces];
    for (int i = 0; i < chain.count; ++i) faces[i] = chain.faces[i]->ft;
    layout.SetFaces(faces, chain.count);
    TextLayoutOptions o;
    o.width = r.width * scale;
    o.height = r.height * scale;
    o.wrap = t.horizontalOverflow == HorizontalWrapMode::Wrap;
    o.truncate = t.verticalOverflow == VerticalWrapMode::Truncate;
    o.lineSpacing = t.lineSpacing;
    const int align = static_cast<int>(t.alignment);
    o.column = align % 3;
    o.row = align / 3;
    float pixelSize = t.fontSize * scale;
    if (t.resizeTextForBestFit) {
      pixelSize = layout.LayoutBestFit(shown, o, t.resizeTextMinSize, t.resizeTextMaxSize, scale, laidOut) * scale;
    } else {
      o.pixelSize = pixelSize;
      layout.Layout(shown, o, laidOut);
    }
    const bool bold = t.fontStyle == FontStyle::Bold || t.fontStyle == FontStyle::BoldAndItalic;
    const bool italic = t.fontStyle == FontStyle::Italic || t.fontStyle == FontStyle::BoldAndItalic;
    const auto size64 = static_cast<std::int32_t>(std::lround(pixelSize * 64));
    const float top = r.y + r.height, k = 1.0f / scale;
    for (int pass = 0; pass < 2; ++pass) {
      // A full page is emptied and the text laid once more from the start.
      bool full = false;
      const int generation = glyphs->generation();
      for (const PlacedGlyph& g : laidOut.glyphs) {
        FT_Face face = faces[g.face];
        const bool synthBold = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
        const bool synthItalic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
        const GlyphPage::Slot* s = glyphs->Find(face, g.glyph, size64, synthBold, synthItalic, full);
        if (full) break;
        if (!s) continue;
        const float x0 = r.x + (g.x + s->left) * k, x1 = x0 + s->width * k;
        const float y1 = top - (g.y - s->top) * k, y0 = y1 - s->height * k;
        const glm::vec3 corners[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
        const glm::vec2 uvs[4] = {{s->u0, s->v1}, {s->u0, s->v0}, {s->u1, s->v0}, {s->u1, s->v1}};
        textMesh.AddQuad(corners, ColorAt(g.cluster), uvs);
      }
      if (!full || pass == 1) break;
      (void)generation;
      Flush(&Stats::fullBreaks);
      glyphs->Clear();
      textMesh.Clear();
    }
  }

  void DrawText(Text& t, float alpha) {
    auto* rt = dynamic_cast<UIRect*>(t.gameObject()->transform());
    if (!rt) return;
    BuildTextMesh(t, *rt);
    RunModifiers(t.gameObject(), textMesh);
    Source src;
    src.texture = glyphs->texture();
    DrawMesh(textMesh, rt->localToWorldMatrix(), alpha, src);
  }

  // Particles in their canvas, drawn where the object lies in the hierarchy.
  void DrawParticles(const ParticleSystem& ps) {
    const float alpha = CanvasGroup::Alpha(ps.gameObject());
    if (alpha <= 0) return;
    const glm::mat4 m = ps.transform()->localToWorldMatrix();
    particleMesh.Clear();
    ps.BuildMesh(particleMesh, glm::inverse(m));
    Source src;
    if (Texture2D* t = ps.texture.get())
      if (const GlTexture* g = TextureOf(*t)) src = WholeOf(*g);
    UseMaterial(ps.material.get());
    DrawMesh(particleMesh, m, alpha, src);
  }

  void Walk(GameObject* go, bool isRoot) {
    if (!go->activeInHierarchy()) return;
    if (!isRoot) {
      if (auto* c = go->GetComponent<Canvas>(); c && c->isActiveAndEnabled() && c->overrideSorting) return;
    }
    bool masked = false;
    if (auto* mask = go->GetComponent<RectMask>(); mask && mask->isActiveAndEnabled()) {
      if (auto* rt = dynamic_cast<UIRect*>(go->transform())) {
        PushMask(*rt);
        masked = true;
      }
    }
    if (Graphic* g = go->GetComponent<Graphic>(); g && g->isActiveAndEnabled()) {
      const float alpha = CanvasGroup::Alpha(go);
      if (alpha > 0) {
        UseMaterial(g->material.get());
        if (auto* text = dynamic_cast<Text*>(g)) {
          DrawText(*text, alpha);
        } else {
          if (g->isDirty() || g->mesh().vertexCount() == 0) g->Rebuild();
          Source src;
          bool shown = true;
          if (auto* raw = dynamic_cast<RawImage*>(g); raw && raw->texture)
            if (const GlTexture* t = TextureOf(*raw->texture)) src = WholeOf(*t);
          if (auto* img = dynamic_cast<Image*>(g); img && img->sprite) shown = SpriteSource(*img->sprite, src);
          if (shown) DrawMesh(g->mesh(), go->transform()->localToWorldMatrix(), alpha, src);
        }
      }
    }
    if (auto* ps = go->GetComponent<ParticleSystem>(); ps && ps->isActiveAndEnabled() && ps->particleCount() > 0)
      DrawParticles(*ps);
    Transform* tr = go->transform();
    for (int i = 0; i < tr->childCount(); ++i) Walk(tr->GetChild(i)->gameObject(), false);
    if (masked) PopMask();
  }

  // Starts drawing into a framebuffer of w x h pixels; what is drawn is
  // measured in screen pixels and scaled to it.
  // Vertices and clips are in screen pixels unless a space is given.
  void BeginPass(GLuint fbo, int w, int h, int spaceW = 0, int spaceH = 0) {
    GlContext::MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    passWidth = w;
    passHeight = h;
    spaceWidth = spaceW > 0 ? spaceW : width;
    spaceHeight = spaceH > 0 ? spaceH : height;
    current = nullptr;
    batchMaterial = nullptr;
    UseMaterial(nullptr);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    clip = {0, 0, spaceWidth, spaceHeight, 0};
    glScissor(0, 0, w, h);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glClearStencil(0);
    batchTexture = 0;
  }

  const GlMesh* MeshOf(const Mesh& mesh) {
    GlMesh& g = meshes[mesh.GetInstanceID()];
    if (g.version == mesh.version() && g.vbo) return &g;
    g.life = mesh.Life();
    g.version = mesh.version();
    if (!g.vbo) glGenBuffers(1, &g.vbo);
    const auto& v = mesh.vertices();
    worldVertices.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      const glm::vec3 n = i < mesh.normals().size() ? mesh.normals()[i] : glm::vec3(0, 0, -1);
      const glm::u8vec4 c = i < mesh.colors().size() ? mesh.colors()[i] : glm::u8vec4(255);
      const glm::vec2 uv = i < mesh.uv().size() ? mesh.uv()[i] : glm::vec2(0);
      const glm::vec2 uv2 = i < mesh.uv2().size() ? mesh.uv2()[i] : uv;
      std::uint32_t packed;
      std::memcpy(&packed, &c, 4);
      float colorBits;
      std::memcpy(&colorBits, &packed, 4);
      worldVertices.insert(worldVertices.end(),
                           {v[i].x, v[i].y, v[i].z, n.x, n.y, n.z, colorBits, uv.x, uv.y, uv2.x, uv2.y});
    }
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(worldVertices.size() * 4), worldVertices.data(),
                 GL_STATIC_DRAW);
    if (g.ibos.size() < static_cast<size_t>(mesh.subMeshCount())) {
      const size_t old = g.ibos.size();
      g.ibos.resize(static_cast<size_t>(mesh.subMeshCount()));
      glGenBuffers(static_cast<GLsizei>(g.ibos.size() - old), g.ibos.data() + old);
    }
    g.counts.assign(g.ibos.size(), 0);
    for (int k = 0; k < mesh.subMeshCount(); ++k) {
      const auto& tris = mesh.GetTriangles(k);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibos[k]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(tris.size() * 4), tris.data(), GL_STATIC_DRAW);
      g.counts[k] = static_cast<GLsizei>(tris.size());
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    return &g;
  }

  // What a renderer without a material draws with: its default shader as it is.
  std::unordered_map<const Shader*, std::unique_ptr<Material>> fallbackLooks;
  const Material& FallbackMaterial(const char* shaderName) {
    const Shader* shader = Shader::Find(shaderName);
    auto& m = fallbackLooks[shader];
    if (!m) m = std::make_unique<Material>(const_cast<Shader*>(shader));
    return *m;
  }

  // The camera's view and projection (it looks along its +z, +y up).
  static glm::mat4 ViewProjection(const Camera& cam) {
    const Transform* t = cam.transform();
    const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), t->position()) * glm::mat4_cast(t->rotation()));
    const float aspect = cam.aspect();
    const glm::mat4 proj =
        cam.orthographic ? glm::orthoLH_NO(-cam.orthographicSize * aspect, cam.orthographicSize * aspect,
                                           -cam.orthographicSize, cam.orthographicSize, cam.nearClipPlane,
                                           cam.farClipPlane)
                         : glm::perspectiveLH_NO(glm::radians(cam.fieldOfView), aspect, cam.nearClipPlane,
                                                 cam.farClipPlane);
    return proj * view;
  }

  // World particles' meshes, one a system, rebuilt for each camera.
  struct ParticleMesh {
    std::unique_ptr<Mesh> mesh;
    WeakLife life;
  };
  std::unordered_map<int64_t, ParticleMesh> particleMeshes;
  std::vector<glm::vec3> particlePositions;
  std::vector<glm::u8vec4> particleColors;
  std::vector<glm::vec2> particleUvs;
  std::vector<int> particleTriangles;

  const Mesh* WorldParticles(const ParticleSystem& ps, const Camera& cam) {
    particlePositions.clear();
    particleColors.clear();
    particleUvs.clear();
    const Transform* t = cam.transform();
    ps.BuildWorldQuads(t->position(), t->rotation() * glm::vec3(1, 0, 0), t->rotation() * glm::vec3(0, 1, 0),
                       particlePositions, particleColors, particleUvs);
    const size_t quads = particlePositions.size() / 4;
    while (particleTriangles.size() < quads * 6) {
      const int a = static_cast<int>(particleTriangles.size() / 6 * 4);
      particleTriangles.insert(particleTriangles.end(), {a, a + 1, a + 2, a, a + 2, a + 3});
    }
    ParticleMesh& pm = particleMeshes[ps.GetInstanceID()];
    if (!pm.mesh) {
      pm.mesh = std::make_unique<Mesh>("particles");
      pm.life = ps.Life();
    }
    particleTriangles.resize(quads * 6);
    pm.mesh->AssignStreams(particlePositions, particleColors, particleUvs, particleTriangles);
    return pm.mesh.get();
  }

  // The screen's cameras (enabled, without a target texture), by depth, and
  // the enabled cameras that draw into a render texture, by depth.
  std::vector<Camera*> screenCameras, textureCameras;
  void ScreenCameras() {
    screenCameras.clear();
    textureCameras.clear();
    const auto byDepth = [](const Camera* a, const Camera* b) { return a->depth < b->depth; };
    for (Camera* c : Camera::allCameras()) {
      if (c->isActiveAndEnabled() && dynamic_cast<RenderTexture*>(c->targetTexture.get()) && std::isfinite(c->depth))
        textureCameras.insert(std::upper_bound(textureCameras.begin(), textureCameras.end(), c, byDepth), c);
      // A viewport that is empty or not a number shows nothing.
      const Rect2D r = c->pixelRect();
      const bool shows = r.width >= 1 && r.height >= 1 && std::isfinite(r.x + r.y + r.width + r.height) &&
                         std::isfinite(c->depth);
      // By depth, equal ones in list order (inserted in place: no buffer each frame).
      if (c->isActiveAndEnabled() && !c->targetTexture.get() && shows)
        screenCameras.insert(std::upper_bound(screenCameras.begin(), screenCameras.end(), c,
                                              [](const Camera* a, const Camera* b) { return a->depth < b->depth; }),
                             c);
    }
  }

  // Clears the camera's viewport (in the framebuffer of w x h) as its flags say.
  void ClearFor(const Camera& cam, bool toTexture, int w, int h) {
    Flush(nullptr);
    GLbitfield bits = 0;
    if (cam.clearFlags == CameraClearFlags::Skybox || cam.clearFlags == CameraClearFlags::SolidColor)
      bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    else if (cam.clearFlags == CameraClearFlags::Depth)
      bits = GL_DEPTH_BUFFER_BIT;
    if (!bits) return;
    const glm::vec4 c = glm::clamp(cam.backgroundColor, 0.0f, 1.0f);
    // The screen is opaque; a texture keeps the colour's alpha (premultiplied).
    toTexture ? glClearColor(c.r * c.a, c.g * c.a, c.b * c.a, c.a) : glClearColor(c.r, c.g, c.b, 1);
    if (toTexture) {
      glScissor(0, 0, w, h);
    } else {
      const Rect2D r = cam.pixelRect();
      const float kx = float(w) / width, ky = float(h) / height;
      const int x0 = static_cast<int>(std::lround(r.x * kx)), y0 = static_cast<int>(std::lround(r.y * ky));
      glScissor(x0, y0, std::max(0, static_cast<int>(std::lround((r.x + r.width) * kx)) - x0),
                std::max(0, static_cast<int>(std::lround((r.y + r.height) * ky)) - y0));
    }
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(bits);
    clip = {-1, -1, -1, -1, 0};  // the scissor is set again by the next clip
  }

  // What one camera sees of the world: its renderers and particle systems
  // on layers its mask takes, opaque ones (queue below 2500) near to far,
  // then transparent ones far to near, each group by sorting layer and
  // order first; depth-tested, before the camera's canvases.
  void DrawWorld(const Camera& cam, bool toTexture, int targetWidth, int targetHeight) {
    const auto& renderers = Renderer::enabledRenderers();
    const auto& systems = ParticleSystem::enabledSystems();
    if (renderers.empty() && systems.empty()) return;
    Flush(nullptr);
    const glm::mat4 vp = ViewProjection(cam);
    const glm::vec3 eye = cam.transform()->position();
    worldItems.clear();
    for (Renderer* r : renderers) {
      if (!cam.Sees(r->gameObject()->layer())) continue;
      const Mesh* mesh = r->MeshFor(eye);
      if (!mesh || mesh->vertices().empty()) continue;
      const Material* m = r->drawnMaterial();
      if (!m) m = &FallbackMaterial(r->defaultShader());
      const float depth = cam.WorldToScreenPoint(r->transform()->position()).z;
      if (!std::isfinite(depth)) continue;  // nowhere: nothing to draw, and no order to sort by
      worldItems.push_back(
          {r, nullptr, mesh, m, depth, m->renderQueue(), r->sortingLayerID, r->sortingOrder, worldItems.size()});
    }
    for (ParticleSystem* ps : systems) {
      // Inside a canvas it is drawn with the canvas.
      if (ps->particleCount() == 0 || !cam.Sees(ps->gameObject()->layer()) ||
          ps->gameObject()->GetComponentInParent<Canvas>())
        continue;
      const Mesh* mesh = WorldParticles(*ps, cam);
      const Material* m = ps->material.get();
      if (!m) m = &FallbackMaterial("Particles/Alpha Blended");
      const float depth = cam.WorldToScreenPoint(ps->transform()->position()).z;
      if (!std::isfinite(depth)) continue;
      worldItems.push_back({nullptr, ps, mesh, m, depth, std::max(m->renderQueue(), 2500), ps->sortingLayerID,
                            ps->sortingOrder, worldItems.size()});
    }
    if (worldItems.empty()) return;
    // Stable by the walking order, without the buffer a stable sort takes each frame.
    std::sort(worldItems.begin(), worldItems.end(), [](const WorldItem& a, const WorldItem& b) {
      const bool ta = a.queue >= 2500, tb = b.queue >= 2500;
      if (ta != tb) return !ta;
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.depth != b.depth) return ta ? a.depth > b.depth : a.depth < b.depth;
      return a.index < b.index;
    });
    glBindVertexArray(worldVao);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_SCISSOR_TEST);
    const Rect2D r = cam.pixelRect();
    const float kx = float(targetWidth) / width, ky = float(targetHeight) / height;
    if (toTexture)
      glViewport(0, 0, targetWidth, targetHeight);
    else
      glViewport(static_cast<GLint>(r.x * kx), static_cast<GLint>(r.y * ky), static_cast<GLsizei>(r.width * kx),
                 static_cast<GLsizei>(r.height * ky));
    const Light* light = Light::main();
    for (const WorldItem& item : worldItems) {
      UseMaterial(item.material, true);
      const glm::mat4 model = item.renderer ? item.renderer->meshToWorld() : glm::mat4(1.0f);
      const glm::mat4 mvp = vp * model;
      const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
      glUniformMatrix4fv(current->mvp, 1, GL_FALSE, &mvp[0][0]);
      glUniformMatrix3fv(current->normalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
      // A light in the scene lights it, with the scene's ambient.
      if (light) {
        const glm::vec3 c = glm::vec3(light->color) * light->intensity, d = light->direction();
        glUniform4f(current->lightColor, c.r, c.g, c.b, 1);
        glUniform4f(current->lightDirection, d.x, d.y, d.z, 0);
        const glm::vec4 a = RenderSettings::ambientLight();
        glUniform4f(current->ambient, a.r, a.g, a.b, a.a);
      }
      GLuint tex = white;
      Texture2D* shown = nullptr;
      // The renderer's own values over the material's, for this draw only.
      if (item.renderer) {
        const MaterialPropertyBlock& block = item.renderer->propertyBlock();
        for (const Program::Uniform& u : current->uniforms)
          for (const Material::Value& v : block.values())
            if (v.name == u.property->name)
              u.property->type == Shader::PropertyType::Float
                  ? glUniform1f(u.location, v.vector.x)
                  : glUniform4f(u.location, v.vector.x, v.vector.y, v.vector.z, v.vector.w);
        shown = block.GetTexture("_MainTex");
      }
      if (!shown) shown = item.material->GetTexture("_MainTex");
      if (!shown) shown = item.renderer ? item.renderer->shownTexture() : item.particles->texture.get();
      if (shown)
        if (const GlTexture* g = TextureOf(*shown)) tex = g->id;
      // The renderer's lightmap, else the material's own.
      if (current->useLightmap >= 0) {
        Texture2D* lightmap = item.renderer ? LightmapSettings::ColorAt(item.renderer->lightmapIndex) : nullptr;
        glm::vec4 st = item.renderer && lightmap ? item.renderer->lightmapScaleOffset : glm::vec4(1, 1, 0, 0);
        if (!lightmap) lightmap = item.material->GetTexture("_LightMap");
        const GlTexture* g = lightmap ? TextureOf(*lightmap) : nullptr;
        glUniform1f(current->useLightmap, g ? 1.0f : 0.0f);
        glUniform4f(current->lightmapST, st.x, st.y, st.z, st.w);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g ? g->id : white);
        glActiveTexture(GL_TEXTURE0);
      }
      glBindTexture(GL_TEXTURE_2D, tex);
      glDepthMask(item.queue >= 2500 ? GL_FALSE : GL_TRUE);
      const GlMesh* g = MeshOf(*item.mesh);
      glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
      constexpr GLsizei kStride = 11 * 4;
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(12));
      glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, reinterpret_cast<void*>(24));
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(28));
      glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(36));
      for (size_t k = 0; k < g->ibos.size(); ++k) {
        if (g->counts[k] == 0) continue;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibos[k]);
        glDrawElements(GL_TRIANGLES, g->counts[k], GL_UNSIGNED_INT, nullptr);
        ++stats.drawCalls;
        ++stats.worldDrawCalls;
        stats.triangles += g->counts[k] / 3;
      }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, targetWidth, targetHeight);
    glEnable(GL_SCISSOR_TEST);
    clip = {-1, -1, -1, -1, 0};
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    UseMaterial(nullptr);
  }

  // The canvases in drawing order: with a camera, those seen through it
  // (on layers it takes; clipped to its viewport on the screen), otherwise
  // the overlay ones.
  void DrawCanvases(const Camera* only, bool toTexture) {
    CanvasesInDrawOrder(order);
    for (Canvas* c : order) {
      const Canvas* root = c->rootCanvas();
      camera = root->eventCamera();
      if (camera != only) continue;
      if (root->renderMode == RenderMode::WorldSpace && !camera) continue;
      if (camera && !camera->Sees(root->gameObject()->layer())) continue;
      Clip view{0, 0, spaceWidth, spaceHeight, 0};
      if (camera && !toTexture) {
        // Only the camera's viewport shows what it sees.
        const Rect2D v = camera->pixelRect();
        view = {std::max(0, static_cast<int>(std::lround(v.x))), std::max(0, static_cast<int>(std::lround(v.y))),
                std::min(width, static_cast<int>(std::lround(v.x + v.width))),
                std::min(height, static_cast<int>(std::lround(v.y + v.height))), 0};
      }
      ApplyClip(view);
      Walk(c->gameObject(), true);
    }
    Flush(nullptr);
    camera = nullptr;
  }

  // Each camera by depth (cleared as it says, its world, its canvases),
  // then the overlay canvases.
  void Paint() {
    GlContext::MakeCurrent();
    stats = {};
    batchKeys.clear();
    fonts->Sweep();
    SweepDead();
    ScreenCameras();
    // Render textures first, so the screen shows what their cameras see this frame.
    for (Camera* c : textureCameras) RenderCamera(*c);
    BeginPass(framebuffer, width, height);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    for (Camera* cam : screenCameras) {
      ClearFor(*cam, false, width, height);
      DrawWorld(*cam, false, width, height);
      DrawCanvases(cam, false);
    }
    DrawCanvases(nullptr, false);
    std::sort(batchKeys.begin(), batchKeys.end(), [](const BatchKey& a, const BatchKey& b) { return a.Tie() < b.Tie(); });
    stats.distinctStates = static_cast<int>(
        std::unique(batchKeys.begin(), batchKeys.end(), [](const BatchKey& a, const BatchKey& b) { return a.Tie() == b.Tie(); }) -
        batchKeys.begin());
    // Resolved and read back only when asked: a window shows the picture
    // without a read-back. The frame goes to the driver now, so frames that
    // are never read do not queue up behind the next one.
    glFlush();
    resolvedFresh = pictureFresh = false;
  }

  // A render texture's framebuffer and texture, made on first use.
  GlTarget& TargetOf(RenderTexture& rt) {
    auto it = targets.find(rt.GetInstanceID());
    if (it != targets.end()) return it->second;
    GLint bound = 0;  // made in the middle of a pass, it leaves that pass's framebuffer bound
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GlTarget t;
    t.life = rt.Life();
    t.texture.width = rt.width();
    t.texture.height = rt.height();
    glGenTextures(1, &t.texture.id);
    glBindTexture(GL_TEXTURE_2D, t.texture.id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width(), rt.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture.id, 0);
    // Masks need a stencil whatever depth was asked for.
    glGenRenderbuffers(1, &t.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, rt.width(), rt.height());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthStencil);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return targets.emplace(rt.GetInstanceID(), t).first->second;
  }

  void RenderCamera(Camera& cam) override {
    auto* rt = dynamic_cast<RenderTexture*>(cam.targetTexture.get());
    if (!rt) return;
    GlContext::MakeCurrent();
    GlTarget& t = TargetOf(*rt);
    // The camera sees in the texture's pixels (its pixel rect and aspect).
    BeginPass(t.fbo, rt->width(), rt->height(), rt->width(), rt->height());
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_STENCIL_BUFFER_BIT);
    ClearFor(cam, true, rt->width(), rt->height());
    DrawWorld(cam, true, rt->width(), rt->height());
    DrawCanvases(&cam, true);
    rt->MarkDrawn();
  }

  void Blit(Texture2D* src, RenderTexture* dst, Material* material) override {
    GlContext::MakeCurrent();
    const GlTexture* s = TextureOf(*src);
    if (!s) return;
    const GLuint source = s->id;
    const float texelX = 1.0f / s->width, texelY = 1.0f / s->height;
    GlTarget* t = dst ? &TargetOf(*dst) : nullptr;
    BeginPass(t ? t->fbo : framebuffer, t ? dst->width() : width, t ? dst->height() : height);
    UseMaterial(material);
    // The blur goes along one axis a copy, the other the next.
    if (material && material->shaderObject()->name() == "UI/UI-BlurImage") {
      const bool across = blurPasses++ % 2 == 0;
      glUniform2f(current->direction, across ? texelX : 0, across ? 0 : texelY);
    }
    glDisable(GL_BLEND);
    Use(source);
    // One triangle over the whole target, in screen pixels.
    const float w = 2.0f * width, h = 2.0f * height;
    vertices.push_back({0, 0, 0, 0, {255, 255, 255, 255}});
    vertices.push_back({w, 0, 2, 0, {255, 255, 255, 255}});
    vertices.push_back({0, h, 0, 2, {255, 255, 255, 255}});
    indices.insert(indices.end(), {0, 1, 2});
    Flush(nullptr);
    glEnable(GL_BLEND);
    if (dst) dst->MarkDrawn();
  }

  void CaptureScreen(RenderTexture& dst) override {
    GlContext::MakeCurrent();
    GlTarget& t = TargetOf(dst);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, dst.width(), dst.height(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    resolvedFresh = pictureFresh = false;  // what the picture holds by now
    dst.MarkDrawn();
  }

  // The last picture's samples resolved into `resolved`.
  void Resolve() {
    if (resolvedFresh) return;
    GlContext::MakeCurrent();
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    resolvedFresh = true;
  }

  // The picture scaled into the window's framebuffer (0) of w x h pixels,
  // keeping its shape, black bars beside it.
  void Present(int w, int h) {
    Resolve();
    const double k = std::min(double(w) / width, double(h) / height);
    const int dw = std::max(1, static_cast<int>(std::lround(width * k))),
              dh = std::max(1, static_cast<int>(std::lround(height * k)));
    const int x = (w - dw) / 2, y = (h - dh) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    glBlitFramebuffer(0, 0, width, height, x, y, x + dw, y + dh, GL_COLOR_BUFFER_BIT,
                      dw == width && dh == height ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // The picture as premultiplied ARGB, the top row first.
  void ReadBack() {
    if (pictureFresh) return;
    readback.resize(size_t(width) * height * 4);
    picture.resize(readback.size());
    Resolve();
    glBindFramebuffer(GL_FRAMEBUFFER, resolved);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readback.data());
    for (int y = 0; y < height; ++y) {
      const unsigned char* in = &readback[size_t(height - 1 - y) * width * 4];
      unsigned char* out = &picture[size_t(y) * width * 4];
      for (int x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    }
    pictureFresh = true;
  }
};

GlPainter::GlPainter(int width, int height) : impl_(std::make_unique<Impl>()) {
  if (width < 1 || height < 1) throw ArgumentError("the surface needs a size of at least 1 x 1");
  GlContext::MakeCurrent();
  impl_->width = width;
  impl_->height = height;
  impl_->Init();
  impl_->picture.assign(size_t(width) * height * 4, 0);
  for (size_t i = 3; i < impl_->picture.size(); i += 4) impl_->picture[i] = 255;
  // The newest painter serves cameras rendering into textures and copies.
  Graphics::SetBackend(impl_.get());
}

GlPainter::~GlPainter() {
  if (Graphics::backend() == impl_.get()) Graphics::SetBackend(nullptr);
  GlContext::MakeCurrent();
  impl_.reset();
}

int GlPainter::width() const { return impl_->width; }
int GlPainter::height() const { return impl_->height; }
void GlPainter::Paint() { impl_->Paint(); }
const GlPainter::Stats& GlPainter::stats() const { return impl_->stats; }
const unsigned char* GlPainter::pixels() const {
  impl_->ReadBack();
  return impl_->picture.data();
}
void GlPainter::Present(int drawableWidth, int drawableHeight) { impl_->Present(drawableWidth, drawableHeight); }
int GlPainter::stride() const { return impl_->width * 4; }

void GlPainter::WritePng(const std::string& path) const {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(impl_->width);
  img.height = static_cast<png_uint_32>(impl_->height);
  img.format = PNG_FORMAT_BGRA;  // opaque, so premultiplied and straight agree
  if (!png_image_write_to_file(&img, path.c_str(), 0, pixels(), stride(), nullptr))
    throw IOError("cannot write the picture " + path);
}

}  // namespace engine
