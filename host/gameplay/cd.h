#pragma once
// Cooldowns. CD runs on a clock its owner passes in (game seconds) and is
// polled; WorldSecondCD counts whole UTC seconds of the wall clock, so a
// saved start keeps counting while the game is closed.
#include <cstdint>
#include <functional>

namespace ostrel {

class CD {
 public:
  std::function<void()> onComplete;

  CD() = default;
  explicit CD(float sec) : sec_(sec) {}

  float cd() const { return sec_; }
  void set_cd(float sec) { sec_ = sec; }
  void SetCD(float sec) { sec_ = sec; }

  // Starts only when complete (a running cooldown keeps its start).
  void Start(float time);
  // Starts whatever the current state.
  void Restart(float time);
  // Completes (and calls onComplete) once time reaches the end.
  void CompleteCheck(float time);
  // Completes at once if running.
  void Complete();
  bool IsComplete() const { return is_complete_; }
  // 0 to 1; 1 when complete or when the length is 0.
  float Percent(float time) const;

 private:
  float sec_ = 0;
  float start_time_ = 0;
  bool is_complete_ = true;
};

class WorldSecondCD {
 public:
  std::function<void()> onComplete;
  std::function<void(int)> onLeftSecondsChange;

  // Starts now, or at a given Unix time (a restored start).
  void Start(int countdown_sec);
  void Start(std::int64_t start_sec_time, int countdown_sec);
  // Recomputes the seconds left; the owner calls it, typically every frame.
  void Tick();
  void Complete();
  bool IsComplete() const { return is_complete_; }
  std::int64_t startSec() const { return start_sec_time_; }
  int intervalSec() const { return countdown_sec_; }
  // -1 before the first recompute.
  int leftSeconds() const { return left_sec_; }
  void OnLeftSecChange(int left);

 private:
  void Recompute();

  bool is_complete_ = true;
  int countdown_sec_ = 0;
  std::int64_t start_sec_time_ = 0;
  int left_sec_ = -1;
  std::uint64_t starts_ = 0;
};

}  // namespace ostrel
