/*
 * Runs navigation during play: a surface hands baked bytes to NavWorld, which builds a Detour
 * mesh, query and crowd from them for path queries and agents to use. An enabled agent is listed
 * in agents_ even without a mesh, and its slot_ stays -1 until the crowd holds it, so a mesh
 * loaded later can take it in. FixedStep picks up transforms moved from outside, updates the
 * crowd, then writes positions and headings back. Code that touches the crowd checks the mesh and
 * slot_ first, since unloading takes both away.
 */
#include "engine/nav/nav_world.h"

#include <DetourCommon.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/transform.h"
#include "engine/nav/nav_agent.h"
#include "engine/nav/nav_mesh.h"

namespace engine {

namespace {

// Bounds both the polygons and the corners of a path, and sizes the stack arrays for them.
constexpr int kMaxPath = 256;
constexpr float kArrival = 0.05f;  // an agent this near its goal has arrived
constexpr float kPi = 3.14159265358979f;

// NaN fails the finiteness test. Zero passes unless `positive` is set: a speed of 0 is allowed, a
// radius of 0 is not.
void Check(float v, const char* what, bool positive) {
  if (!std::isfinite(v) || v < 0 || (positive && v == 0))
    throw ArgumentError(std::string("NavMeshAgent: ") + what + (positive ? " must be a finite positive number" : " must be finite and not negative"));
}

// Nearest polygon and point on it, or 0.
dtPolyRef Nearest(const NavWorld& w, const glm::vec3& p, const float* extents, float* out) {
  dtPolyRef ref = 0;
  const float pos[3] = {p.x, p.y, p.z};
  // A search that succeeds but finds no polygon within the extents leaves ref at 0, so callers
  // need to test only the result.
  if (dtStatusFailed(w.query()->findNearestPoly(pos, extents, &w.filter(), &ref, out))) return 0;
  return ref;
}

}  // namespace

// ---- the world ----

NavWorld::~NavWorld() = default;

// For calls that can't work without an application; teardown code uses currentIfAny, which returns
// null instead of throwing.
NavWorld& NavWorld::current() {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("navigation needs an application");
  return app->system<NavWorld>();
}

NavWorld* NavWorld::currentIfAny() {
  Application* app = Application::current();
  return app ? &app->system<NavWorld>() : nullptr;
}

// Builds the mesh, query and crowd in locals and swaps them in only when all three work, so a
// failed load leaves the mesh in use untouched.
bool NavWorld::Load(const std::vector<std::uint8_t>& bytes, NavMeshSurface* owner) {
  // The upper limit keeps the size within int, which Detour's calls take.
  if (bytes.size() < 16 || bytes.size() > (1u << 30)) return false;
  // Must come from dtAlloc, because DT_TILE_FREE_DATA makes the mesh release it with Detour's own
  // free.
  auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<int>(bytes.size()), DT_ALLOC_PERM));
  if (!data) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  std::unique_ptr<dtNavMesh, DetourDeleter> mesh(dtAllocNavMesh());
  // On success the mesh owns the data.
  if (!mesh || dtStatusFailed(mesh->init(data, static_cast<int>(bytes.size()), DT_TILE_FREE_DATA))) {
    dtFree(data);
    return false;
  }
  std::unique_ptr<dtNavMeshQuery, DetourDeleter> query(dtAllocNavMeshQuery());
  if (!query || dtStatusFailed(query->init(mesh.get(), kMaxNodes))) return false;
  std::unique_ptr<dtCrowd, DetourDeleter> crowd(dtAllocCrowd());
  if (!crowd || !crowd->init(kMaxAgents, 2.0f, mesh.get())) return false;
  // Agents leave the old crowd before it goes.
  for (NavMeshAgent* a : agents_) a->slot_ = -1;
  // The old crowd and query point into the old mesh, so they are replaced before it. The agents'
  // slots were reset above because Join skips an agent that still has one; has_path_ is kept, so
  // Join can ask for the destination again.
  crowd_ = std::move(crowd);
  query_ = std::move(query);
  mesh_ = std::move(mesh);
  owner_ = owner;
  filter_ = dtQueryFilter();
  // Matches the flag BakeNavMesh gives to walkable polygons.
  filter_.setIncludeFlags(1);
  // A new mesh rearms the warning, so losing this one later is logged again.
  warned_ = false;
  Rejoin();
  return true;
}

