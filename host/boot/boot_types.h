#pragma once
// Registers the first scene's component types and the build settings asset
// under their type names, so scene files and bundles can create them.
namespace gameplay {

// "Main", "DynamicConfig", "ExceptionHandler", "MainThread",
// "ProgressSliderView", every UI component (engine::RegisterUIComponents),
// the physics and navigation components
// and the settings type "ABSettings".
// Safe to call more than once.
void RegisterBootTypes();

}  // namespace gameplay
