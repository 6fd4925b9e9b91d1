/*
 * Fills two registries, one for components and one for settings assets, so that stored data can
 * name a type by string. The first scene's own components are entered one by one, and whole
 * families come from their subsystem's function. It has to run before a scene or settings asset
 * using these names is loaded. The audio components are entered by InstallAudio instead.
 */
#include "host/boot/boot_types.h"

#include "engine/anim/anim_components.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/settings_asset.h"
#include "engine/nav/nav_mesh.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/ui_components.h"
#include "host/ui/popup_mask.h"
#include "host/boot/ab_settings.h"
#include "host/boot/dynamic_config.h"
#include "host/boot/exception_handler.h"
#include "host/boot/main.h"
#include "host/localization/local_components.h"
#include "host/net/main_thread.h"
#include "host/resource/progress_slider_view.h"
#include "host/ui/ui_widgets.h"

namespace gameplay {

void RegisterBootTypes() {
  engine::ComponentRegistry::Register<Main>("Main");
  engine::ComponentRegistry::Register<DynamicConfig>("DynamicConfig");
  engine::ComponentRegistry::Register<ostrel::ExceptionHandler>("ExceptionHandler");
  engine::ComponentRegistry::Register<ostrel::MainThread>("MainThread");
  engine::ComponentRegistry::Register<ostrel::ProgressSliderView>("ProgressSliderView");
  engine::RegisterUIComponents();
  engine::RegisterPhysicsComponents();
  engine::RegisterNavComponents();
  engine::RegisterAnimComponents();
  engine::RegisterRenderComponents();
  ostrel::RegisterLocalComponents();
  ostrel::RegisterUIWidgets();
  ostrel::RegisterUITypes();
  // The name comes from the class constant, so both stay in step.
  engine::SettingsRegistry::Register<ostrel::ABSettings>(ostrel::ABSettings::kAssetName);
}

}  // namespace gameplay