void NavWorld::Unload(NavMeshSurface* owner) {
  // Only the surface whose mesh is in use may unload it. If surface A loads, then B, disabling A
  // leaves B's mesh in place.
  if (owner != owner_) return;
  // Agents stay listed for the next mesh but lose their path, unlike in Load, where a new mesh
  // takes over at once.
  for (NavMeshAgent* a : agents_) {
    a->slot_ = -1;
    a->has_path_ = false;
  }
  crowd_.reset();
  query_.reset();
  mesh_.reset();
  owner_ = nullptr;
}

void NavWorld::NoMesh(const char* what) {
  // Logs once until the next successful load, so a query made every frame doesn't flood the log.
  if (warned_) return;
  warned_ = true;
  Log::Warning(std::string("Navigation: the scene has no navigation mesh; ") + what + ": no path");
}

// Can be called again without harm: an agent is listed once, and one with a slot is left alone.
// Listing comes before the crowd check, so an agent enabled before any mesh is loaded is found by
// Rejoin.
void NavWorld::Join(NavMeshAgent& agent) {
  if (std::find(agents_.begin(), agents_.end(), &agent) == agents_.end()) agents_.push_back(&agent);
  if (!crowd_ || agent.slot_ >= 0) return;
  float nearest[3];
  const glm::vec3 p = agent.transform()->position();
  if (!Nearest(*this, p, extents_, nearest)) {
    Log::Warning("NavMeshAgent '" + agent.gameObject()->name() + "' is not near the navigation mesh");
    return;
  }
  dtCrowdAgentParams params{};
  params.radius = agent.radius_;
  params.height = agent.height_;
  params.maxAcceleration = agent.acceleration_;
  params.maxSpeed = agent.speed_;
  // Both ranges scale with the radius: 0.5 gives 6 and 15 units. PushParams uses the same factors,
  // so keep the two in step.
  params.collisionQueryRange = agent.radius_ * 12.0f;
  params.pathOptimizationRange = agent.radius_ * 30.0f;
  params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                       DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  params.obstacleAvoidanceType = 3;
  params.separationWeight = 2.0f;
  const int slot = crowd_->addAgent(nearest, &params);
  // The agent stays in agents_ without a slot, so a later Rejoin tries it again.
  if (slot < 0) {
    Log::Warning("NavMeshAgent '" + agent.gameObject()->name() + "': the crowd is full (" + std::to_string(kMaxAgents) + ")");
    return;
  }
  agent.slot_ = slot;
  agent.transform()->SetPosition(glm::vec3(nearest[0], nearest[1], nearest[2]));
  // A new crowd agent has no target, so a destination kept across a mesh change or a disable is
  // requested again.
  if (agent.has_path_) agent.SetDestination(agent.destination_);
}

// The slot is freed in the crowd before the index is forgotten. has_path_ and the destination
// stay, so Join can resume the walk when the agent is enabled again.
void NavWorld::Leave(NavMeshAgent& agent) {
  if (crowd_ && agent.slot_ >= 0) crowd_->removeAgent(agent.slot_);
  agent.slot_ = -1;
  agents_.erase(std::remove(agents_.begin(), agents_.end(), &agent), agents_.end());
}

void NavWorld::Rejoin() {
  // Join order decides crowd slots: keep the agents' own order.
  std::vector<NavMeshAgent*> all = agents_;
  // These agents are already listed, so Join only tries to put them in the crowd.
  for (NavMeshAgent* a : all) Join(*a);
}

