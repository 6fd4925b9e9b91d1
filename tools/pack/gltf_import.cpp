/*
 * Turns the bytes of a glTF file into the JSON text of one stored mesh. GltfToStoredMesh vets the
 * buffer uris of a text file, lets tinygltf parse the document, and then walks the primitives
 * twice: once to learn which attributes occur in the file, once to append vertices and triangles
 * to arrays shared by the whole mesh. Reader does the access to accessor data, and its constructor
 * makes the bounds check that its read methods rely on. GltfBufferFiles answers, without
 * converting, which neighbouring files a text glTF names, by the same uri rule. Bad input ends in
 * an exception, not in a partial mesh.
 */
#include "tools/pack/gltf_import.h"

// Debian's shared libtinygltf holds the implementation.
#include <tiny_gltf.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstring>

#include "engine/assets/mesh.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {
namespace {

// Only `s` is lowered, so the suffix has to be given in lower case: "Tri.GLB" matches ".glb",
// while a suffix ".GLB" would match nothing.
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// Reads component `c` of element `i` of an accessor as a float (normalized
// integers to 0..1, plain integers as they are).
struct Reader {
  // Held by reference, and `base` points into one of its buffers, so the model must outlive the
  // Reader.
  const tinygltf::Model& model;
  const tinygltf::Accessor& acc;
  const unsigned char* base = nullptr;
  size_t stride = 0;
  int components = 0;

  // The `at` calls turn a bad accessor, view or buffer number into std::out_of_range; a negative
  // one becomes a huge size_t and fails the same way. After the constructor returns, elements 0 to
  // count - 1 lie inside the buffer.
  Reader(const tinygltf::Model& m, int index, const std::string& file) : model(m), acc(m.accessors.at(index)) {
    if (acc.bufferView < 0 || acc.sparse.isSparse) throw PackError(file + ": sparse or empty accessors are not read");
    const tinygltf::BufferView& view = m.bufferViews.at(acc.bufferView);
    const tinygltf::Buffer& buffer = m.buffers.at(view.buffer);
    components = tinygltf::GetNumComponentsInType(acc.type);
    const int size = tinygltf::GetComponentSizeInBytes(acc.componentType);
    if (components <= 0 || size <= 0) throw PackError(file + ": an accessor of an unknown type");
    // Without a positive stride from tinygltf the elements are taken as tightly packed: three
    // floats give 12 bytes.
    stride = acc.ByteStride(view) > 0 ? static_cast<size_t>(acc.ByteStride(view)) : size_t(components * size);
    const size_t start = view.byteOffset + acc.byteOffset;
    // The last element needs its own size, not a full stride. Ten float triples at stride 32 from
    // byte 0 need 32 * 9 + 12 = 300 bytes, not 320. An empty accessor skips the count - 1, which
    // would wrap around.
    const size_t need = acc.count ? start + stride * (acc.count - 1) + size_t(components * size) : start;
    if (need > buffer.data.size() || view.byteOffset + view.byteLength > buffer.data.size())
      throw PackError(file + ": an accessor runs past its buffer");
    base = buffer.data.data() + start;
  }
  // Neither `i` nor `c` is checked here; callers stay below acc.count and `components`.
  float At(size_t i, int c) const {
    const unsigned char* p = base + i * stride;
    switch (acc.componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        // Copied instead of read through a cast pointer, because the byte offset need not be
        // aligned for a float.
        std::memcpy(&f, p + 4 * c, 4);
        return f;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        // A byte of 51 reads as 0.2 when normalized and as 51 when not; joint indices depend on
        // the second form.
        return acc.normalized ? p[c] / 255.0f : p[c];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return acc.normalized ? v / 65535.0f : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * c, 4);
        return static_cast<float>(v);
      }
      default:
        return 0;
    }
  }
  // Vertex indices take this whole-number path because a float holds integers exactly only up to
  // 16777216, so At could return a neighbouring index for a larger one.
  std::uint32_t Index(size_t i) const {
    const unsigned char* p = base + i * stride;
    switch (acc.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return p[0];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      }
      default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      }
    }
  }
};

