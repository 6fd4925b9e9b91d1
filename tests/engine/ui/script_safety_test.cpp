// What scripts can do to the UI and tween classes without harming the host.
#include <gtest/gtest.h>

#include <climits>

#include "engine/ui/layout.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_rect.h"
#include "lua/lua.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine {
namespace {

using testing::UITest;

TEST_F(UITest, ScriptArgumentsOutOfRangeAreErrors) {
  RegisterUIComponents();
  ostrel::lua::LuaEnv env;
  // rt is a global so that the later chunks can reach it. Axis 1 is the vertical one, hence the
  // check on size.y.
  env.DoString(R"(
    local go = engine.GameObject("Panel", engine.GameObject.Find("Canvas").transform)
    rt = go:AddComponent("UIRect")
    rt:SetSizeWithCurrentAnchors(1, 40)
  )");
  EXPECT_FLOAT_EQ(env.Eval<float>("return rt.size.y"), 40);
  // Read before the bad calls, to show afterwards that a refused call changed nothing.
  const float width = env.Eval<float>("return rt.size.x");
  // Axes other than 0 and 1 are refused, and so are time scales that are NaN, negative or
  // infinite. Zero is a legal scale, as the end of the test shows: it pauses game time.
  for (const char* bad : {"rt:SetSizeWithCurrentAnchors(5, 100)", "rt:SetSizeWithCurrentAnchors(-1, 100)",
                          "engine.Time.timeScale = 0/0", "engine.Time.timeScale = -1",
                          "engine.Time.timeScale = math.huge"})
    EXPECT_THROW(env.DoString(bad), ostrel::lua::LuaError) << bad;
  EXPECT_FLOAT_EQ(env.Eval<float>("return rt.size.x"), width);
  EXPECT_FLOAT_EQ(env.Eval<float>("return engine.Time.timeScale"), 1);
  env.DoString("engine.Time.timeScale = 0");
  EXPECT_FLOAT_EQ(env.Eval<float>("return engine.Time.timeScale"), 0);
}

TEST(GridLayout, HugeScriptSetCountsStayInRange) {
  GridLayoutGroup grid;
  grid.constraint = GridConstraint::FixedColumnCount;
  // Rounding up as (10 + INT_MAX - 1) / INT_MAX would overflow int. Ten cells in that many columns
  // must still come out as one row.
  grid.constraintCount = INT_MAX;  // under UBSan an overflow here fails the test
  const glm::ivec2 cells = grid.CellCounts(10);
  EXPECT_GT(cells.x, 0);
  EXPECT_EQ(cells.y, 1);
  grid.constraint = GridConstraint::Flexible;
  // Dividing an ordinary width by 1e-30 gives a value far beyond int, and converting that to int
  // is undefined, so the count has to be limited first.
  grid.cellSize = glm::vec2(1e-30f);
  EXPECT_GT(grid.CellCounts(10).x, 0);
  // The first two values add up horizontally and the last two vertically. Both sums stop at the
  // limit of int instead of wrapping round.
  const RectOffset pad{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  EXPECT_EQ(pad.horizontal(), INT_MAX);
  EXPECT_EQ(pad.vertical(), INT_MIN);
}

TEST_F(UITest, ColoursAreVector4s) {
  ostrel::lua::LuaEnv env;
  // A colour given three values gets an alpha of 1, and its r and x name the same component.
  EXPECT_TRUE(env.Eval<bool>(R"(
    local v = engine.Vector4(1, 2, 3, 4)
    local c = engine.Color(0.5, 0, 0)
    return v.w == 4 and c.a == 1 and c.r == 0.5 and c.x == 0.5
  )"));
}

TEST_F(UITest, ASequenceCannotContainItself) {
  ostrel::lua::LuaEnv env;
  // The chain is s1 holding s2 holding s3. Adding s1 to s2 closes a direct loop, while adding it
  // to s3 closes one two levels deep, which a check of the immediate parent alone would miss.
  env.DoString(R"(
    local s1, s2, s3 = engine.Tweens.Sequence(), engine.Tweens.Sequence(), engine.Tweens.Sequence()
    s1:Append(s2)
    s2:Append(s3)
    ok1, e1 = pcall(function() s2:Append(s1) end)
    ok2, e2 = pcall(function() s3:Append(s1) end)
  )");
  EXPECT_FALSE(env.Eval<bool>("return ok1 or ok2"));
  EXPECT_NE(env.Eval<std::string>("return e2").find("contain itself"), std::string::npos);
  // The refused appends must leave a chain that can still be advanced.
  app.Step(0.1f);
}

TEST_F(UITest, FinishedTweensLetGoOfTheirScripts) {
  RegisterUIComponents();
  ostrel::lua::LuaEnv env;
  // The tween refers to its callbacks and they to the tween: once it ends
  // nothing may keep either alive.
  env.DoString(R"(
    local go = engine.GameObject("Moving", engine.GameObject.Find("Canvas").transform)
    local rt = go:AddComponent("UIRect")
    gone = setmetatable({}, {__mode = 'k'})
    do
      local t
      t = engine.Tweens.AnchorPos(rt, engine.Vector2(10, 0), 0.1):OnComplete(function() local _ = t end)
      local sentinel = {}
      local s = engine.Tweens.Sequence():AppendInterval(0.1):AppendCallback(function() local _ = sentinel end)
      gone[t] = true
      gone[sentinel] = true
    end
  )");
  // Both run for 0.1 s, so the first step already ends them.
  app.Step(0.2f);
  app.Step(0.2f);
  env.Tick();
  // Collected twice because Lua drops a weak key that has a finalizer only in the cycle after the
  // finalizer ran. The table's weak keys do not themselves keep the tween or the sentinel alive.
  env.DoString("collectgarbage() collectgarbage()");
  EXPECT_EQ(env.Eval<int>("local n = 0 for _ in pairs(gone) do n = n + 1 end return n"), 0);
}

}  // namespace
}  // namespace engine
