#pragma once
// The loaded navigation mesh, its query and the crowd of the current
// application (navigation code only).
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <vector>

#include "engine/runtime/application.h"

namespace engine {

class NavMeshAgent;
class NavMeshSurface;

struct DetourDeleter {
  void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
  void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
  void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
};

class NavWorld final : public FrameSystem {
 public:
  static constexpr int kMaxAgents = 256;
  static constexpr int kMaxNodes = 4096;

  ~NavWorld() override;
  static NavWorld& current();
  static NavWorld* currentIfAny();

  // Replaces the mesh; agents move onto the new one. False for bad data.
  bool Load(const std::vector<std::uint8_t>& bytes, NavMeshSurface* owner);
  void Unload(NavMeshSurface* owner);
  bool hasMesh() const { return mesh_ != nullptr; }
  // Logs once per application that there is no mesh.
  void NoMesh(const char* what);

  dtNavMeshQuery* query() const { return query_.get(); }
  dtCrowd* crowd() const { return crowd_.get(); }
  const dtQueryFilter& filter() const { return filter_; }
  // Half extents searched around a point for the nearest polygon.
  const float* extents() const { return extents_; }

  void Join(NavMeshAgent& agent);
  void Leave(NavMeshAgent& agent);

  void FixedStep() override;

 private:
  void Rejoin();

  std::unique_ptr<dtNavMesh, DetourDeleter> mesh_;
  std::unique_ptr<dtNavMeshQuery, DetourDeleter> query_;
  std::unique_ptr<dtCrowd, DetourDeleter> crowd_;
  NavMeshSurface* owner_ = nullptr;
  dtQueryFilter filter_;
  float extents_[3] = {2.0f, 4.0f, 2.0f};
  std::vector<NavMeshAgent*> agents_;
  bool warned_ = false;
};

}  // namespace engine