// Buffers come from the file itself or from a plain name beside it; a path
// out of the folder (absolute, "..") is refused.
bool SafeUri(const std::string& uri) {
  // Tested first, because an embedded uri contains a colon and would be refused by the next check.
  if (uri.rfind("data:", 0) == 0) return true;
  // The colon test refuses both a scheme and a drive letter. A name in a subfolder, such as
  // "buffers/a.bin", passes.
  if (uri.empty() || uri.front() == '/' || uri.find('\\') != std::string::npos || uri.find(':') != std::string::npos)
    return false;
  return uri.find("..") == std::string::npos;
}

}  // namespace

bool IsGltfFile(const std::string& name) { return EndsWith(name, ".gltf") || EndsWith(name, ".glb"); }

std::vector<std::string> GltfBufferFiles(const std::string& bytes, const std::string& name) {
  std::vector<std::string> out;
  if (!EndsWith(name, ".gltf")) return out;
  boost::system::error_code ec;
  const auto doc = boost::json::parse(bytes, ec);
  if (ec || !doc.is_object()) return out;
  if (const auto* buffers = doc.get_object().if_contains("buffers"); buffers && buffers->is_array())
    for (const auto& b : buffers->get_array())
      if (const auto* uri = b.is_object() ? b.get_object().if_contains("uri") : nullptr; uri && uri->is_string()) {
        std::string u(uri->get_string());
        // SafeUri accepts embedded data too, so it is sorted out here; otherwise the whole data
        // text would be taken for a file name.
        if (u.rfind("data:", 0) != 0 && SafeUri(u)) out.push_back(std::move(u));
      }
  return out;
}

