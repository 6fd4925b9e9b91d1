#pragma once
// The device as the host sees it on a machine without one: its native
// classes (the engine's player class with the current activity, the toast
// and vibration notifier, the game tool that restarts the app) registered
// in the native-call bridge, and the device services the host calls
// directly (open an address, model and unique id). Everything is recorded
// for tests; nothing vibrates, restarts, or opens anything. With echo on
// (`ostrel run`), toasts, vibrations, restarts and opened addresses are
// also log lines.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

class NativeRegistryBridge;

class IDevice {
 public:
  virtual ~IDevice() = default;
  virtual void OpenURL(const std::string& url) = 0;
  virtual std::string deviceModel() const = 0;
  virtual std::string deviceUniqueIdentifier() const = 0;
};

// The device in use: the simulated one unless another was set (null: the
// simulated one again). Main thread.
IDevice& CurrentDevice();
void SetDevice(std::shared_ptr<IDevice> device);

class SimulatedDevice : public IDevice {
 public:
  // The engine's player class and its static field holding the activity.
  static constexpr const char* kPlayerClass = "EnginePlayer";
  static constexpr const char* kActivityField = "currentActivity";
  static constexpr const char* kActivityClass = "Activity";

  struct Vibration {
    std::int32_t ms;
    std::int32_t amplitude;
    double gameTime;
  };

  void Register(NativeRegistryBridge& bridge);

  void OpenURL(const std::string& url) override;
  std::string deviceModel() const override;
  std::string deviceUniqueIdentifier() const override;
  void SetDeviceModel(std::string model);
  void SetDeviceUniqueIdentifier(std::string id);
  void SetEchoToLog(bool echo);

  std::vector<std::string> toasts() const;
  std::vector<Vibration> vibrations() const;
  std::vector<std::int32_t> restarts() const;  // delays in ms
  std::vector<std::string> openedUrls() const;
  // Notifier objects made so far (one per activity on a device).
  int notifiers() const;

 private:
  void Echo(const std::string& line) const;

  mutable std::mutex mutex_;
  std::string model_ = "ostrel simulated device";
  std::string unique_id_ = "5e1f0c2a-7d3b-4c8e-9a61-0d2b7f4c9e13";
  bool echo_ = false;
  std::vector<std::string> toasts_;
  std::vector<Vibration> vibrations_;
  std::vector<std::int32_t> restarts_;
  std::vector<std::string> urls_;
  int notifiers_ = 0;
};

}  // namespace ostrel
