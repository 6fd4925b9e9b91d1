#pragma once
// Each test gets a clean process state, its own preferences file and an
// application whose frames drive the clocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/io/player_prefs.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "tests/host/crypto/test_support.h"

namespace save_test {

inline constexpr const char* kKeyHex = "3e6d9793c46fe13abb5acd599f91dcf4";
inline constexpr const char* kIvHex = "16ce909f562df0a7375a6e51cf41ef2e";

// Decrypts a stored value with the openssl command line (zero padding kept).
inline std::string OpensslDecrypt(const test_support::TempDir& tmp, const std::string& base64) {
  using namespace test_support;
  WriteFile(tmp / "enc.b64", base64 + "\n");
  const RunResult r = Shell("base64 -d " + Quote(tmp / "enc.b64") + " | openssl enc -d -aes-128-cbc -nopad -K " +
                            kKeyHex + " -iv " + kIvHex + " | xxd -p | tr -d '\\n'");
  if (r.status != 0) throw std::runtime_error("openssl failed");
  return Unhex(r.out);
}

// Encrypts bytes (already padded by the caller) with the openssl command line.
inline std::string OpensslEncrypt(const test_support::TempDir& tmp, const std::string& bytes) {
  using namespace test_support;
  WriteFile(tmp / "plain.bin", bytes);
  const RunResult r = Shell("openssl enc -aes-128-cbc -nopad -K " + std::string(kKeyHex) + " -iv " + kIvHex +
                            " -in " + Quote(tmp / "plain.bin") + " | base64 -w0");
  if (r.status != 0) throw std::runtime_error("openssl failed");
  return r.out;
}

class SaveTest : public ostrel::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    engine::PlayerPrefs::UseFile(prefsFile());
    log = ostrel::testing::CaptureLog();
  }
  void TearDown() override {
    app.reset();
    engine::PlayerPrefs::Reset();
    CleanState::TearDown();
  }
  std::filesystem::path prefsFile() const { return tmp / "prefs.db"; }
  // Closes the store (saving it) and drops every instance, as a restart does.
  void Restart() {
    // The reset list includes the preferences facade: reopen after it.
    ostrel::Instances::ResetAll();
    engine::PlayerPrefs::UseFile(prefsFile());
    log = ostrel::testing::CaptureLog();
  }
  void Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) app->Step(dt);
  }

  test_support::TempDir tmp;
  std::unique_ptr<engine::Application> app = std::make_unique<engine::Application>();
  std::shared_ptr<ostrel::testing::CapturingLogger> log;
};

}  // namespace save_test
