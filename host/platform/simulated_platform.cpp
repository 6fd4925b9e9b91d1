/*
 * Builds the bridge, then registers the device's and the SDK's classes in it, all behind one
 * InstanceSlot object.
 */
#include "host/platform/simulated_platform.h"

#include "host/core/instances.h"

namespace ostrel {

SimulatedPlatform& SimulatedPlatform::instance() { return InstanceSlot<SimulatedPlatform>::Get(); }

SimulatedPlatform::SimulatedPlatform() : bridge_(std::make_shared<NativeRegistryBridge>()) {
  device_.Register(*bridge_);
  sdk_ = std::make_unique<SimulatedSdk>(*bridge_);
  sdk_->Register();
}

}  // namespace ostrel
