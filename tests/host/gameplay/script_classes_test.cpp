// Scripts reach the cooldown, the path finder, the number texts and the
// time texts through the script host.
#include <gtest/gtest.h>

#include "engine/base/clock.h"
#include "host/core/testing/clean_state.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

// Adds nothing to CleanState. The tests below make a LuaEnv of their own, so globals set by one
// script do not reach another test.
class ScriptClassesTest : public testing::CleanState {};

// The cooldown of 2 starts at time 10, so it ends at 12. The check at 11.9 must leave onComplete
// uncalled, and the check at exactly 12 must call it, which makes the end time inclusive.
TEST_F(ScriptClassesTest, CooldownFromAScript) {
  lua::LuaEnv env;
  // The results are Lua globals because the Eval calls below run as separate chunks, which could
  // not see locals of this one.
  env.DoString(R"lua(
    done = 0
    cd = ostrel.CD(2)
    cd.onComplete = function() done = done + 1 end
    cd:Start(10)
    half = cd:Percent(11)
    cd:CompleteCheck(11.9)
    early = done
    cd:CompleteCheck(12)
  )lua");
  // One of two seconds has passed: (11 - 10) / 2 = 0.5.
  EXPECT_DOUBLE_EQ(env.Eval<double>("return half"), 0.5);
  EXPECT_EQ(env.Eval<int>("return early"), 0);
  EXPECT_EQ(env.Eval<int>("return done"), 1);
  EXPECT_TRUE(env.Eval<bool>("return cd:IsComplete()"));
  // Writes and reads back within one chunk, which shows that the field can be set from a script as
  // well as read.
  EXPECT_DOUBLE_EQ(env.Eval<double>("cd.cd = 4 return cd.cd"), 4);
}

TEST_F(ScriptClassesTest, PathsFromAScript) {
  lua::LuaEnv env;
  // The blocked centre of the 3 by 3 grid forces a way around the edge. The map and finder can
  // stay local because the searches run inside this chunk.
  env.DoString(R"lua(
    local map = ostrel.GridTileMap(3, 3, false)
    map:SetWalkable(1, 1, false)
    local finder = ostrel.AStarPathFinder(map)
    local path = finder:FindPath(ostrel.TilePos(0, 0), ostrel.TilePos(2, 2))
    local parts = {}
    for i, p in ipairs(path) do parts[i] = p:ToString() end
    text = table.concat(parts)
    ranged = #finder:FindPath(ostrel.TilePos(0, 0), ostrel.TilePos(2, 2), { ostrel.TilePos(2, 2) })
    parsed = ostrel.TilePos.Parse("(3,-2)")
    far = ostrel.TilePos.Distance(ostrel.TilePos(0, 0), ostrel.TilePos(3, -5))
  )lua");
  // The path holds both its start and its target. Going round by (0,1) would be just as short, so
  // this text also pins which of two equal paths is chosen.
  EXPECT_EQ(env.Eval<std::string>("return text"), "(0,0)(1,0)(2,0)(2,1)(2,2)");
  // The same search, given a list that holds just the target cell as third argument, yields a path
  // of one cell.
  EXPECT_EQ(env.Eval<int>("return ranged"), 1);
  EXPECT_EQ(env.Eval<int>("return parsed.y"), -2);
  EXPECT_TRUE(env.Eval<bool>("return parsed:Equals(ostrel.TilePos(3, -2))"));
  // The offsets are 3 and 5, and the distance is the larger of them, not their sum of 8.
  EXPECT_EQ(env.Eval<int>("return far"), 5);
  // A malformed cell is a Lua error with the parser's message.
  EXPECT_EQ(env.Eval<std::string>("local ok, e = pcall(ostrel.TilePos.Parse, '(a,b)') return tostring(e)")
                .find("TilePos parse from (a,b) failed!") != std::string::npos,
            true);
}

