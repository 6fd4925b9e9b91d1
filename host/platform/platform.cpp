/*
 * Reaches the device's vibration, toast, store and restart services through one lazily created
 * Platform object, always the Android form here. Its Init fetches the current activity and builds
 * the native helper that toasts and vibrations are later sent to, so callers should come through
 * Platform::instance(). Local notifications are only logged, and store pages open through the
 * simulated device once their address has been checked.
 */
#include "host/platform/platform.h"

#include <limits>
#include <memory>

#include "engine/base/log.h"
#include "engine/io/application_info.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/time.h"
#include "host/core/instances.h"
#include "host/platform/log_text.h"
#include "host/platform/platform_settings.h"
#include "host/platform/simulated_device.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
struct PlatformSlot {
  std::unique_ptr<Platform> platform = std::make_unique<AndroidPlatform>();
};
}  // namespace

// The inited_ flag is set only after Init returns. If Init throws, the platform object stays in
// its slot and the next access runs Init on it again.
Platform& Platform::instance() {
  Platform& p = *InstanceSlot<PlatformSlot>::Get().platform;
  if (!p.inited_) {
    p.Init();
    p.inited_ = true;
  }
  return p;
}

// Returns 0 and takes no id from NextNotifyId, so the result can't be used to tell notifications
// apart.
std::int32_t Platform::LocalNotify(std::int64_t delaySec, const std::string& title, const std::string& message) {
  engine::Log::Info("notify " + LogText(title) + " " + LogText(message) + " after " + std::to_string(delaySec));
  return 0;
}

std::int32_t Platform::LocalNotifyWithAppIcon(std::int64_t delaySec, const std::string& title,
                                              const std::string& message) {
  engine::Log::Info("notify with icon " + LogText(title) + " " + LogText(message) + " after " +
                    std::to_string(delaySec));
  return 0;
}

bool Platform::TakeVibration() {
  if (!is_enable_vibrate_) return false;
  const auto now = static_cast<float>(engine::Time::time());
  // With the starting last time of -1 and interval of 0.1, a call at time 0 passes, as 0 is not
  // below -0.9. An interval of 2 would refuse calls until time 1. A refused call leaves the last
  // time alone, so repeated calls can't push the next vibration further away.
  if (now < last_vibrate_time_ + vibrate_min_interval_) return false;
  last_vibrate_time_ = now;
  return true;
}

// The stored number is the id to hand out next: with nothing stored it returns 1 and stores 2,
// then returns 2 and stores 3. The test for the largest value comes before the addition, which
// would otherwise overflow.
std::int32_t Platform::NextNotifyId(const char* key) {
  std::int32_t id = engine::PlayerPrefs::GetInt(key, 0);
  if (id < 2) id = 1;
  engine::PlayerPrefs::SetInt(key, id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1);
  return id;
}

void AndroidPlatform::Init() {
  auto bridge = CurrentNativeBridge();
  const NativeValue activity =
      bridge->GetStaticField(SimulatedDevice::kPlayerClass, SimulatedDevice::kActivityField, NativeType::Object);
  // Scripts can call Init again, and a retry may follow a failed field write; the helper made
  // earlier is kept, while the activity is read and passed on afresh.
  if (!helper_) helper_ = bridge->NewObject(kNotifierClass, {activity});
  bridge->SetStaticField(kGameToolClass, "sCurrentActivity", activity);
}

void AndroidPlatform::PopMsg(const std::string& msg) {
  engine::Log::Info("show PopMsg " + LogText(msg));
  CurrentNativeBridge()->Call(helper_, "PopMsg", NativeType::Void, {msg});
}

void AndroidPlatform::Vibrate() {
  // The limit is asked first, so a refused vibration makes no native call.
  if (!TakeVibration()) return;
  CurrentNativeBridge()->Call(helper_, "SetVibrator", NativeType::Void, {VibrateMs(), VibrateAmplitude()});
}

void AndroidPlatform::Rate() {
  const auto& s = PlatformSettings::Current();
  const std::string url = StoreAddress(s.androidStoreLink, s.packageId);
  // StoreAddress has already logged why the address is empty.
  if (url.empty()) return;
  engine::Log::Info("open the store page " + url);
  CurrentDevice().OpenURL(url);
}

// A static call, so unlike PopMsg and Vibrate it doesn't need helper_.
void AndroidPlatform::RestartGame() {
  CurrentNativeBridge()->CallStatic(kGameToolClass, "RestartGame", NativeType::Void, {std::int32_t{200}});
}

void RateShareUtil::GotoRate() {
  const auto& s = PlatformSettings::Current();
  const std::string platform = engine::ApplicationInfo::platform();
  std::string url;
  if (platform == "android") {
    url = StoreAddress(s.androidWebStoreLink, s.packageId);
  } else if (platform == "ios") {
    // The iOS link is complete and has no "{0}" to fill, so it skips StoreAddress and only its
    // prefix is checked here.
    if (s.iosStoreLink.rfind("https://", 0) == 0 || s.iosStoreLink.rfind("itms-apps://", 0) == 0) url = s.iosStoreLink;
    else engine::Log::Error("store page: the iOS store link \"" + LogText(s.iosStoreLink) + "\" is not an https or store address");
  }
  if (url.empty()) return;
  engine::Log::Info("open the store page " + url);
  CurrentDevice().OpenURL(url);
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(platform) {
  using ostrel::Platform;
  // Methods are bound on the base class and dispatch virtually, so scripts get the Android
  // overrides. Reading "instance" for the first time also runs Init.
  ostrel::lua::Class<Platform>("ostrel", "Platform")
      .StaticProperty("instance", [] { return &Platform::instance(); })
      .Property("enableVibrate", &Platform::enableVibrate, &Platform::set_enableVibrate)
      .Property("VibrateMs", &Platform::VibrateMs, &Platform::SetVibrateMs)
      .Property("VibrateAmplitude", &Platform::VibrateAmplitude, &Platform::SetVibrateAmplitude)
      .Property("VibrateMinTime", &Platform::VibrateMinTime, &Platform::SetVibrateMinTime)
      .Method("Init", &Platform::Init)
      .Method("PopMsg", &Platform::PopMsg)
      .Method("Vibrate", &Platform::Vibrate)
      .Method("Rate", &Platform::Rate)
      .Method("LocalNotify", &Platform::LocalNotify)
      .Method("LocalNotifyWithAppIcon", &Platform::LocalNotifyWithAppIcon)
      .Method("CancelLocalNotify", &Platform::CancelLocalNotify)
      .Method("ClearLocalNotify", &Platform::ClearLocalNotify)
      .Method("RestartGame", &Platform::RestartGame);
}
