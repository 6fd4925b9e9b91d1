#include "engine/anim/clip_events.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/log.h"

namespace engine {

namespace {

// Pass numbers beyond this have no precision left in a double time; they
// are held here so the arithmetic stays defined.
constexpr double kMaxPass = 1e15;

struct Window {
  double lo, hi;
  bool loClosed, hiClosed;
  bool Contains(double t) const {
    return (t > lo || (loClosed && t == lo)) && (t < hi || (hiClosed && t == hi));
  }
};

long long PassOf(double t, double period) {
  return static_cast<long long>(std::clamp(std::floor(t / period), -kMaxPass, kMaxPass));
}

}  // namespace

std::uint64_t CollectClipEvents(const std::vector<AnimationEvent>& events, double length, WrapMode mode, double from,
                                double to, bool includeFrom, std::vector<int>& out, std::string_view clipName) {
  if (events.empty() || !std::isfinite(from) || !std::isfinite(to)) return 0;
  if (from == to && !includeFrom) return 0;
  const bool backward = to < from;
  const Window w = backward ? Window{to, from, true, includeFrom} : Window{from, to, includeFrom, true};
  const int n = static_cast<int>(events.size());
  const double len = std::max(length, 0.0);
  auto at = [&](int i) { return std::clamp(double(events[static_cast<std::size_t>(i)].time), 0.0, len); };
  std::size_t room = kMaxClipEventCrossings;
  std::uint64_t left = 0;

  // Appends one group of crossings (in forward order) in playhead order, as
  // far as the bound allows.
  auto emit = [&](std::vector<int>& crossed) {
    if (backward) std::reverse(crossed.begin(), crossed.end());
    const std::size_t take = std::min(room, crossed.size());
    out.insert(out.end(), crossed.begin(), crossed.begin() + static_cast<std::ptrdiff_t>(take));
    room -= take;
    left += crossed.size() - take;
    crossed.clear();
  };
  static thread_local std::vector<int> group;
  group.clear();

  const bool cyclic = (mode == WrapMode::Loop || mode == WrapMode::PingPong) && len > 0;
  if (!cyclic) {
    for (int i = 0; i < n; ++i)
      if (w.Contains(at(i))) group.push_back(i);
    emit(group);
  } else {
    const bool pingPong = mode == WrapMode::PingPong;
    const double period = pingPong ? 2 * len : len;
    long long c0 = PassOf(w.lo, period);
    const long long c1 = PassOf(w.hi, period);
    // A key at the very end of one pass lies in the pass before.
    if (c0 > 0 || w.lo < 0) --c0;
    // The crossings in pass c, forward order.
    auto pass = [&](long long c, std::vector<int>& into) {
      const double base = double(c) * period;
      for (int i = 0; i < n; ++i)
        if (w.Contains(base + at(i))) into.push_back(i);
      if (pingPong) {
        // The return leg meets keys in falling order; a key at either
        // turning point belongs to the forward leg only.
        for (int i = n - 1; i >= 0; --i) {
          const double e = at(i);
          if (e <= 0 || e >= len) continue;
          if (w.Contains(base + period - e)) into.push_back(i);
        }
      }
    };
    // Passes two or more away from both ends lie wholly inside the window.
    std::uint64_t whole = static_cast<std::uint64_t>(n);
    if (pingPong)
      for (int i = 0; i < n; ++i) whole += at(i) > 0 && at(i) < len;
    // Counts the crossings of passes [a, b] without visiting the whole ones.
    auto count = [&](long long a, long long b) {
      std::uint64_t total = 0;
      const long long in0 = std::max(a, c0 + 2), in1 = std::min(b, c1 - 2);
      std::vector<int> scratch;
      for (long long c = a; c <= b; ++c) {
        if (in0 <= in1 && c == in0) {
          const auto passes = static_cast<std::uint64_t>(in1 - in0 + 1);
          total += passes > UINT64_MAX / whole ? UINT64_MAX / 2 : passes * whole;
          c = in1;
          continue;
        }
        pass(c, scratch);
        total += scratch.size();
        scratch.clear();
      }
      return total;
    };
    const long long step = backward ? -1 : 1;
    for (long long c = backward ? c1 : c0;; c += step) {
      pass(c, group);
      emit(group);
      if (room == 0) {
        left += backward ? count(c0, c - 1) : count(c + 1, c1);
        break;
      }
      if (c == (backward ? c0 : c1)) break;
    }
  }
  if (left > 0)
    Log::Warning("Clip '" + std::string(clipName) + "': one step crossed " +
                 std::to_string(left + kMaxClipEventCrossings) + " events; the first " +
                 std::to_string(kMaxClipEventCrossings) + " fired, " + std::to_string(left) + " were left out");
  return left;
}

}  // namespace engine
