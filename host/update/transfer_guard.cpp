/*
 * Judges each block before it is counted: first the size cap, then the average speed once a window
 * has run its length. Time comes in from the caller, so a window ends only when a block arrives.
 */
#include "host/update/transfer_guard.h"

#include "engine/base/format.h"

namespace ostrel {

void TransferGuard::Restart(double now) {
  window_start_ = now;
  window_bytes_ = 0;
}

bool TransferGuard::Accept(std::int64_t fileBytesAfter, std::size_t length, double now, std::string& error) {
  if (limits_.maxFileBytes >= 0 && fileBytesAfter > limits_.maxFileBytes) {
    oversize_ = true;
    error = "the server sent more than the " + std::to_string(limits_.maxFileBytes) + " bytes the index declares";
    return false;
  }
  if (window_start_ < 0) Restart(now);
  window_bytes_ += static_cast<double>(length);
  const double elapsed = now - window_start_;
  if (limits_.minBytesPerSecond > 0 && elapsed >= limits_.windowSeconds) {
    // With a floor of 1000 and 70 s elapsed, fewer than 70000 bytes stop the transfer.
    if (window_bytes_ < limits_.minBytesPerSecond * elapsed) {
      error = engine::Format("transfer slower than {0} bytes a second over {1:0} s", limits_.minBytesPerSecond, elapsed);
      return false;
    }
    Restart(now);
  }
  return true;
}

}  // namespace ostrel