TEST_F(ScriptClassesTest, PathsOverATileMapOfTheScriptsOwn) {
  lua::LuaEnv env;
  // The finder works on a plain Lua table as long as it has CanPass and GetWalkableNeighbor, so a
  // search here calls back from the host into the script.
  env.DoString(R"lua(
    -- a 5-wide corridor with a wall at x = 2 except at y = 4
    local map = {}
    function map:CanPass(p) return p.x >= 0 and p.x < 5 and p.y >= 0 and p.y < 5 and (p.x ~= 2 or p.y == 4) end
    function map:GetWalkableNeighbor(p)
      local out = {}
      for _, d in ipairs({{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) do
        local n = ostrel.TilePos(p.x + d[1], p.y + d[2])
        if self:CanPass(n) then out[#out + 1] = n end
      end
      return out
    end
    local finder = ostrel.AStarPathFinder(map)
    path = finder:FindPath(ostrel.TilePos(0, 0), ostrel.TilePos(4, 0))
    through = false
    for _, p in ipairs(path) do if p.x == 2 then through = p.y == 4 end end
    ok, err = pcall(ostrel.AStarPathFinder, {CanPass = function() return true end})
    local broken = ostrel.AStarPathFinder({CanPass = function() return true end,
                                           GetWalkableNeighbor = function() error('no map') end})
    ok2, err2 = pcall(broken.FindPath, broken, ostrel.TilePos(0, 0), ostrel.TilePos(1, 0))
  )lua");
  // The one gap is at (2,4): six steps from (0,0) to the gap and six more to (4,0) make 12 steps,
  // or 13 cells with both ends counted.
  EXPECT_GE(env.Eval<int>("return #path"), 13);
  // The flag starts false and is rewritten at every path cell with x = 2, so a path that missed
  // that column would fail too.
  EXPECT_TRUE(env.Eval<bool>("return through"));
  // A table without one of the two functions is refused when the finder is made, and the message
  // names the function.
  EXPECT_NE(env.Eval<std::string>("return tostring(err)").find("GetWalkableNeighbor"), std::string::npos);
  // An error raised inside the map's own function travels out through FindPath to the script's
  // pcall, with its text kept.
  EXPECT_FALSE(env.Eval<bool>("return ok2"));
  EXPECT_NE(env.Eval<std::string>("return tostring(err2)").find("no map"), std::string::npos);
}

TEST_F(ScriptClassesTest, NumberAndTimeTextsFromAScript) {
  // The clock is given in milliseconds and the offset in minutes: 480 / 60 = 8 hours. It is fixed
  // before any text is asked for, so the results do not depend on the machine's time or zone.
  engine::LocalClock::SetFixed(1768700000000, 480);  // 2026-01-18 09:33:20 at UTC+8
  lua::LuaEnv env;
  // 123456 / 1000 = 123.456, rounded to two decimals.
  EXPECT_EQ(env.Eval<std::string>("return ostrel.FormatNumber.SysConvert(123456)"), "123.46K");
  EXPECT_EQ(env.Eval<std::string>("return ostrel.FormatNumber.DoubleConvert(1.5)"), "1.5");
  EXPECT_EQ(env.Eval<std::string>("return ostrel.TimeUtil.GetTimeString(75)"), "01:15");
  EXPECT_EQ(env.Eval<std::string>("return ostrel.TimeUtil.UTCToDateString(0)"), "1970-01-01");
  // The local offset is applied: 01:33 UTC is shown as 09:33.
  EXPECT_EQ(env.Eval<std::string>("return ostrel.TimeUtil.UTCToTimeString(1768700000, 'HH:mm')"), "09:33");
  // The date is packed as year * 10000 + month * 100 + day, taken from the local day.
  EXPECT_EQ(env.Eval<int>("return ostrel.TimeUtil.NowTimeToInt()"), 20260118);
  EXPECT_EQ(env.Eval<long long>("return ostrel.TimeUtil.UTCNow()"), 1768700000);
  EXPECT_EQ(env.Eval<std::string>("return ostrel.TimeUtil.GetTimeDifference()"), "(UTC+8.00)");
  // A UTC second count must be a whole, non-negative number.
  EXPECT_FALSE(env.Eval<bool>("return (pcall(ostrel.TimeUtil.UTCToDateString, -1))"));
  // The extra parentheses around pcall cut its results down to the first, the success flag.
  EXPECT_FALSE(env.Eval<bool>("return (pcall(ostrel.TimeUtil.UTCToDateString, 1.5))"));
}

}  // namespace
}  // namespace ostrel
