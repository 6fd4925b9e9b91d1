/*
 * Runs Lua against the widget classes to prove that each listed name can be added to an object and
 * fetched back, and that callbacks, constructors and static functions are reachable. The script
 * leaves its results in globals, which the C++ side then reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/process_reset.h"
#include "engine/runtime/application.h"
#include "engine/ui/ui_components.h"
#include "host/localization/local_components.h"
#include "host/ui/ui_widgets.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

class WidgetScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the registrations, so the scripts see just the components registered
    // here.
    engine::ProcessReset::ResetAll();
    engine::RegisterUIComponents();
    RegisterLocalComponents();
    RegisterUIWidgets();
  }
  void TearDown() override { engine::ProcessReset::ResetAll(); }
  engine::Application app;
  lua::LuaEnv env;
};

// Scripts add each widget by name and reach it under its class.
TEST_F(WidgetScriptTest, ScriptsAddAndReachEveryWidget) {
  // Names that fail to add or to be fetched are gathered and joined instead of stopping the
  // script, so one run reports them all. Results meant for C++ are assigned without "local", since
  // GetGlobal reads globals.
  env.DoString(R"(
    local go = engine.GameObject('Widgets')
    go:AddComponent('UIRect')
    local names = {
      'PageScrollController', 'PageScrollViewUIMove', 'ScrollPageTool', 'CountDownText', 'DynamicInfinityItem',
      'DynamicInfinityListRenderer', 'GlobalClickAction', 'InputEventListener', 'UIEventListener',
      'ComponentEventListener', 'LongPressRepeater', 'OnOffSwitch', 'ButtonClickScale', 'ScreenSafeArea',
      'NumberChanger', 'TextTyping', 'PageScroller', 'DragInputHandler', 'InputListener', 'UIEventTrigger',
      'UICircularScrollView', 'ScrollPageHelper', 'RedDotItem', 'UITextDotAnim', 'TextFadeAnim',
    }
    missing = {}
    for _, n in ipairs(names) do
      if not go:AddComponent(n) then missing[#missing + 1] = n end
      if not go:GetComponent(n) then missing[#missing + 1] = n end
    end
    missing = table.concat(missing, ',')
    -- Callbacks, events and statics from scripts.
    local pager = go:GetComponent('PageScrollController')
    pager.onPageChange = function(p) changed = p end
    pager.totalPage = 4
    local tree = RedDotNodeTree()
    tree:RrefreshCount('a.b', 2, false)
    tree:RrefreshCount('a.c', 3, false)
    count = tree:GetCount('a')
    parsed = ostrel.NumberChanger.CommaNumStrParser('1,234,567')
    rows = ostrel.DynamicInfinityListRenderer
  )");
  EXPECT_EQ(env.GetGlobal<std::string>("missing"), "");
  // The parent "a" holds what climbed from its two children, 2 + 3.
  EXPECT_EQ(env.GetGlobal<int>("count"), 5);
  EXPECT_EQ(env.GetGlobal<int>("parsed"), 1234567);
  // Bad input from scripts is an error, not a crash.
  EXPECT_THROW(env.DoString("ostrel.DynamicInfinityListRenderer.LocateRenderItemAtIndex(nil, 1, 0)"), lua::LuaError);
  // A nil argument to a method must also come back as a LuaError that the host can catch.
  EXPECT_THROW(env.DoString("engine.GameObject('x'):AddComponent('DynamicInfinityListRenderer'):InitRendererList(nil)"),
               lua::LuaError);
}

}  // namespace
}  // namespace ostrel