// The ending of the file's name, not its content, decides between the text and the binary loader.
// The steps are: check the uris, load, find the attributes in use, append each primitive, then
// write out just the arrays in use.
std::string GltfToStoredMesh(const std::string& bytes, const std::filesystem::path& file) {
  const std::string where = file.string();
  // The image callback below answers true without decoding, since false would make tinygltf fail
  // the whole load.
  tinygltf::TinyGLTF loader;
  // Pictures are packed as pictures; a glTF's own images are not read.
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                           int, void*) { return true; },
                        nullptr);
  tinygltf::Model model;
  std::string err, warn;
  const bool binary = EndsWith(where, ".glb");
  if (!binary) {
    // Checked before tinygltf opens anything the file names.
    boost::system::error_code ec;
    const auto doc = boost::json::parse(bytes, ec);
    if (ec || !doc.is_object()) throw PackError(where + ": not a glTF JSON document");
    // A buffer without a uri passes; a uri that is not a string is refused like one that leads out
    // of the folder.
    if (const auto* buffers = doc.get_object().if_contains("buffers"); buffers && buffers->is_array())
      for (const auto& b : buffers->get_array())
        if (const auto* uri = b.is_object() ? b.get_object().if_contains("uri") : nullptr;
            uri && (!uri->is_string() || !SafeUri(std::string(uri->get_string()))))
          throw PackError(where + ": a buffer outside the file's folder");
  }
  // tinygltf looks up relative buffer uris from this folder.
  const std::string dir = file.parent_path().string();
  const bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       static_cast<unsigned>(bytes.size()), dir)
                         : loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                                      static_cast<unsigned>(bytes.size()), dir);
  if (!ok) throw PackError(where + ": not a readable glTF file: " + err);

  // Flat arrays over the vertices of all primitives: three numbers per vertex in `pos` and `nor`,
  // two in `uv` and `uv2`, four in `col`, eight in `bones`. `subs` gets one index array per
  // primitive.
  boost::json::array pos, nor, uv, uv2, col, bones, subs;
  size_t vertices = 0;
  bool anyNormals = false, anyUvs = false, anyUv2s = false, anyColors = false, anyBones = false;
  for (const auto& mesh : model.meshes)
    for (const auto& prim : mesh.primitives) {
      // This pass has to finish before any vertex is added. If the first primitive lacks normals
      // and the second has them, the first must be padded, or the normal of vertex n would no
      // longer start at nor[3 * n].
      anyNormals = anyNormals || prim.attributes.count("NORMAL");
      anyUvs = anyUvs || prim.attributes.count("TEXCOORD_0");
      anyUv2s = anyUv2s || prim.attributes.count("TEXCOORD_1");
      anyColors = anyColors || prim.attributes.count("COLOR_0");
      anyBones = anyBones || (prim.attributes.count("JOINTS_0") && prim.attributes.count("WEIGHTS_0"));
    }
  for (const auto& mesh : model.meshes)
    for (const auto& prim : mesh.primitives) {
      // In tinygltf a mode of -1 means not set, and triangles are the glTF default.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1)
        throw PackError(where + ": mesh '" + mesh.name + "' has a primitive that is not triangles");
      auto at = prim.attributes.find("POSITION");
      if (at == prim.attributes.end()) throw PackError(where + ": a primitive without positions");
      const Reader p(model, at->second, where);
      if (p.components != 3) throw PackError(where + ": positions are not three numbers");
      // glTF indices count from the start of their own primitive, the stored ones from the start
      // of the shared arrays. After a primitive of 24 vertices, index 3 becomes 27.
      const size_t base = vertices;
      // The limit is for the sum over all primitives and is tested before this primitive's
      // vertices are appended.
      vertices += p.acc.count;
      if (vertices > static_cast<size_t>(engine::Mesh::kMaxVertices))
        throw PackError(where + ": more than the " + std::to_string(engine::Mesh::kMaxVertices) +
                        " vertices a device takes");
      for (size_t i = 0; i < p.acc.count; ++i) pos.insert(pos.end(), {-p.At(i, 0), p.At(i, 1), p.At(i, 2)});
      // Appends one attribute for the current primitive. It does nothing when no primitive has the
      // attribute, writes the fallback once per vertex when this one lacks it, and otherwise
      // converts each element. The fallback goes in unconverted, so it must already be in stored
      // form.
      auto attr = [&](const char* name, int want, boost::json::array& out, bool any, auto&& convert,
                      std::initializer_list<float> fallback) {
        if (!any) return;
        auto a = prim.attributes.find(name);
        if (a == prim.attributes.end()) {
          for (size_t i = 0; i < p.acc.count; ++i)
            for (float f : fallback) out.push_back(f);
          return;
        }
        const Reader r(model, a->second, where);
        // The slack of one component lets a three-number COLOR_0 through, whose alpha the color
        // converter fills in.
        if (r.acc.count != p.acc.count || r.components < want - 1)
          throw PackError(where + ": " + name + " does not match the positions");
        for (size_t i = 0; i < r.acc.count; ++i) convert(r, i, out);
      };
      attr("NORMAL", 3, nor, anyNormals,
           [](const Reader& r, size_t i, boost::json::array& out) {
             out.insert(out.end(), {-r.At(i, 0), r.At(i, 1), r.At(i, 2)});
           },
           {0.0f, 0.0f, -1.0f});
      // glTF counts v from the top of the picture and the stored form from the bottom, so 0.25
      // becomes 0.75.
      attr("TEXCOORD_0", 2, uv, anyUvs,
           [](const Reader& r, size_t i, boost::json::array& out) { out.insert(out.end(), {r.At(i, 0), 1 - r.At(i, 1)}); },
           {0.0f, 0.0f});
      attr("TEXCOORD_1", 2, uv2, anyUv2s,
           [](const Reader& r, size_t i, boost::json::array& out) { out.insert(out.end(), {r.At(i, 0), 1 - r.At(i, 1)}); },
           {0.0f, 0.0f});
      // Joints index the skin's joints, which are the renderer's bones in that order.
      if (anyBones) {
        // Each vertex takes four joint indices and then four weights. A primitive without both
        // attributes gets eight zeros per vertex, which keeps later vertices at their place.
        auto j = prim.attributes.find("JOINTS_0"), w = prim.attributes.find("WEIGHTS_0");
        if (j == prim.attributes.end() || w == prim.attributes.end()) {
          for (size_t i = 0; i < p.acc.count; ++i) bones.insert(bones.end(), {0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f});
        } else {
          const Reader joints(model, j->second, where), weights(model, w->second, where);
          if (joints.acc.count != p.acc.count || weights.acc.count != p.acc.count || joints.components != 4 ||
              weights.components != 4)
            throw PackError(where + ": JOINTS_0 or WEIGHTS_0 does not match the positions");
          for (size_t i = 0; i < p.acc.count; ++i) {
            for (int c = 0; c < 4; ++c) {
              const float index = joints.At(i, c);
              if (index >= engine::Mesh::kMaxBones)
                throw PackError(where + ": a joint index past the " + std::to_string(engine::Mesh::kMaxBones) +
                                " bones a mesh takes");
              bones.push_back(static_cast<std::int64_t>(index));
            }
            for (int c = 0; c < 4; ++c) {
              const float weight = weights.At(i, c);
              // Finiteness is tested as well because a NaN compared with 0 is false and would slip
              // past the sign test. The weights are not rescaled to a sum of 1.
              if (!std::isfinite(weight) || weight < 0) throw PackError(where + ": a joint weight below 0 or not a number");
              bones.push_back(weight);
            }
          }
        }
      }
      attr("COLOR_0", 4, col, anyColors,
           [](const Reader& r, size_t i, boost::json::array& out) {
             // Scaled to 0..255 and rounded: 0.5 gives 127.5 and so 128. A color without alpha
             // becomes opaque.
             for (int c = 0; c < 4; ++c) out.push_back(std::round((c < r.components ? r.At(i, c) : 1.0f) * 255));
           },
           {255.0f, 255.0f, 255.0f, 255.0f});
      boost::json::array tris;
      if (prim.indices >= 0) {
        const Reader ix(model, prim.indices, where);
        // Writing i + 2 < count keeps counts below 3 from wrapping around and drops an unfinished
        // last triangle: seven indices give two triangles. Indices 0, 1, 2 are stored as 0, 2, 1.
        for (size_t i = 0; i + 2 < ix.acc.count; i += 3)  // mirrored: the winding turns
          for (size_t k : {i, i + 2, i + 1}) {
            const std::uint32_t v = ix.Index(k);
            // Compared with this primitive's own count, not the running total, so an index cannot
            // reach into another primitive's vertices.
            if (v >= p.acc.count) throw PackError(where + ": an index past its primitive's vertices");
            tris.push_back(static_cast<std::int64_t>(base + v));
          }
      } else {
        // Without indices every three vertices in a row form a triangle, and the loop bound
        // already keeps them in range.
        for (size_t i = 0; i + 2 < p.acc.count; i += 3)
          for (size_t k : {i, i + 2, i + 1}) tris.push_back(static_cast<std::int64_t>(base + k));
      }
      // Added even when empty, so sub-mesh numbers follow the order of the primitives.
      subs.push_back(std::move(tris));
    }
  if (subs.empty()) throw PackError(where + ": no mesh in the file");
  boost::json::object out{{"vertices", std::move(pos)}, {"subMeshes", std::move(subs)}};
  if (anyNormals) out["normals"] = std::move(nor);
  if (anyUvs) out["uv"] = std::move(uv);
  if (anyColors) out["colors"] = std::move(col);
  if (anyUv2s) out["uv2"] = std::move(uv2);
  if (anyBones) {
    out["boneWeights"] = std::move(bones);
    // The first skin's inverse bind matrices, mirrored in x as the vertices are.
    if (!model.skins.empty() && model.skins[0].inverseBindMatrices >= 0) {
      const Reader m(model, model.skins[0].inverseBindMatrices, where);
      if (m.components != 16 || m.acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        throw PackError(where + ": inverse bind matrices are not 4 x 4 numbers");
      if (m.acc.count > static_cast<size_t>(engine::Mesh::kMaxBones))
        throw PackError(where + ": more joints than the " + std::to_string(engine::Mesh::kMaxBones) + " a mesh takes");
      boost::json::array poses;
      // glTF stores a matrix by columns, so c / 4 is the column and c % 4 the row. Entry 12, the x
      // of the translation, changes sign; entries 0 and 13 keep theirs.
      for (size_t i = 0; i < m.acc.count; ++i)
        for (int c = 0; c < 16; ++c) {
          // S M S with S = diag(-1, 1, 1, 1): a sign change wherever exactly one of row and column is x.
          const bool flip = (c / 4 == 0) != (c % 4 == 0);
          const float v = m.At(i, c);
          if (!std::isfinite(v)) throw PackError(where + ": an inverse bind matrix that is not finite");
          poses.push_back(flip ? -v : v);
        }
      out["bindposes"] = std::move(poses);
    }
  }
  return boost::json::serialize(out);
}

}  // namespace ostrel::pack