void NavWorld::FixedStep() {
  if (!crowd_ || agents_.empty()) return;
  const float dt = Application::current()->fixedDeltaTime();
  // Agents moved by hand since the last step are placed again.
  for (NavMeshAgent* a : agents_) {
    if (a->slot_ < 0) continue;
    const dtCrowdAgent* ca = crowd_->getAgent(a->slot_);
    const glm::vec3 p = a->transform()->position();
    // The tolerance keeps rounding in the transform from counting as a move. Warp drops the path
    // and leaves agents_ itself unchanged, as the agent is already listed, so this loop stays
    // valid. If the new place is off the mesh, Warp fails and the loop below puts the object back
    // at its crowd position.
    if (glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2]) != p && glm::length(p - glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2])) > 1e-4f)
      a->Warp(p);
  }
  crowd_->update(dt, nullptr);
  for (NavMeshAgent* a : agents_) {
    if (a->slot_ < 0) continue;
    const dtCrowdAgent* ca = crowd_->getAgent(a->slot_);
    Transform* t = a->transform();
    t->SetPosition(glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2]));
    // Vertical speed is left out so that slopes don't affect the heading. Below about 0.001 units
    // a second the direction means little, and the old heading stays.
    const glm::vec3 v(ca->vel[0], 0, ca->vel[2]);
    if (glm::dot(v, v) > 1e-6f) {
      // Turn about y toward the velocity, at most angularSpeed * dt.
      const glm::vec3 f = t->forward();
      // Angles are measured from +z toward +x, so a direction of (1, 0, 0) is 90 degrees.
      const float have = std::atan2(f.x, f.z);
      const float want = std::atan2(v.x, v.z);
      // Wrapped to the shorter way round: from 170 to -170 degrees the difference is -340, which
      // becomes a turn of +20.
      float delta = want - have;
      while (delta > kPi) delta -= 2 * kPi;
      while (delta < -kPi) delta += 2 * kPi;
      // At 120 degrees a second and a step of 0.02 s, this is 2.4 degrees.
      const float maxTurn = a->angular_speed_ * kPi / 180.0f * dt;
      delta = std::clamp(delta, -maxTurn, maxTurn);
      // Built from the heading alone, so any pitch or roll of the object is lost while it moves.
      t->SetRotation(glm::angleAxis(have + delta, glm::vec3(0, 1, 0)));
    }
    // The small minimum lets an agent with a stopping distance of 0 arrive, as it may never hit
    // the exact point. A stopped agent is skipped and so keeps its destination even when close.
    if (a->has_path_ && !a->stopped_ && a->remainingDistance() <= std::max(a->stopping_distance_, kArrival)) {
      crowd_->resetMoveTarget(a->slot_);
      a->has_path_ = false;
    }
  }
}

// ---- surface ----

NavMeshBuildSettings NavMeshSurface::settings() const {
  NavMeshBuildSettings s;
  s.agentRadius = agentRadius;
  s.agentHeight = agentHeight;
  s.agentClimb = agentClimb;
  s.agentSlope = agentSlope;
  s.cellSize = cellSize;
  s.cellHeight = cellHeight;
  return s;
}

bool NavMeshSurface::Load(const std::vector<std::uint8_t>& bytes) { return NavWorld::current().Load(bytes, this); }

// Takes geometry from all loaded scenes, not just this surface's own. If the bake throws, `data`
// and the mesh in use stay as they were.
bool NavMeshSurface::BuildNavMesh() {
  std::vector<GameObject*> roots;
  if (SceneManager* sm = SceneManager::current())
    for (int i = 0; i < sm->sceneCount(); ++i)
      for (GameObject* r : sm->GetSceneAt(i)->GetRootGameObjects()) roots.push_back(r);
  try {
    std::vector<std::uint8_t> bytes = BakeNavMesh(GatherNavGeometry(roots), settings());
    data = HexEncode(bytes);
    return Load(bytes);
  } catch (const std::exception& e) {
    Log::Error("NavMeshSurface on '" + gameObject()->name() + "': " + e.what());
    return false;
  }
}

void NavMeshSurface::OnEnable() {
  // Without data (not baked yet, or to be built at run time) queries report
  // the missing mesh themselves.
  if (data.empty()) return;
  auto bytes = HexDecode(data);
  // Bad hex text and bytes that Detour refuses end in the same error.
  if (!bytes || !Load(*bytes))
    Log::Error("NavMeshSurface on '" + gameObject()->name() + "': the baked mesh is damaged; navigation is off");
}

void NavMeshSurface::OnDisable() {
  if (auto* w = NavWorld::currentIfAny()) w->Unload(this);
}

// ---- queries ----

bool NavMesh::hasMesh() {
  NavWorld* w = NavWorld::currentIfAny();
  return w && w->hasMesh();
}

