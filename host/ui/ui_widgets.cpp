/*
 * Ties each widget class to the name under which the component registry knows it, in one flat list
 * that has to be run before anything looks a widget up by name.
 */
#include "host/ui/ui_widgets.h"

#include "engine/assets/component_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/text.h"
#include "host/ui/circular_scroll_view.h"
#include "host/ui/infinity_list.h"
#include "host/ui/input_listeners.h"
#include "host/ui/page_scroll.h"
#include "host/ui/page_scroller.h"
#include "host/ui/red_dot.h"
#include "host/ui/safe_area.h"
#include "host/ui/text_anims.h"

namespace ostrel {

// The template argument picks the class at compile time, while the string is plain data that the
// compiler does not compare with it. Each string here equals its class name, so renaming a class
// means deciding about the string too: content that stores the old name would no longer match a
// changed one. A new widget needs its header included above and a line here.
void RegisterUIWidgets() {
  using engine::ComponentRegistry;
  ComponentRegistry::Register<DynamicInfinityListRenderer>("DynamicInfinityListRenderer");
  ComponentRegistry::Register<DynamicInfinityItem>("DynamicInfinityItem");
  ComponentRegistry::Register<RedDotItem>("RedDotItem");
  ComponentRegistry::Register<ScreenSafeArea>("ScreenSafeArea");
  ComponentRegistry::Register<ScreenSafeAreaAdapter>("ScreenSafeAreaAdapter");
  ComponentRegistry::Register<UIEventListener>("UIEventListener");
  ComponentRegistry::Register<UIEventTrigger>("UIEventTrigger");
  ComponentRegistry::Register<InputEventListener>("InputEventListener");
  ComponentRegistry::Register<LongPressListener>("LongPressListener");
  ComponentRegistry::Register<LongPressRepeater>("LongPressRepeater");
  ComponentRegistry::Register<ComponentEventListener>("ComponentEventListener");
  ComponentRegistry::Register<GlobalClickAction>("GlobalClickAction");
  ComponentRegistry::Register<InputListener>("InputListener");
  ComponentRegistry::Register<OnOffSwitch>("OnOffSwitch");
  ComponentRegistry::Register<ButtonClickScale>("ButtonClickScale");
  ComponentRegistry::Register<UITextDotAnim>("UITextDotAnim");
  ComponentRegistry::Register<NumberChanger>("NumberChanger");
  ComponentRegistry::Register<CountDownText>("CountDownText");
  ComponentRegistry::Register<TextTyping>("TextTyping");
  ComponentRegistry::Register<TextFadeAnim>("TextFadeAnim");
  ComponentRegistry::Register<ImageFadeAnim>("ImageFadeAnim");
  ComponentRegistry::Register<DragInputHandler>("DragInputHandler");
  // The names from here on are close to each other, and a string swapped between two lines would
  // still compile. PageScrollController, PageScroller, ScrollPageTool and ScrollPageHelper are
  // four separate classes.
  ComponentRegistry::Register<PageScrollController>("PageScrollController");
  ComponentRegistry::Register<PageScrollViewUIMove>("PageScrollViewUIMove");
  ComponentRegistry::Register<PageScrollView3DMove>("PageScrollView3DMove");
  ComponentRegistry::Register<UICircularScrollView>("UICircularScrollView");
  ComponentRegistry::Register<PageScroller>("PageScroller");
  ComponentRegistry::Register<ScrollPageTool>("ScrollPageTool");
  ComponentRegistry::Register<ScrollPageHelper>("ScrollPageHelper");
}

}  // namespace ostrel
