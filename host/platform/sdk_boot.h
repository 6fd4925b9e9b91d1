#pragma once
// Start-up's SDK service: the publisher SDK bridge, analytics and the SDK
// wrappers, in their order, and exception texts to analytics.
#include <string>

namespace gameplay {

struct SdkBootOptions {
  // A scenario file for the simulated publisher SDK; empty: the default one.
  std::string scenarioFile;
  // Toasts, vibrations, restarts and opened addresses of the simulated
  // device as log lines (a desktop run).
  bool deviceToLog = false;
};

// The receiver component and the settings type, for scenes, templates and pack's checks.
void RegisterPlatformTypes();

// Plugs the service into BootServices. Throws engine::Error when the scenario cannot be read.
void InstallSdk(const SdkBootOptions& options = {});

}  // namespace gameplay
