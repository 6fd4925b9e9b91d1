/*
 * Ties the UI component types to the strings under which the component registry knows them, in a
 * single function that is called for its effect on the registry.
 */
#include "engine/ui/ui_components.h"

#include "engine/ui/particle_system.h"

#include "engine/assets/component_registry.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace engine {

// Call this before loading data that names these types. UIBehaviour and Selectable are not listed:
// their constructors are protected, so they serve only as bases. A new component needs its own
// line here.
void RegisterUIComponents() {
  // The string is given apart from the C++ type, so a class can be renamed while its string stays
  // the same.
  ComponentRegistry::Register<UIRect>("UIRect");
  ComponentRegistry::Register<Canvas>("Canvas");
  ComponentRegistry::Register<CanvasScaler>("CanvasScaler");
  ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
  ComponentRegistry::Register<Camera>("Camera");
  ComponentRegistry::Register<Image>("Image");
  ComponentRegistry::Register<RawImage>("RawImage");
  ComponentRegistry::Register<Text>("Text");
  ComponentRegistry::Register<RectMask>("RectMask");
  ComponentRegistry::Register<Button>("Button");
  ComponentRegistry::Register<Toggle>("Toggle");
  ComponentRegistry::Register<ToggleGroup>("ToggleGroup");
  ComponentRegistry::Register<Slider>("Slider");
  ComponentRegistry::Register<ScrollRectangle>("ScrollRectangle");
  ComponentRegistry::Register<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  ComponentRegistry::Register<VerticalLayoutGroup>("VerticalLayoutGroup");
  ComponentRegistry::Register<GridLayoutGroup>("GridLayoutGroup");
  ComponentRegistry::Register<ContentSizeFitter>("ContentSizeFitter");
  ComponentRegistry::Register<LayoutElement>("LayoutElement");
  ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
}

}  // namespace engine
