// Navigation as scripts see it (namespace engine).
#include <vector>

#include "engine/nav/nav_agent.h"
#include "engine/nav/nav_mesh.h"
#include "lua/lua.h"

namespace {
// Carries a NavMesh::Path to scripts. There is no separate success flag: `found` is derived from
// the corners, so an empty list means no path.
struct NavMeshPathResult {
  std::vector<glm::vec3> corners;
  bool partial = false;
};
}  // namespace

OSTREL_SCRIPT_CLASSES(nav) {
  using namespace ostrel::lua;
  using engine::NavMesh;
  using engine::NavMeshAgent;

  // `corners` is returned by value, so each read copies the list; a script loop does better to
  // keep it in a local.
  Class<NavMeshPathResult>("engine", "NavMeshPath")
      .Property("corners", [](const NavMeshPathResult& p) { return p.corners; })
      .Property("partial", [](const NavMeshPathResult& p) { return p.partial; })
      .Property("found", [](const NavMeshPathResult& p) { return !p.corners.empty(); });

  Class<NavMesh>("engine", "NavMesh")
      .Static("CalculatePath", [](glm::vec3 from, glm::vec3 to) {
        // The corners are moved out of the temporary path, while `partial` is a plain copy.
        NavMesh::Path p = NavMesh::CalculatePath(from, to);
        return NavMeshPathResult{std::move(p.corners), p.partial};
      })
      .Static("SamplePosition", &NavMesh::SamplePosition)
      .StaticProperty("hasMesh", &NavMesh::hasMesh);

  // Only isStopped has a setter here; a script changes the destination through SetDestination,
  // ResetPath or Warp. The lambda for `destination` turns the returned reference into a copy, so
  // the script holds no reference into the agent.
  Class<NavMeshAgent>("engine", "NavMeshAgent")
      .Base<engine::Component>()
      .Method("SetDestination", &NavMeshAgent::SetDestination)
      .Method("ResetPath", &NavMeshAgent::ResetPath)
      .Method("Warp", &NavMeshAgent::Warp)
      .Property("destination", [](const NavMeshAgent& a) { return a.destination(); })
      .Property("hasPath", &NavMeshAgent::hasPath)
      .Property("isStopped", &NavMeshAgent::isStopped, &NavMeshAgent::SetIsStopped)
      .Property("remainingDistance", &NavMeshAgent::remainingDistance)
      .Property("velocity", &NavMeshAgent::velocity)
      .Property("isOnNavMesh", &NavMeshAgent::isOnNavMesh);
  Class<engine::NavMeshSurface>("engine", "NavMeshSurface")
      .Base<engine::Component>()
      .Method("BuildNavMesh", &engine::NavMeshSurface::BuildNavMesh);
  Class<engine::NavMeshStatic>("engine", "NavMeshStatic").Base<engine::Component>();
}