// Snaps both ends to the mesh, finds the chain of polygons between them, then pulls a straight
// line through it to get the corners.
NavMesh::Path NavMesh::CalculatePath(const glm::vec3& from, const glm::vec3& to) {
  Path out;
  NavWorld& w = NavWorld::current();
  if (!w.hasMesh()) {
    w.NoMesh("NavMesh.CalculatePath");
    return out;
  }
  float start[3], end[3];
  const dtPolyRef a = Nearest(w, from, w.extents(), start);
  const dtPolyRef b = Nearest(w, to, w.extents(), end);
  if (!a || !b) return out;
  dtPolyRef polys[kMaxPath];
  int n = 0;
  if (dtStatusFailed(w.query()->findPath(a, b, start, end, &w.filter(), polys, &n, kMaxPath)) || n == 0) return out;
  float target[3];
  dtVcopy(target, end);
  // The search stops at the polygon nearest the goal when it can't get there. The end point is
  // then moved onto that last polygon, so the corners end on ground the path does reach.
  if (polys[n - 1] != b) {
    out.partial = true;
    w.query()->closestPointOnPoly(polys[n - 1], end, target, nullptr);
  }
  float corners[kMaxPath * 3];
  int nc = 0;
  if (dtStatusFailed(w.query()->findStraightPath(start, target, polys, n, corners, nullptr, nullptr, &nc, kMaxPath)))
    return out;
  out.corners.reserve(static_cast<std::size_t>(nc));
  for (int i = 0; i < nc; ++i) out.corners.emplace_back(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
  return out;
}

std::optional<glm::vec3> NavMesh::SamplePosition(const glm::vec3& position, float maxDistance) {
  NavWorld& w = NavWorld::current();
  if (!w.hasMesh()) {
    w.NoMesh("NavMesh.SamplePosition");
    return std::nullopt;
  }
  if (!std::isfinite(maxDistance) || maxDistance < 0) return std::nullopt;
  const float ext[3] = {maxDistance, maxDistance, maxDistance};
  float p[3];
  if (!Nearest(w, position, ext, p)) return std::nullopt;
  const glm::vec3 found(p[0], p[1], p[2]);
  // The search covers a box, so its corners lie beyond maxDistance. With a distance of 1, a point
  // offset by (0.9, 0, 0.9) is inside the box but about 1.27 away, and is refused.
  if (glm::length(found - position) > maxDistance) return std::nullopt;
  return found;
}

// ---- agent ----

NavMeshAgent::NavMeshAgent(const NavMeshAgent& o)
    : Component(o),
      speed_(o.speed_),
      acceleration_(o.acceleration_),
      angular_speed_(o.angular_speed_),
      stopping_distance_(o.stopping_distance_),
      radius_(o.radius_),
      height_(o.height_) {}

NavMeshAgent::~NavMeshAgent() {
  // agents_ holds raw pointers, so an agent destroyed while enabled must take itself out. After
  // OnDisable the flag is false and there is nothing left to do.
  if (enabled_in_world_)
    if (auto* w = NavWorld::currentIfAny()) w->Leave(*this);
}

void NavMeshAgent::OnEnable() {
  // Warp reads this flag to decide whether the agent goes back into the crowd.
  enabled_in_world_ = true;
  NavWorld::current().Join(*this);
}

void NavMeshAgent::OnDisable() {
  enabled_in_world_ = false;
  if (auto* w = NavWorld::currentIfAny()) w->Leave(*this);
}

void NavMeshAgent::PushParams() {
  NavWorld* w = NavWorld::currentIfAny();
  if (!w || !w->crowd() || slot_ < 0) return;
  // Starts from the agent's current crowd parameters, so the steering flags and separation set in
  // Join survive the update.
  dtCrowdAgentParams p = w->crowd()->getAgent(slot_)->params;
  p.radius = radius_;
  p.height = height_;
  p.maxAcceleration = acceleration_;
  // Stopping is a top speed of 0, so the crowd brakes the agent while its target stays.
  p.maxSpeed = stopped_ ? 0.0f : speed_;
  p.collisionQueryRange = radius_ * 12.0f;
  p.pathOptimizationRange = radius_ * 30.0f;
  w->crowd()->updateAgentParameters(slot_, &p);
}

void NavMeshAgent::SetSpeed(float v) {
  Check(v, "speed", false);
  speed_ = v;
  PushParams();
}
void NavMeshAgent::SetAcceleration(float v) {
  Check(v, "acceleration", false);
  acceleration_ = v;
  PushParams();
}
// Not pushed to the crowd: FixedStep reads the turning speed and the stopping distance from the
// agent itself on each step.
void NavMeshAgent::SetAngularSpeed(float v) {
  Check(v, "angularSpeed", false);
  angular_speed_ = v;
}
void NavMeshAgent::SetStoppingDistance(float v) {
  Check(v, "stoppingDistance", false);
  stopping_distance_ = v;
}
void NavMeshAgent::SetRadius(float v) {
  Check(v, "radius", true);
  radius_ = v;
  PushParams();
}
void NavMeshAgent::SetHeight(float v) {
  Check(v, "height", true);
  height_ = v;
  PushParams();
}

// Any failure leaves the earlier destination and path as they were. On success destination() is
// the point snapped to the mesh, which can differ from `target`.
bool NavMeshAgent::SetDestination(const glm::vec3& target) {
  if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z))
    throw ArgumentError("NavMeshAgent: a destination must be finite");
  NavWorld& w = NavWorld::current();
  if (!w.hasMesh()) {
    w.NoMesh(("NavMeshAgent '" + gameObject()->name() + "'").c_str());
    return false;
  }
  if (slot_ < 0) return false;
  float nearest[3];
  const dtPolyRef ref = Nearest(w, target, w.extents(), nearest);
  if (!ref) return false;
  // This only files a request; the crowd finds the path in later updates, though has_path_ is true
  // at once.
  if (!w.crowd()->requestMoveTarget(slot_, ref, nearest)) return false;
  destination_ = glm::vec3(nearest[0], nearest[1], nearest[2]);
  has_path_ = true;
  return true;
}

