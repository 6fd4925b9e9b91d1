#pragma once
// Limits one bundle transfer on the I/O thread: never more bytes than the
// index declares for the file, and no slower on average than a floor over
// each window (a server dripping a few bytes a second would otherwise keep a
// bundle downloading for days).
#include <cstdint>
#include <string>

namespace ostrel {

struct TransferLimits {
  std::int64_t maxFileBytes = -1;     // the whole file; negative: no cap
  double minBytesPerSecond = 0;       // 0: no floor
  double windowSeconds = 60;
};

class TransferGuard {
 public:
  explicit TransferGuard(TransferLimits limits = {}) : limits_(limits) {}

  // Before `length` more bytes make the file `fileBytesAfter` long, at time
  // `now` (seconds). False, with `error` set, when the transfer must stop.
  bool Accept(std::int64_t fileBytesAfter, std::size_t length, double now, std::string& error);
  // A new response started: the window starts again.
  void Restart(double now);
  // The stop was for bytes past the declared size: the file is wrong, not cut.
  bool oversize() const { return oversize_; }

 private:
  TransferLimits limits_;
  double window_start_ = -1;
  double window_bytes_ = 0;
  bool oversize_ = false;
};

}  // namespace ostrel
