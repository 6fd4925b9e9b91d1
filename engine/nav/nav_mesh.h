#pragma once
// Navigation meshes on Recast/Detour. `ostrel pack` bakes each scene that
// holds a NavMeshSurface from the scene's static geometry: the box and mesh
// colliders of objects carrying NavMeshStatic (walkable ones are floor,
// others only block), in object-path order, with the surface's agent
// settings. The baked Detour data is stored in the surface's `data` field,
// so it travels in the scene's own file. At run time the enabled surface
// loads it, and NavMesh queries and NavMeshAgents use it. Without a mesh a
// query answers "no path" and the first one logs why.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/component.h"
#include "engine/reflect/reflect.h"

namespace engine {

struct NavMeshBuildSettings {
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentClimb = 0.4f;    // highest step walked up
  float agentSlope = 45.0f;   // degrees
  float cellSize = 0.2f;      // horizontal voxel size
  float cellHeight = 0.1f;
};

// Triangle soup in world space; `walkable` per triangle.
struct NavGeometry {
  std::vector<glm::vec3> vertices;
  std::vector<int> triangles;
  std::vector<bool> walkable;
  void AddBox(const glm::mat4& toWorld, const glm::vec3& center, const glm::vec3& size, bool isWalkable);
  void AddMesh(const glm::mat4& toWorld, const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
               bool isWalkable);
};

class GameObject;
class NavMeshSurface;

// The navigation geometry under these roots, in tree order: the box, mesh,
// sphere and capsule colliders (the last two as their boxes) of active
// objects with an enabled NavMeshStatic; triggers are left out. `surface`
// gets the first NavMeshSurface found, when asked.
NavGeometry GatherNavGeometry(const std::vector<GameObject*>& roots, NavMeshSurface** surface = nullptr);

// Detour navigation-mesh data for the geometry (deterministic bytes).
// Throws ArgumentError for bad settings and FormatError when Recast finds no
// walkable surface or fails.
std::vector<std::uint8_t> BakeNavMesh(const NavGeometry& geometry, const NavMeshBuildSettings& settings);

// Marks an object's box and mesh colliders as navigation geometry.
class NavMeshStatic : public Component {
 public:
  bool walkable = true;
  BOOST_DESCRIBE_CLASS(NavMeshStatic, (), (walkable), (), ())
};

// The scene's navigation mesh: bake settings, and the baked data (hex text,
// written by `ostrel pack`). The last enabled surface is the one queries use.
class NavMeshSurface : public Component {
 public:
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentClimb = 0.4f;
  float agentSlope = 45.0f;
  float cellSize = 0.2f;
  float cellHeight = 0.1f;
  std::string data;

  NavMeshBuildSettings settings() const;
  // Loads bytes directly (tests, tools); false when they are no Detour data.
  bool Load(const std::vector<std::uint8_t>& bytes);
  // Bakes the loaded scenes' navigation geometry now, keeps it in `data` and
  // loads it; false (logged) when there is nothing to bake.
  bool BuildNavMesh();

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(NavMeshSurface, (), (agentRadius, agentHeight, agentClimb, agentSlope, cellSize, cellHeight, data),
                       (), ())
};

std::string HexEncode(const std::vector<std::uint8_t>& bytes);
// nullopt for text that is not hex of whole bytes.
std::optional<std::vector<std::uint8_t>> HexDecode(const std::string& text);

class NavMesh {
 public:
  // Corners of the shortest path on the mesh from the nearest point to
  // `from` to the nearest point to `to` (within the search extents); empty
  // for "no path" (no mesh, either end off the mesh, or unreachable: then
  // the path ends as near as it gets, see partial).
  struct Path {
    std::vector<glm::vec3> corners;
    bool partial = false;
  };
  static Path CalculatePath(const glm::vec3& from, const glm::vec3& to);
  // The nearest point on the mesh within maxDistance, or nullopt.
  static std::optional<glm::vec3> SamplePosition(const glm::vec3& position, float maxDistance);
  static bool hasMesh();
};

void RegisterNavComponents();

}  // namespace engine