void NavMeshAgent::ResetPath() {
  // Cleared even without a crowd, so a later Join doesn't take the old destination up again.
  has_path_ = false;
  NavWorld* w = NavWorld::currentIfAny();
  if (w && w->crowd() && slot_ >= 0) w->crowd()->resetMoveTarget(slot_);
}

void NavMeshAgent::SetIsStopped(bool value) {
  if (stopped_ == value) return;
  stopped_ = value;
  PushParams();
}

// Adds up the legs of the path still ahead, or uses the straight line to the destination while no
// such path can be read.
float NavMeshAgent::remainingDistance() const {
  NavWorld* w = NavWorld::currentIfAny();
  if (!has_path_ || !w || !w->crowd() || slot_ < 0) return std::numeric_limits<float>::infinity();
  const dtCrowdAgent* ca = w->crowd()->getAgent(slot_);
  // While the request is pending, the corridor doesn't lead to the new destination yet, so its
  // length would mislead the arrival test in FixedStep.
  if (ca->targetState == DT_CROWDAGENT_TARGET_REQUESTING || ca->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
      ca->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH)
    return glm::length(destination_ - glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2]));
  const dtPolyRef* path = ca->corridor.getPath();
  const int n = ca->corridor.getPathCount();
  if (n == 0) return glm::length(destination_ - glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2]));
  float corners[kMaxPath * 3];
  int nc = 0;
  if (dtStatusFailed(w->query()->findStraightPath(ca->npos, ca->corridor.getTarget(), path, n, corners, nullptr, nullptr,
                                                  &nc, kMaxPath)))
    return glm::length(destination_ - glm::vec3(ca->npos[0], ca->npos[1], ca->npos[2]));
  // Corners (0,0,0), (3,0,0), (3,0,4) give 3 + 4 = 7, where the straight line would say 5. The
  // first corner is the agent's own position and adds nothing.
  float d = 0;
  glm::vec3 prev(ca->npos[0], ca->npos[1], ca->npos[2]);
  for (int i = 0; i < nc; ++i) {
    const glm::vec3 c(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
    d += glm::length(c - prev);
    prev = c;
  }
  return d;
}

glm::vec3 NavMeshAgent::velocity() const {
  NavWorld* w = NavWorld::currentIfAny();
  if (!w || !w->crowd() || slot_ < 0) return glm::vec3(0.0f);
  const dtCrowdAgent* ca = w->crowd()->getAgent(slot_);
  return glm::vec3(ca->vel[0], ca->vel[1], ca->vel[2]);
}

// Looks for the new place before leaving the crowd, so a failed warp changes nothing.
bool NavMeshAgent::Warp(const glm::vec3& position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
    throw ArgumentError("NavMeshAgent: a position must be finite");
  NavWorld& w = NavWorld::current();
  if (!w.hasMesh()) {
    w.NoMesh(("NavMeshAgent '" + gameObject()->name() + "'").c_str());
    return false;
  }
  float nearest[3];
  if (!Nearest(w, position, w.extents(), nearest)) return false;
  if (slot_ >= 0) w.crowd()->removeAgent(slot_);
  slot_ = -1;
  // Must be cleared before Join, which would otherwise request the old destination again.
  has_path_ = false;
  transform()->SetPosition(glm::vec3(nearest[0], nearest[1], nearest[2]));
  // A disabled agent is only moved: it gets no slot, so the result is false although the position
  // has changed.
  if (enabled_in_world_) w.Join(*this);
  return slot_ >= 0;
}

void RegisterNavComponents() {
  ComponentRegistry::Register<NavMeshStatic>("NavMeshStatic");
  ComponentRegistry::Register<NavMeshSurface>("NavMeshSurface");
  ComponentRegistry::Register<NavMeshAgent>("NavMeshAgent");
}

}  // namespace engine
