/*
 * Holds one Mersenne Twister engine behind a function-local pointer and turns its 32-bit draws
 * into integers or floats within a range. The engine is built from the clocks on the first draw,
 * or replaced by Seed, so Seed has to run before the first draw that must be repeatable. Both
 * paths register ResetSource, which empties the pointer so that the next draw builds a new engine.
 */
#include "host/core/random_system.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "engine/base/errors.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {
struct Source {
  std::mt19937 gen;
  Source()
      : gen(static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^
            std::chrono::system_clock::now().time_since_epoch().count())) {}
  explicit Source(int seed) : gen(static_cast<std::uint32_t>(seed)) {}
};

std::unique_ptr<Source>& Current() {
  static std::unique_ptr<Source> s;
  return s;
}

void ResetSource() {
  Instances::Untrack(&Current());
  Current().reset();
}
}  // namespace

std::mt19937& RandomSystem::Generator() {
  auto& s = Current();
  if (!s) {
    s = std::make_unique<Source>();
    Instances::Track(&s, &ResetSource);
  }
  return s->gen;
}

void RandomSystem::Seed(int seed) {
  auto& s = Current();
  s = std::make_unique<Source>(seed);
  Instances::Track(&s, &ResetSource);
}

int RandomSystem::Range(int min, int max) {
  if (min > max) throw engine::ArgumentError("RandomSystem.Range: min is greater than max");
  if (min == max) return min;
  // 64-bit span so wide ranges cannot overflow; rejection keeps it unbiased.
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  // The largest multiple of span within 2^32; draws from it upwards are repeated. For span 10,
  // 2^32 % 10 is 6, so limit is 4294967290 and the six draws above 4294967289 are rejected.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
  auto& gen = Generator();
  std::uint64_t r;
  do {
    r = gen();
  } while (r >= limit);
  return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(r % span));
}

float RandomSystem::MapFloat(std::uint32_t u24, float min, float max) {
  if (min == max) return min;
  // 24 bits fit a float exactly, so u stays below 1; the product can still
  // round onto max, which is stepped back inside the range.
  const float u = static_cast<float>(u24 & 0xFFFFFFu) * (1.0f / 16777216.0f);
  const float r = (max - min) * u + min;
  if (min < max) return r >= max ? std::nextafter(max, min) : r;
  return r <= max ? std::nextafter(max, min) : r;
}

float RandomSystem::Range(float min, float max) {
  return MapFloat(Generator()() >> 8, min, max);
}

}  // namespace ostrel
