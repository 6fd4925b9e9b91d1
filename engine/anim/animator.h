#pragma once
// A state-machine player: an Animator runs an AnimatorController's layers,
// each in one state (playing its clip at the state's speed) or cross-fading
// from one to the next. Transitions fire on their conditions over the
// parameters (triggers, bools, ints, floats, by name or name hash) and
// their exit times, checked once a frame in the animation step; the clips'
// events fire as in animation.h, the source state's before the
// destination's. State-machine behaviours and the state events hear a state
// entered when a transition to it starts and exited when it ends.
#include <boost/describe/class.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/assets/motion_assets.h"
#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class Animator;
struct ClipBinding;

struct AnimatorStateInfo {
  int fullPathHash = 0;
  int shortNameHash = 0;
  int tagHash = 0;
  // Passes of the state's clip (past 1 on the second pass, and on holding
  // the last frame of a clip that does not loop).
  float normalizedTime = 0;
  float length = 0;  // seconds of one pass at the state's speed
  float speed = 1;
  bool loop = false;
  bool IsName(std::string_view name) const;
  bool IsTag(std::string_view tag) const;
};

// Notified as states of a layer are entered, updated each frame, and left.
// Made per animator: register a type by name for controller files
// ("behaviours": ["Name"]) or add an instance in code.
class StateMachineBehaviour {
 public:
  virtual ~StateMachineBehaviour() = default;
  virtual void OnStateEnter(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layer*/) {}
  virtual void OnStateUpdate(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layer*/) {}
  virtual void OnStateExit(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layer*/) {}

  using Factory = std::unique_ptr<StateMachineBehaviour> (*)();
  static void Register(std::string name, Factory factory);
  template <class T>
  static void Register(std::string name) {
    Register(std::move(name), []() -> std::unique_ptr<StateMachineBehaviour> { return std::make_unique<T>(); });
  }
  static std::unique_ptr<StateMachineBehaviour> Create(std::string_view name);
};

class Animator : public Component, public MotionEventSource {
 public:
  Animator();
  Animator(const Animator& other);
  ~Animator() override;

  Ref<AnimatorController> runtimeAnimatorController;
  float speed = 1;
  AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal;
  bool fireEvents = true;

  // Name hashes (also AnimatorStringToHash).
  static int StringToHash(std::string_view name) { return AnimatorStringToHash(name); }

  // Parameters. A name (or hash) the controller lacks, or a parameter of
  // another type, is refused with an error line naming it.
  void SetTrigger(std::string_view name);
  void SetTrigger(int hash);
  void ResetTrigger(std::string_view name);
  void ResetTrigger(int hash);
  void SetBool(std::string_view name, bool value);
  void SetBool(int hash, bool value);
  bool GetBool(std::string_view name) const;
  bool GetBool(int hash) const;
  void SetInteger(std::string_view name, int value);
  void SetInteger(int hash, int value);
  int GetInteger(std::string_view name) const;
  int GetInteger(int hash) const;
  void SetFloat(std::string_view name, float value);
  void SetFloat(int hash, float value);
  float GetFloat(std::string_view name) const;
  float GetFloat(int hash) const;

  // Jumps to a state (name, full path or hash) at a normalized time; layer
  // -1 is the first layer having it. An unknown state is an error line.
  void Play(std::string_view state, int layer = -1, float normalizedTime = 0);
  void Play(int stateHash, int layer = -1, float normalizedTime = 0);
  // Cross-fades into a state over `duration` source lengths / seconds.
  void CrossFade(std::string_view state, float normalizedDuration, int layer = -1, float normalizedTime = 0);
  void CrossFadeInFixedTime(std::string_view state, float seconds, int layer = -1, float normalizedTime = 0);

  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
  bool IsInTransition(int layer) const;
  int layerCount() const;
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);
  std::string GetLayerName(int layer) const;
  int GetLayerIndex(std::string_view name) const;

  void AddBehaviour(std::string_view state, std::shared_ptr<StateMachineBehaviour> behaviour, int layer = 0);

  // Raised in the animation step, after the clip events: layer, state short
  // name hash.
  Event<int, int> onStateEnter;
  Event<int, int> onStateExit;

  // Advances by dt (the animator's clock) as a frame does; delivers events.
  void Advance(float dt);
  // Restarts every layer in its default state with default parameters.
  void Rebind();

  // Each clip event (signal marker) as it is delivered, for scripts:
  // function name, string, int and float argument.
  Event<std::string, std::string, int, float> onEvent;

  unsigned eventGeneration() const override { return generation_; }
  void EventDelivered(const AnimationEvent& event) const override;

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Animator, (), (runtimeAnimatorController, speed, updateMode, fireEvents), (), ())

 private:
  friend class MotionSystem;
  struct Param;
  struct StateRun {
    int state = -1;
    double time = 0;  // seconds into the state at its speed
    bool fresh = true;
    std::unique_ptr<ClipBinding> binding;
  };
  struct Layer;
  struct Notice {
    enum Kind { Enter, Exit } kind;
    int layer;
    int state;
    AnimatorStateInfo info;
  };

  void EnsureBuilt();
  Param* FindParam(std::string_view name, int hash, const char* op, AnimatorControllerParameterType type);
  const Param* FindParam(std::string_view name, int hash, const char* op, AnimatorControllerParameterType type) const;
  bool Conditions(const AnimatorStateTransition& t) const;
  void ConsumeTriggers(const AnimatorStateTransition& t);
  int ResolveLayer(std::string_view state, int hash, int layer, int& stateIndex) const;
  void StartTransition(int layer, int to, float duration, bool fixed, float offset);
  void Switch(int layer, int to, float normalizedTime);
  void Step(float dt);
  void AdvanceRun(int layer, StateRun& run, double dt);
  void SampleRun(StateRun& run, int layer, float weight);
  AnimatorStateInfo InfoOf(int layer, const StateRun& run) const;
  void FlushNotices();
  void Bump() { ++generation_; }

  const AnimatorController* built_for_ = nullptr;
  std::vector<Param> params_;
  std::vector<Layer> layers_;
  std::vector<Notice> notices_;
  unsigned generation_ = 0;
  int system_index_ = -1;
};

}  // namespace engine
