#pragma once
// The navigation bake of `ostrel pack`: every scene (or template) holding a
// NavMeshSurface gets its mesh baked from its NavMeshStatic colliders and
// stored in the surface's "data" field (engine/nav/nav_mesh.h). Other files
// pass unchanged.
#include <filesystem>
#include <string>

namespace ostrel::pack {

// The scene's bytes with the baked mesh filled in. Throws PackError naming
// the file when the scene holds a surface but nothing to bake.
std::string BakeSceneNavMesh(const std::string& type, std::string bytes, const std::filesystem::path& file);
// Registers BakeSceneNavMesh as the asset filter "navmesh".
void RegisterNavMeshBake();

}  // namespace ostrel::pack
