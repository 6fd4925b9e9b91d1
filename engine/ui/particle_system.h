#pragma once
// A particle system: emitted over time and in bursts from a shape, moved by
// speed, gravity and velocity over their lifetime, coloured and sized over
// it. Particles live as structures of arrays stepped at a fixed 1/60 s, and
// every random draw comes from the system's own generator, seeded from its
// seed (or its hierarchy path) and the play count: the same scene plays the
// same particles every run. Drawn in its canvas at the canvas's sorting
// order, as quads facing the screen or stretched along their motion; outside
// a canvas, by the world's cameras (sorted with the world's renderers by
// its sorting layer and order), as quads facing the camera or stretched.
#include <cstdint>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"

namespace engine {

class MeshBuilder;

enum class ParticleShape { Sphere, Cone, Box, Circle, Edge };
BOOST_DESCRIBE_ENUM(ParticleShape, Sphere, Cone, Box, Circle, Edge)
enum class ParticleSpace { Local, World };
BOOST_DESCRIBE_ENUM(ParticleSpace, Local, World)
enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };
BOOST_DESCRIBE_ENUM(ParticleStopBehavior, StopEmitting, StopEmittingAndClear)
enum class ParticleRenderMode { Billboard, Stretch };
BOOST_DESCRIBE_ENUM(ParticleRenderMode, Billboard, Stretch)

class ParticleSystem : public Component {
 public:
  static constexpr float kStep = 1.0f / 60;
  static constexpr int kMaxStepsAFrame = 8;
  static constexpr int kParticleLimit = 100000;

  // Main.
  float duration = 5;
  bool loop = true;
  float startLifetime = 5;
  float startSpeed = 5;
  float startSize = 1;
  glm::vec4 startColor{1.0f};
  float startRotation = 0;  // degrees
  float gravityModifier = 0;
  ParticleSpace simulationSpace = ParticleSpace::Local;
  float simulationSpeed = 1;
  // Emission stops at this many live particles (at most kParticleLimit).
  int maxParticles = 1000;
  bool playOnAwake = true;
  // 0 takes a seed from the object's hierarchy path.
  std::uint32_t randomSeed = 0;
  // Emission: particles a second, and bursts of a count at a time of the cycle.
  float rateOverTime = 10;
  std::vector<glm::vec2> bursts;  // (time, count)
  // Shape: the cone opens `angle` degrees around +y; the edge lies along x.
  ParticleShape shape = ParticleShape::Cone;
  float radius = 1;
  float angle = 25;
  glm::vec3 boxSize{1.0f};
  // Over lifetime: colour and size blend from the start to these (when on).
  bool colorOverLifetime = false;
  glm::vec4 endColor{1.0f, 1.0f, 1.0f, 0.0f};
  bool sizeOverLifetime = false;
  float endSize = 0;  // a multiplier of the start size
  glm::vec3 velocityOverLifetime{0.0f};
  // Texture sheet animation: tiles played once over each lifetime.
  int sheetTilesX = 1, sheetTilesY = 1;
  // Renderer.
  ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
  float lengthScale = 2;
  Ref<Texture2D> texture;
  Ref<Material> material;
  // Where it sorts among the world's renderers (inside a canvas, the canvas's order holds).
  int sortingLayerID = 0;
  int sortingOrder = 0;

  void Play(bool withChildren = true);
  void Stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
  void Clear(bool withChildren = true);
  // Jumps `seconds` ahead at the fixed step (from a fresh start when `restart`).
  void Simulate(float seconds, bool withChildren = true, bool restart = true);
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return emitting_; }
  int particleCount() const { return static_cast<int>(age_.size()); }
  float time() const { return time_; }

  // The live particles as quads in the system's local space (world space
  // when simulating in the world).
  void BuildMesh(MeshBuilder& mesh, const glm::mat4& worldToLocal) const;
  // The live particles as world-space quads facing a camera whose right and
  // up are given (stretched ones turn about their motion towards `eye`),
  // four vertices each, appended.
  void BuildWorldQuads(const glm::vec3& eye, const glm::vec3& right, const glm::vec3& up,
                       std::vector<glm::vec3>& positions, std::vector<glm::u8vec4>& colors,
                       std::vector<glm::vec2>& uvs) const;
  // The enabled systems, in enabling order.
  static const std::vector<ParticleSystem*>& enabledSystems();
  // Read access for tests and tools, one entry a live particle.
  const std::vector<glm::vec3>& positions() const { return position_; }

  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(ParticleSystem, (),
                       (duration, loop, startLifetime, startSpeed, startSize, startColor, startRotation,
                        gravityModifier, simulationSpace, simulationSpeed, maxParticles, playOnAwake, randomSeed,
                        rateOverTime, bursts, shape, radius, angle, boxSize, colorOverLifetime, endColor,
                        sizeOverLifetime, endSize, velocityOverLifetime, sheetTilesX, sheetTilesY, renderMode,
                        lengthScale, texture, material, sortingLayerID, sortingOrder),
                       (), ())

 private:
  void Step(float dt);
  // One particle's look now: colour, half size and sheet frame uvs (u0, v0, u1, v1).
  void Look(size_t i, glm::vec4& color, float& half, glm::vec4& frame) const;
  void Emit(int count);
  void Reseed();
  float Random01();
  template <class F>
  void ForTree(bool withChildren, F&& f);

  bool playing_ = false, emitting_ = false, started_ = false;
  float time_ = 0, accumulator_ = 0, emitDebt_ = 0;
  std::uint64_t rng_ = 0;
  std::uint32_t plays_ = 0;
  // One entry a live particle, kept dense by swapping the dead out.
  std::vector<glm::vec3> position_, velocity_;
  std::vector<glm::vec4> color_;
  std::vector<float> age_, lifetime_, size_, rotation_;
};

}  // namespace engine
