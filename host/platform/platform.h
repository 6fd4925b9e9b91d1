#pragma once
// The device services the game uses directly: rate-limited vibration, a
// toast, the store page, restarting the app and local notifications. One
// subclass per device family; this build always runs the Android form,
// which reaches the device through the native-call bridge.
#include <cstdint>
#include <string>

#include "host/platform/native_bridge.h"

namespace ostrel {

class Platform {
 public:
  static constexpr std::int32_t kDefaultVibrateMs = 35;

  // The single instance, created and initialised on first access. A native
  // error of the initialisation reaches the caller; the next access tries again.
  static Platform& instance();
  virtual ~Platform() = default;

  virtual void Init() {}
  virtual void PopMsg(const std::string& msg) { (void)msg; }
  virtual void Vibrate() {}
  virtual void Rate() {}
  virtual std::int32_t LocalNotify(std::int64_t delaySec, const std::string& title, const std::string& message);
  virtual std::int32_t LocalNotifyWithAppIcon(std::int64_t delaySec, const std::string& title,
                                              const std::string& message);
  virtual void CancelLocalNotify(std::int32_t id) { (void)id; }
  virtual void ClearLocalNotify() {}
  virtual void RestartGame() {}

  bool enableVibrate() const { return is_enable_vibrate_; }
  void set_enableVibrate(bool v) { is_enable_vibrate_ = v; }
  std::int32_t VibrateMs() const { return vibrate_ms_; }
  // 0 or less stores the default.
  void SetVibrateMs(std::int32_t ms) { vibrate_ms_ = ms <= 0 ? kDefaultVibrateMs : ms; }
  std::int32_t VibrateAmplitude() const { return vibrate_amplitude_; }
  // Clamped to 1..255.
  void SetVibrateAmplitude(std::int32_t a) { vibrate_amplitude_ = a < 1 ? 1 : a > 255 ? 255 : a; }
  float VibrateMinTime() const { return vibrate_min_interval_; }
  void SetVibrateMinTime(float seconds) { vibrate_min_interval_ = seconds; }
  float lastVibrateTime() const { return last_vibrate_time_; }

  // The next local-notification id from the preferences: 1, 2, 3, ...;
  // a stored value below 2 counts as 1, and the largest id is followed by 1.
  static std::int32_t NextNotifyId(const char* key);

 protected:
  // Applies the switch and the rate limit on game time; true when a
  // vibration may happen now (and it is counted as done).
  bool TakeVibration();

 private:
  bool is_enable_vibrate_ = true;
  float last_vibrate_time_ = -1;
  std::int32_t vibrate_ms_ = kDefaultVibrateMs;
  std::int32_t vibrate_amplitude_ = 5;
  float vibrate_min_interval_ = 0.1f;
  bool inited_ = false;
};

class AndroidPlatform : public Platform {
 public:
  static constexpr const char* kNotifierClass = "LocalNotifier";
  static constexpr const char* kGameToolClass = "GameTool";
  static constexpr const char* next_local_notify_id_key_ = "next_local_notify_id";

  void Init() override;
  void PopMsg(const std::string& msg) override;
  void Vibrate() override;
  void Rate() override;
  void RestartGame() override;
  std::int32_t NewID() { return NextNotifyId(next_local_notify_id_key_); }

 private:
  NativeObject helper_;
};

class IOSPlatform : public Platform {
 public:
  static constexpr const char* next_local_notify_id_key_ = "next_local_notify_id";
  void Vibrate() override { TakeVibration(); }
  std::int32_t NewID() { return NextNotifyId(next_local_notify_id_key_); }
};

// For notification back ends; the host schedules no notifications itself.
class ILocalNotifier {
 public:
  virtual ~ILocalNotifier() = default;
  virtual std::int32_t Notify(std::int64_t delaySec, const std::string& title, const std::string& message) = 0;
  virtual std::int32_t NotifyWithAppIcon(std::int64_t delaySec, const std::string& title,
                                         const std::string& message) = 0;
  virtual void Cancel(std::int32_t id) = 0;
  virtual void CancelAll() = 0;
};

class RateShareUtil {
 public:
  // The store's web page of the app on Android, the configured page on iOS,
  // nothing elsewhere (by the application's platform).
  static void GotoRate();
  static void ShareText(const std::string& txt, const std::string& title) {
    (void)txt;
    (void)title;
  }
};

}  // namespace ostrel
