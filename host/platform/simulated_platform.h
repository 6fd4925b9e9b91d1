#pragma once
// The platform of a machine without a device: one native-call bridge with
// the simulated device's and the simulated publisher SDK's classes in it.
// Created on first use; tests reset it with the other instances.
#include <memory>

#include "host/platform/native_bridge.h"
#include "host/platform/simulated_device.h"
#include "host/platform/simulated_sdk.h"

namespace ostrel {

class SimulatedPlatform {
 public:
  static SimulatedPlatform& instance();
  SimulatedPlatform();

  const std::shared_ptr<NativeRegistryBridge>& bridge() const { return bridge_; }
  SimulatedDevice& device() { return device_; }
  SimulatedSdk& sdk() { return *sdk_; }

 private:
  std::shared_ptr<NativeRegistryBridge> bridge_;
  SimulatedDevice device_;
  std::unique_ptr<SimulatedSdk> sdk_;
};

}  // namespace ostrel
