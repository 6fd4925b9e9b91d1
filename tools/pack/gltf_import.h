#pragma once
// glTF 2.0 meshes (.gltf with embedded or neighbouring buffers, .glb) into
// the bundle's stored mesh form (asset_types.h): every triangle primitive of
// every mesh in the file becomes a sub-mesh; right-handed glTF becomes the
// engine's left-handed space by mirroring x.
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::pack {

// Throws PackError naming the file for a broken file, a primitive that is
// not triangles, a buffer outside the file's folder, or more vertices than
// a device takes.
std::string GltfToStoredMesh(const std::string& bytes, const std::filesystem::path& file);
bool IsGltfFile(const std::string& name);
// The files beside a .gltf that it reads its buffers from (uris relative to
// its folder; embedded data and unsafe uris are not files of the folder):
// they travel inside the converted mesh, never on their own. Empty for a
// .glb or a document that does not parse (converting reports that).
std::vector<std::string> GltfBufferFiles(const std::string& bytes, const std::string& name);

}  // namespace ostrel::pack
