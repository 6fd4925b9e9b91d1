/*
 * Models the device's native classes and the host's direct device calls. Register puts the classes
 * in the bridge with handlers that note each request in this object's lists; the accessors hand
 * those lists back as copies. mutex_ covers the lists, the model and id texts, the notifier count
 * and the echo flag, and is released before Echo, which locks it again. CurrentDevice picks where
 * direct calls go: the device given to SetDevice, else the simulated platform's own.
 */
#include "host/platform/simulated_device.h"

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/runtime/time.h"
#include "host/platform/log_text.h"
#include "host/platform/native_bridge.h"
#include "host/platform/simulated_platform.h"

namespace ostrel {

namespace {
// Holds the one override. The static initializer adds the reset hook once, on first use, so a
// process reset drops the override and CurrentDevice falls back to the simulated device.
std::shared_ptr<IDevice>& InstalledDevice() {
  static std::shared_ptr<IDevice> device;
  static const bool hooked = [] {
    engine::ProcessReset::AddHook(&device, [] { device.reset(); });
    return true;
  }();
  (void)hooked;
  return device;
}
}  // namespace

// The reference owns nothing: SetDevice or a process reset may destroy the device behind it, so
// fetch it again for each use instead of keeping it.
IDevice& CurrentDevice() {
  if (auto& d = InstalledDevice()) return *d;
  return SimulatedPlatform::instance().device();
}

void SetDevice(std::shared_ptr<IDevice> device) { InstalledDevice() = std::move(device); }

// The handlers capture a bare this, so the device must outlive every call made through the bridge.
void SimulatedDevice::Register(NativeRegistryBridge& bridge) {
  using T = NativeType;
  const NativeObject activity = bridge.MakeObject(kActivityClass);
  bridge.Register(NativeClassDef(kPlayerClass).StaticField(kActivityField, T::Object, activity));
  bridge.Register(NativeClassDef("LocalNotifier")
                      .Constructor({T::Object},
                                   [this](const NativeObject&, const NativeArgs& a) -> NativeValue {
                                     // The check comes before the count, so a constructor call
                                     // without an activity throws and leaves notifiers_ unchanged.
                                     if (!std::get<NativeObject>(a[0]))
                                       throw NativeCallError("LocalNotifier needs an activity");
                                     std::lock_guard lock(mutex_);
                                     ++notifiers_;
                                     return {};
                                   })
                      .Method("PopMsg", {T::String}, T::Void,
                              [this](const NativeObject&, const NativeArgs& a) -> NativeValue {
                                const auto& text = std::get<std::string>(a[0]);
                                {
                                  // The inner block ends the lock before Echo, which takes the
                                  // same non-recursive mutex; calling Echo inside it would
                                  // deadlock.
                                  std::lock_guard lock(mutex_);
                                  toasts_.push_back(text);
                                }
                                Echo("device: toast \"" + LogText(text) + "\"");
                                return {};
                              })
                      .Method("SetVibrator", {T::Int, T::Int}, T::Void,
                              [this](const NativeObject&, const NativeArgs& a) -> NativeValue {
                                // Duration comes first, strength second: arguments (200, 80) are
                                // logged as "vibrate 200 ms at strength 80". The game time is
                                // taken when the call is made.
                                Vibration v{std::get<std::int32_t>(a[0]), std::get<std::int32_t>(a[1]),
                                            engine::Time::time()};
                                {
                                  std::lock_guard lock(mutex_);
                                  vibrations_.push_back(v);
                                }
                                Echo("device: vibrate " + std::to_string(v.ms) + " ms at strength " +
                                     std::to_string(v.amplitude));
                                return {};
                              }));
  bridge.Register(NativeClassDef("GameTool")
                      .StaticField("sCurrentActivity", T::Object)
                      .StaticMethod("RestartGame", {T::Int}, T::Void, [this](const NativeArgs& a) -> NativeValue {
                        // The delay is only noted, with no range check: 500 adds 500 to restarts_
                        // and the call returns at once.
                        const std::int32_t delay = std::get<std::int32_t>(a[0]);
                        {
                          std::lock_guard lock(mutex_);
                          restarts_.push_back(delay);
                        }
                        Echo("device: restart requested in " + std::to_string(delay) + " ms (not restarting)");
                        return {};
                      }));
}

void SimulatedDevice::OpenURL(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
  }
  Echo("device: open " + LogText(url) + " (not opened)");
}

std::string SimulatedDevice::deviceModel() const {
  std::lock_guard lock(mutex_);
  return model_;
}
std::string SimulatedDevice::deviceUniqueIdentifier() const {
  std::lock_guard lock(mutex_);
  return unique_id_;
}
void SimulatedDevice::SetDeviceModel(std::string model) {
  std::lock_guard lock(mutex_);
  model_ = std::move(model);
}
void SimulatedDevice::SetDeviceUniqueIdentifier(std::string id) {
  std::lock_guard lock(mutex_);
  unique_id_ = std::move(id);
}
void SimulatedDevice::SetEchoToLog(bool echo) {
  std::lock_guard lock(mutex_);
  echo_ = echo;
}

// Returns a copy made under the lock, so a caller can walk it while handlers go on adding entries;
// later toasts do not show up in it.
std::vector<std::string> SimulatedDevice::toasts() const {
  std::lock_guard lock(mutex_);
  return toasts_;
}
std::vector<SimulatedDevice::Vibration> SimulatedDevice::vibrations() const {
  std::lock_guard lock(mutex_);
  return vibrations_;
}
std::vector<std::int32_t> SimulatedDevice::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}
std::vector<std::string> SimulatedDevice::openedUrls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}
int SimulatedDevice::notifiers() const {
  std::lock_guard lock(mutex_);
  return notifiers_;
}

// Must be called without mutex_ held. The flag is copied under the lock and the line written after
// it, so logging never runs inside the lock.
void SimulatedDevice::Echo(const std::string& line) const {
  bool echo;
  {
    std::lock_guard lock(mutex_);
    echo = echo_;
  }
  if (echo) engine::Log::Info(line);
}

}  // namespace ostrel
