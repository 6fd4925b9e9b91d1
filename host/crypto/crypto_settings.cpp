/*
 * Keeps one process-wide settings value behind a mutex; Current copies it under the lock, so
 * callers never hold a reference into it.
 */
#include "host/crypto/crypto_settings.h"

#include <mutex>

namespace ostrel {

namespace {
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
CryptoSettings& Value() {
  static CryptoSettings s;
  return s;
}
}  // namespace

CryptoSettings CryptoSettings::Current() {
  std::lock_guard lock(Mutex());
  return Value();
}

void CryptoSettings::Set(CryptoSettings settings) {
  std::lock_guard lock(Mutex());
  Value() = std::move(settings);
}

}  // namespace ostrel
