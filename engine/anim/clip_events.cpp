#include "engine/anim/clip_events.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr long kMaxPasses = 16;

struct Window {
  double lo, hi;
  bool loClosed, hiClosed;
  bool Contains(double t) const {
    return (t > lo || (loClosed && t == lo)) && (t < hi || (hiClosed && t == hi));
  }
};

}  // namespace

void CollectClipEvents(const std::vector<AnimationEvent>& events, double length, WrapMode mode, double from, double to,
                       bool includeFrom, std::vector<int>& out) {
  if (events.empty() || !std::isfinite(from) || !std::isfinite(to)) return;
  if (from == to && !includeFrom) return;
  bool backward = to < from;
  Window w = backward ? Window{to, from, true, includeFrom} : Window{from, to, includeFrom, true};
  std::size_t first = out.size();
  const int n = static_cast<int>(events.size());
  auto at = [&](int i) { return std::clamp(double(events[i].time), 0.0, std::max(length, 0.0)); };

  bool cyclic = (mode == WrapMode::Loop || mode == WrapMode::PingPong) && length > 0;
  if (!cyclic) {
    for (int i = 0; i < n; ++i)
      if (w.Contains(at(i))) out.push_back(i);
  } else {
    double period = mode == WrapMode::PingPong ? 2 * length : length;
    long c0 = static_cast<long>(std::floor(w.lo / period));
    long c1 = static_cast<long>(std::floor(w.hi / period));
    // A key at the very end of one pass lies in the pass before.
    if (c0 > 0 || w.lo < 0) --c0;
    for (long c = c0; c <= c1; ++c) {
      // Passes between the first and the last beyond the cap are skipped.
      if (c - c0 > kMaxPasses + 1 && c < c1) c = c1;
      double base = double(c) * period;
      for (int i = 0; i < n; ++i)
        if (w.Contains(base + at(i))) out.push_back(i);
      if (mode == WrapMode::PingPong) {
        // The return leg meets keys in falling order; a key at either
        // turning point belongs to the forward leg only.
        for (int i = n - 1; i >= 0; --i) {
          double e = at(i);
          if (e <= 0 || e >= length) continue;
          if (w.Contains(base + period - e)) out.push_back(i);
        }
      }
    }
  }
  if (backward) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace engine
