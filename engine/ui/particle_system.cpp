/*
 * Simulates particles at a fixed step and turns the live ones into textured quads. Play seeds the
 * generator and starts the clock; Update converts frame time into calls to Step, which ages and
 * moves particles, then emits new ones through Emit. Every particle is one index across seven
 * parallel arrays, so each must be added, moved and removed in all of them together. BuildMesh and
 * BuildWorldQuads only read those arrays, sharing Look for colour, size and sheet tile. Results
 * depend on the sequence of Random01 draws, so adding or dropping one changes all later particles
 * of that play.
 */
#include "engine/ui/particle_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "engine/ui/graphic.h"
#include "lua/lua.h"

namespace engine {
namespace {

// FNV-1a over the hierarchy path: a seed that stays with the object.
std::uint32_t PathHash(const GameObject* go) {
  // Walks from the object up to the root, ending each name with a slash: Arm under Robot hashes
  // "Arm/Robot/". Renaming or moving the object changes its seed, and siblings with the same name
  // share one.
  std::uint32_t h = 2166136261u;
  for (const Transform* t = go->transform(); t; t = t->parent())
    for (char c : t->gameObject()->name() + "/") h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

// PCG32 (O'Neill): small, fast and the same on every machine.
float ParticleSystem::Random01() {
  const std::uint64_t old = rng_;
  rng_ = old * 6364136223846793005ull + 1442695040888963407ull;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rot = static_cast<std::uint32_t>(old >> 59u);
  // Masking the negated count keeps the left shift within 0 to 31; with rot 0 a shift by 32 would
  // be undefined.
  const std::uint32_t r = (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
  // Only the top 24 bits are kept, which a float holds exactly. The largest result is 16777215 /
  // 16777216, so 1 is never returned.
  return static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
}

void ParticleSystem::Reseed() {
  const std::uint32_t seed = randomSeed ? randomSeed : PathHash(gameObject());
  // The seed fills the high half and the play count the low half, so each new play of the same
  // system gets its own sequence.
  rng_ = (static_cast<std::uint64_t>(seed) << 32 | plays_) * 0x9E3779B97F4A7C15ull + 1;
  Random01();
}

// Visits this system first, then the others below it. Callbacks pass false to Play and Clear, as
// this walk already reaches the descendants.
template <class F>
void ParticleSystem::ForTree(bool withChildren, F&& f) {
  f(*this);
  if (!withChildren) return;
  for (ParticleSystem* child : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
    if (child != this) f(*child);
}

void ParticleSystem::Play(bool withChildren) {
  ForTree(withChildren, [](ParticleSystem& p) {
    // A system that stopped emitting but still has live particles skips the reset below: it
    // resumes with its clock and generator as they were. Only one that has finished counts as a
    // new play.
    if (p.playing_ && p.emitting_) return;
    if (!p.playing_) {
      ++p.plays_;
      p.Reseed();
      p.time_ = 0;
      p.emitDebt_ = 0;
      p.accumulator_ = 0;
    }
    p.playing_ = p.emitting_ = true;
  });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
  ForTree(withChildren, [behavior](ParticleSystem& p) {
    // Without clearing, playing_ stays true so that live particles finish; Step ends the play once
    // none are left.
    p.emitting_ = false;
    if (behavior == ParticleStopBehavior::StopEmittingAndClear) {
      p.Clear(false);
      p.playing_ = false;
    }
  });
}

void ParticleSystem::Clear(bool withChildren) {
  ForTree(withChildren, [](ParticleSystem& p) {
    for (auto* v : {&p.position_, &p.velocity_}) v->clear();
    p.color_.clear();
    for (auto* v : {&p.age_, &p.lifetime_, &p.size_, &p.rotation_}) v->clear();
  });
}

void ParticleSystem::Simulate(float seconds, bool withChildren, bool restart) {
  ForTree(withChildren, [seconds, restart](ParticleSystem& p) {
    if (restart) {  // from the first play's seed, so a restart replays the same particles
      p.Clear(false);
      p.playing_ = false;
      p.plays_ = 0;
    }
    p.Play(false);
    // The small addition stops a quotient just under a whole number from losing a step: 0.5 s
    // gives 30 steps. Negative time gives none. Neither simulationSpeed nor the per-frame step
    // limit applies here.
    const int steps = static_cast<int>(std::floor(std::max(0.0f, seconds) / kStep + 1e-4f));
    for (int i = 0; i < steps; ++i) p.Step(kStep);
  });
}

void ParticleSystem::Start() {
  // Plays only itself, since each child system has its own Start and playOnAwake.
  if (playOnAwake && !started_) Play(false);
  started_ = true;
}

void ParticleSystem::Update() {
  if (!playing_) return;
  accumulator_ += Time::deltaTime() * simulationSpeed;
  int steps = 0;
  // Leftover time waits for the next frame: 0.04 s runs two steps and keeps about 0.0067 s. The
  // limit keeps a slow frame from causing ever more work in the next one.
  while (accumulator_ >= kStep && steps < kMaxStepsAFrame) {
    Step(kStep);
    accumulator_ -= kStep;
    ++steps;
  }
  if (steps == kMaxStepsAFrame) accumulator_ = 0;  // a long frame is not made up
}

void ParticleSystem::Emit(int count) {
  const int cap = std::clamp(maxParticles, 0, kParticleLimit);
  // Cuts the request to the room left: with a cap of 1000 and 990 alive, asking for 25 emits 10.
  count = std::min(count, cap - particleCount());
  if (count <= 0) return;
  const glm::mat4 m = transform()->localToWorldMatrix();
  const float deg = std::numbers::pi_v<float> / 180;
  for (int i = 0; i < count; ++i) {
    glm::vec3 at(0.0f), dir(0, 1, 0);
    // Drawn for every shape, even Box and Edge, which do not use it. Moving it into the cases
    // would change their random sequence.
    const float a = Random01() * 2 * std::numbers::pi_v<float>;
    switch (shape) {
      case ParticleShape::Sphere: {
        // A uniform z with a uniform angle spreads directions evenly over the sphere. The cube
        // root below does the same for the volume, where a plain factor would crowd the centre.
        const float z = Random01() * 2 - 1, r = std::sqrt(std::max(0.0f, 1 - z * z));
        dir = {r * std::cos(a), r * std::sin(a), z};
        at = dir * (radius * std::cbrt(Random01()));
        break;
      }
      case ParticleShape::Cone: {
        // The clamp stays below 90 degrees, where the tangent has no finite value. Position reuses
        // the same angle as direction, so particles lean outwards from where they start.
        const float spread = std::tan(std::clamp(angle, 0.0f, 89.0f) * deg) * std::sqrt(Random01());
        dir = glm::normalize(glm::vec3(spread * std::cos(a), 1, spread * std::sin(a)));
        const float r = radius * std::sqrt(Random01());
        at = {r * std::cos(a), 0, r * std::sin(a)};
        break;
      }
      case ParticleShape::Box:
        at = (glm::vec3(Random01(), Random01(), Random01()) - 0.5f) * boxSize;
        break;
      case ParticleShape::Circle:
        dir = {std::cos(a), std::sin(a), 0};
        at = dir * (radius * std::sqrt(Random01()));
        break;
      case ParticleShape::Edge:
        at = {(Random01() * 2 - 1) * radius, 0, 0};
        break;
    }
    glm::vec3 v = dir * startSpeed;
    // World particles are converted once, at birth, so moving the emitter later leaves them
    // behind. Points use w = 1 to take the translation; velocities use w = 0 to skip it.
    if (simulationSpace == ParticleSpace::World) {
      at = glm::vec3(m * glm::vec4(at, 1));
      v = glm::vec3(m * glm::vec4(v, 0));
    }
    position_.push_back(at);
    velocity_.push_back(v);
    color_.push_back(startColor);
    age_.push_back(0);
    // A minimum lifetime keeps zero or negative settings from giving Look a zero divisor.
    lifetime_.push_back(std::max(startLifetime, 1e-3f));
    size_.push_back(startSize);
    rotation_.push_back(startRotation);
  }
}

void ParticleSystem::Step(float dt) {
  // Age and move; the dead are swapped out so the arrays stay dense.
  const glm::vec3 gravity(0, -9.81f * gravityModifier * dt, 0);
  // Drift is added to the position only. It does not build up in velocity_, and stretched quads do
  // not turn towards it.
  const glm::vec3 drift = velocityOverLifetime * dt;
  for (size_t i = 0; i < age_.size();) {
    age_[i] += dt;
    // The last particle fills the hole and i stays put, because that particle has not been stepped
    // yet. If index 1 of 5 dies, particle 4 moves to index 1 and is handled next.
    if (age_[i] >= lifetime_[i]) {
      const size_t last = age_.size() - 1;
      position_[i] = position_[last];
      velocity_[i] = velocity_[last];
      color_[i] = color_[last];
      age_[i] = age_[last];
      lifetime_[i] = lifetime_[last];
      size_[i] = size_[last];
      rotation_[i] = rotation_[last];
      for (auto* v : {&position_, &velocity_}) v->pop_back();
      color_.pop_back();
      for (auto* v : {&age_, &lifetime_, &size_, &rotation_}) v->pop_back();
      continue;
    }
    // Velocity changes before position, so the move already includes this step's gravity.
    velocity_[i] += gravity;
    position_[i] += velocity_[i] * dt + drift;
    ++i;
  }
  // Past this point only emission is left, so the cycle clock stands still once emission has
  // stopped.
  if (!emitting_) {
    if (age_.empty()) playing_ = false;
    return;
  }
  const float before = time_;
  time_ += dt;
  // The window includes its start but not its end, so a burst on the border of two steps belongs
  // to the later one. A burst at time 0 fires in the first step of a play.
  for (const glm::vec2& b : bursts)
    if (b.x >= before && b.x < time_) Emit(static_cast<int>(b.y));
  // Fractions carry over: a rate of 10 adds about 0.167 a step, or one particle roughly every
  // sixth step. The whole part is deducted even when the cap stops Emit, so a full system builds
  // no backlog.
  emitDebt_ += rateOverTime * dt;
  if (emitDebt_ >= 1) {
    const int n = static_cast<int>(emitDebt_);
    emitDebt_ -= static_cast<float>(n);
    Emit(n);
  }
  if (time_ >= duration) {
    if (loop) {
      // Subtracting keeps the overrun, so cycles do not drift longer than duration.
      time_ -= duration;
    } else {
      emitting_ = false;
    }
  }
}

void ParticleSystem::Look(size_t i, glm::vec4& color, float& half, glm::vec4& frame) const {
  const int tilesX = std::max(1, sheetTilesX), tilesY = std::max(1, sheetTilesY), tiles = tilesX * tilesY;
  // Stays below 1 for live particles, because Step removes those whose age has reached their
  // lifetime.
  const float t = age_[i] / lifetime_[i];
  color = colorOverLifetime ? glm::mix(color_[i], endColor, t) : color_[i];
  half = size_[i] * (sizeOverLifetime ? glm::mix(1.0f, endSize, t) : 1.0f) / 2;
  // With 4 by 2 tiles at t = 0.7, 5.6 becomes tile 5: column 1, row 1, so the frame is (0.25, 0,
  // 0.5, 0.5).
  const int at = std::min(tiles - 1, static_cast<int>(t * tiles));
  const float tw = 1.0f / tilesX, th = 1.0f / tilesY;
  const float u0 = (at % tilesX) * tw;
  const float v1 = 1 - (at / tilesX) * th;  // rows from the top
  frame = {u0, v1 - th, u0 + tw, v1};
}

void ParticleSystem::BuildMesh(MeshBuilder& mesh, const glm::mat4& worldToLocal) const {
  const float deg = std::numbers::pi_v<float> / 180;
  for (size_t i = 0; i < age_.size(); ++i) {
    glm::vec4 c, f;
    float h;
    Look(i, c, h, f);
    glm::vec3 p = position_[i];
    glm::vec3 v = velocity_[i];
    if (simulationSpace == ParticleSpace::World) {
      p = glm::vec3(worldToLocal * glm::vec4(p, 1));
      v = glm::vec3(worldToLocal * glm::vec4(v, 0));
    }
    glm::vec3 ax, ay;
    // Only motion in the canvas plane counts. A particle nearly still there falls back to its own
    // rotation, as a zero vector cannot be normalized.
    if (renderMode == ParticleRenderMode::Stretch && glm::length(glm::vec2(v)) > 1e-5f) {
      const glm::vec2 d = glm::normalize(glm::vec2(v));
      ax = glm::vec3(-d.y, d.x, 0) * h;
      ay = glm::vec3(d, 0) * (h * lengthScale);
    } else {
      const float r = rotation_[i] * deg;
      ax = glm::vec3(std::cos(r), std::sin(r), 0) * h;
      ay = glm::vec3(-std::sin(r), std::cos(r), 0) * h;
    }
    // Corners and uvs share one order around the quad; change both or the texture twists.
    const glm::vec3 corners[4] = {p - ax - ay, p - ax + ay, p + ax + ay, p + ax - ay};
    const glm::vec2 uvs[4] = {{f.x, f.y}, {f.x, f.w}, {f.z, f.w}, {f.z, f.y}};
    mesh.AddQuad(corners, ToColor32(c), uvs);
  }
}

void ParticleSystem::BuildWorldQuads(const glm::vec3& eye, const glm::vec3& right, const glm::vec3& up,
                                     std::vector<glm::vec3>& positions, std::vector<glm::u8vec4>& colors,
                                     std::vector<glm::vec2>& uvs) const {
  const float deg = std::numbers::pi_v<float> / 180;
  const bool local = simulationSpace == ParticleSpace::Local;
  // Local particles are moved to world space here, but the half size from Look is not scaled by
  // the transform.
  const glm::mat4 m = local ? transform()->localToWorldMatrix() : glm::mat4(1.0f);
  for (size_t i = 0; i < age_.size(); ++i) {
    glm::vec4 c, f;
    float h;
    Look(i, c, h, f);
    const glm::vec3 p = local ? glm::vec3(m * glm::vec4(position_[i], 1)) : position_[i];
    const glm::vec3 v = local ? glm::vec3(m * glm::vec4(velocity_[i], 0)) : velocity_[i];
    glm::vec3 ax, ay;
    const float speed = glm::length(v);
    // The cross product is at right angles to both the motion and the line to the eye, which turns
    // the quad's flat side to the camera. It vanishes when a particle moves straight along that
    // line, and the plain facing quad is used instead.
    glm::vec3 side = speed > 1e-5f ? glm::cross(v / speed, eye - p) : glm::vec3(0.0f);
    const float sideLength = glm::length(side);
    if (renderMode == ParticleRenderMode::Stretch && sideLength > 1e-6f) {
      ax = side / sideLength * h;
      ay = v / speed * (h * lengthScale);
    } else {
      const float r = rotation_[i] * deg;
      ax = (std::cos(r) * right + std::sin(r) * up) * h;
      ay = (-std::sin(r) * right + std::cos(r) * up) * h;
    }
    const glm::u8vec4 col = ToColor32(c);
    // Appends without clearing, so several systems can share the vectors; all three grow by four
    // entries a particle and stay aligned.
    positions.insert(positions.end(), {p - ax - ay, p - ax + ay, p + ax + ay, p + ax - ay});
    colors.insert(colors.end(), {col, col, col, col});
    uvs.insert(uvs.end(), {{f.x, f.y}, {f.x, f.w}, {f.z, f.w}, {f.z, f.y}});
  }
}

namespace {
// A function-local static is built on first use, so it does not depend on the initialization order
// of other globals.
std::vector<ParticleSystem*>& EnabledSystems() {
  static std::vector<ParticleSystem*> list;
  return list;
}
}  // namespace

const std::vector<ParticleSystem*>& ParticleSystem::enabledSystems() { return EnabledSystems(); }
void ParticleSystem::OnEnable() { EnabledSystems().push_back(this); }
// The list does not own its entries, so a system must leave it when disabled or a stale pointer
// would remain.
void ParticleSystem::OnDisable() { std::erase(EnabledSystems(), this); }

}  // namespace engine

OSTREL_SCRIPT_CLASSES(particle_system) {
  using namespace engine;
  // The overloads stand in for C++ default arguments, which a lambda's call does not pass on: Play
  // without arguments includes the children, and Simulate with only a time restarts.
  ostrel::lua::Class<ParticleSystem>("engine", "ParticleSystem")
      .Base<Component>()
      .Method("Play", [](ParticleSystem& p) { p.Play(); })
      .Method("Play", [](ParticleSystem& p, bool children) { p.Play(children); })
      .Method("Stop", [](ParticleSystem& p) { p.Stop(); })
      .Method("Stop", [](ParticleSystem& p, bool children) { p.Stop(children); })
      .Method("Stop", [](ParticleSystem& p, bool children, ParticleStopBehavior b) { p.Stop(children, b); })
      .Method("Clear", [](ParticleSystem& p) { p.Clear(); })
      .Method("Clear", [](ParticleSystem& p, bool children) { p.Clear(children); })
      .Method("Simulate", [](ParticleSystem& p, float t) { p.Simulate(t); })
      .Method("Simulate", [](ParticleSystem& p, float t, bool children) { p.Simulate(t, children); })
      .Method("Simulate", [](ParticleSystem& p, float t, bool children, bool restart) { p.Simulate(t, children, restart); })
      .Property("isPlaying", &ParticleSystem::isPlaying)
      .Property("isEmitting", &ParticleSystem::isEmitting)
      .Property("particleCount", &ParticleSystem::particleCount)
      .Property("time", &ParticleSystem::time)

      .Enum<ParticleStopBehavior>("StopBehavior")
      .Enum<ParticleShape>("Shape")
      .Enum<ParticleSpace>("Space")
      .Enum<ParticleRenderMode>("RenderMode");
}
