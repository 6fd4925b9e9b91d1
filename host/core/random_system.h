#pragma once
// The process-wide pseudo-random source of gameplay code. Predictable by
// design: never use it for keys or anything secret.
#include <cstdint>
#include <random>

namespace ostrel {

class RandomSystem {
 public:
  // Replaces the generator with one seeded with seed: the same seed gives the same sequence.
  static void Seed(int seed);
  // Uniform in [min, max); min when min == max; ArgumentError when min > max.
  static int Range(int min, int max);
  // Uniform in [min, max) (or (max, min] when min > max); never returns max
  // unless min == max.
  static float Range(float min, float max);

  // The float mapping for a 24-bit draw u24 in [0, 2^24); exposed for tests.
  static float MapFloat(std::uint32_t u24, float min, float max);

 private:
  static std::mt19937& Generator();
};

}  // namespace ostrel
