// The binding against hostile scripts: finalized and destroyed objects,
// errors raised by finalizers, cycles through host objects, the sandbox and
// the watchdog. Run it under the sanitizer build too.
#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine/base/delegate.h"
#include "engine/core/game_object.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "lua/lua.h"

namespace {

using ostrel::lua::LuaEnv;
using ostrel::lua::LuaError;

// Registers a few small host types with the Lua binding, then lets scripts push it to its edges:
// objects used after finalization or destruction, finalizers that raise during host calls,
// enumeration values, file and module access, and loops that never end. Each test owns its LuaEnv
// and observes it through Eval results, ErrorOf messages or caught LuaErrors. The count of living
// emitters and the held Spot are shared by the whole process, so a test that checks them relies on
// earlier ones having let go of theirs. Mood leaves a gap at 2, which the enumeration test uses.
enum class Mood { CALM = 1, ANGRY = 3 };
BOOST_DESCRIBE_ENUM(Mood, CALM, ANGRY)

// A script-owned object with an event and a host callback it hands out.
struct Emitter {
  // Goes up on construction and down on destruction, so a return to 0 shows that the collector
  // really destroyed the script's emitters.
  static int alive;
  Emitter() { ++alive; }
  ~Emitter() { --alive; }
  engine::Event<int> onTick;
  void Fire(int v) { onTick.Invoke(v); }
  std::function<int(int)> twice = [](int v) { return 2 * v; };
  Mood mood = Mood::CALM;
};
int Emitter::alive = 0;

class Marker : public engine::Component {};

// A small plain value, stored in its userdata when returned by value.
struct Spot {
  int x = 0;
  int y = 0;
  int Sum() const { return x + y; }
};
// Filled from Lua through Spot.Hold and read from C++ once the script has dropped its own
// references. It outlives any LuaEnv of a test, so the test that fills it also resets it.
std::shared_ptr<Spot> heldSpot;

OSTREL_SCRIPT_CLASSES(safety_test) {
  using ostrel::lua::Class;
  // twice has no setter and its getter returns a copy of the std::function, so a script holds a
  // callback apart from the emitter's field. mood can be read and written.
  Class<Emitter>("ostrel", "Emitter")
      .Constructor<>()
      .Method("Fire", &Emitter::Fire)
      .Event("onTick", &Emitter::onTick)
      .Property("twice", [](const Emitter& e) { return e.twice; })
      .Property("mood", [](const Emitter& e) { return e.mood; }, [](Emitter& e, Mood m) { e.mood = m; });
  Class<Marker>("engine", "Marker");
  // No constructor is registered, so scripts get a Spot from At. y is not exposed either and shows
  // only through Sum.
  Class<Spot>("ostrel", "Spot")
      .Static("At", [](int x, int y) { return Spot{x, y}; })
      .Static("Hold", [](std::shared_ptr<Spot> s) { heldSpot = std::move(s); })
      .Method("Sum", &Spot::Sum)
      .Field("x", &Spot::x);
}

// Returns the message of the error the code raised, or an empty string when it ran to its end;
// tests that only need a failure compare with "".
std::string ErrorOf(LuaEnv& env, const std::string& code) {
  try {
    env.DoString(code, "test");
  } catch (const LuaError& e) {
    return e.message();
  }
  return "";
}

TEST(Safety, FinalizedObjectsAndCallbacksAreInert) {
  LuaEnv env;
  // Finalizers run in reverse order of marking: the box and the callback
  // holder made after the table are finalized before the table's finalizer
  // sees them.
  env.DoString(R"(
    seen = {}
    do
      local h = setmetatable({}, {__gc = function(self)
        seen.method = select(2, pcall(function() return self.e:Fire(1) end))
        seen.field = select(2, pcall(function() return self.e.mood end))
        seen.eq = self.e == self.e
        seen.text = tostring(self.e)
        seen.callback = select(2, pcall(self.f, 4))
      end})
      h.e = ostrel.Emitter()
      h.f = h.e.twice
    end
    collectgarbage() collectgarbage()
  )");
  // The finalizer wraps each access in pcall and keeps the second result, the message, so the
  // errors can be read here after the collection.
  EXPECT_NE(env.Eval<std::string>("return seen.method").find("finalized ostrel.Emitter"), std::string::npos)
      << env.Eval<std::string>("return seen.method");
  EXPECT_NE(env.Eval<std::string>("return seen.field").find("finalized"), std::string::npos);
  EXPECT_TRUE(env.Eval<bool>("return seen.eq"));
  EXPECT_EQ(env.Eval<std::string>("return seen.text"), "ostrel.Emitter: finalized");
  EXPECT_NE(env.Eval<std::string>("return seen.callback").find("collected"), std::string::npos);
  // The script made one emitter, held only by h and h's callback, so collecting h must bring the
  // count from 1 back to 0.
  EXPECT_EQ(Emitter::alive, 0);
  // Class metatables are out of reach, so __gc cannot be called by hand.
  EXPECT_TRUE(env.Eval<bool>("local e = ostrel.Emitter() return getmetatable(e) == false and "
                             "getmetatable(ostrel.Emitter) == false and getmetatable(e.twice) == nil"));
  // getmetatable gives false here, so indexing it for __gc already raises and no finalizer is
  // called.
  EXPECT_NE(ErrorOf(env, "local e = ostrel.Emitter() getmetatable(e).__gc(e)"), "");
  EXPECT_NE(ErrorOf(env, "setmetatable(ostrel.Emitter(), {})"), "");
}

TEST(Safety, ValuesStoredInTheirUserdataStayWholeForLaterFinalizers) {
  LuaEnv env;
  // Such a value has no finalizer of its own: a finalizer that still holds
  // it reads it whole, and the memory goes only after that finalizer ran.
  env.DoString(R"(
    seen = {}
    do
      local h = setmetatable({}, {__gc = function(self)
        self.s.x = self.s.x + 10
        seen.sum = self.s:Sum()
        seen.kept = self.s
      end})
      h.s = ostrel.Spot.At(2, 3)
    end
    collectgarbage() collectgarbage()
    local a = ostrel.Spot.At(4, 5)
    a.x = 6
    assert(a:Sum() == 11 and a == a and a ~= ostrel.Spot.At(6, 5))
    assert(getmetatable(a) == false and not pcall(setmetatable, a, {}))
    ostrel.Spot.Hold(a)
  )");
  // At(2, 3) starts with a sum of 5 and the finalizer adds 10 to x, so Sum gives 15 only if both
  // fields were still whole.
  EXPECT_EQ(env.Eval<int>("return seen.sum"), 15);
  // The finalizer stored the value in the global seen, which makes it reachable again; two more
  // collections must leave it alone.
  EXPECT_EQ(env.Eval<int>("collectgarbage() collectgarbage() return seen.kept:Sum()"), 15);
  // The host keeps its own copy, which outlives the userdata.
  env.DoString("seen = nil collectgarbage() collectgarbage()");
  // ASSERT stops the test here if Hold never ran, as the next line dereferences the pointer. x was
  // set to 6 and y stayed 5, hence 11.
  ASSERT_TRUE(heldSpot);
  EXPECT_EQ(heldSpot->x + heldSpot->y, 11);
  heldSpot.reset();
}

TEST(Safety, DestroyedEngineObjectsCompareWithoutBeingRead) {
  // Declared before env and therefore destroyed after it, so the application still exists while
  // the Lua state closes.
  engine::Application app;
  LuaEnv env;
  engine::GameObject* go = engine::GameObject::Create("Gone");
  env.SetGlobal("a", go->AddComponent<Marker>());
  env.SetGlobal("b", go);
  // From here on both globals refer to host objects that are gone. Comparing them must work by
  // identity, while reading a property such as name must raise.
  engine::Object::DestroyImmediate(go);
  EXPECT_TRUE(env.Eval<bool>("return a == a and a ~= b and rawequal(a, a)"));
  EXPECT_NE(ErrorOf(env, "return a.name"), "");
}

TEST(Safety, FinalizerErrorsDuringHostCallsReachTheHost) {
  LuaEnv env;
  // A low pause and a high step multiplier make the collector start again early and do much work
  // per step, so finalizers are likely to run in the middle of the host calls below. arm leaves
  // 200 garbage tables whose finalizers all raise.
  env.DoString(R"(
    collectgarbage('setpause', 10)
    collectgarbage('setstepmul', 1000)
    function f(s, t) return #s end
    Main = {Update = function(self, s) return #s end}
    function arm() for i = 1, 200 do setmetatable({}, {__gc = function() error('gc boom') end}) end end
  )");
  auto f = env.GetGlobal<ostrel::lua::LuaFunction>("f");
  auto main = env.GetGlobalTable("Main");
  auto arm = env.GetGlobal<ostrel::lua::LuaFunction>("arm");
  // By default Lua interns strings of up to 40 characters; at 64 and more each push creates a new
  // string and gives the collector a chance to step.
  const std::string text(64, 'x');
  int raised = 0;
  for (int round = 0; round < 200; ++round) {
    // Which call meets the error depends on the collector's timing, so the try spans the whole
    // round and the next round starts afresh. An error with any other text fails the test.
    try {
      arm.Call<void>();
      // Pushing a string allocates: a collection step may run a finalizer.
      EXPECT_EQ(f.Call<int>(text + std::to_string(round), std::vector<int>{1, 2, 3}),
                static_cast<int>(text.size() + std::to_string(round).size()));
      EXPECT_GT(main.CallMethod<int>("Update", text + "!"), 0);
      // Host code writing and reading globals pushes strings too.
      env.SetGlobal("last", text + std::to_string(round));
      EXPECT_TRUE(env.GetGlobalTable("Main").valid());
      main.Set("seen", std::to_string(round));
    } catch (const LuaError& e) {
      EXPECT_NE(e.message().find("gc boom"), std::string::npos) << e.message();
      ++raised;
    }
  }
  // Without this check the test would also pass if no finalizer error had ever reached the host.
  EXPECT_GT(raised, 0);
  EXPECT_THROW(main.CallMethod<void>("Missing"), LuaError);
  env.DoString("collectgarbage('restart')");
}

TEST(Safety, ScriptOwnedObjectsAreCollectedWithTheirOwnHandlers) {
  LuaEnv env;
  // The second emitter's handler captures the emitter itself, a cycle that passes through the
  // host's event: e holds onTick, onTick holds the function, and the function holds e. The
  // collector has to see through it or e would live on. Since e never fires, its 100 is not added.
  env.DoString(R"(
    got = 0
    keep = ostrel.Emitter()
    keep.onTick:Add(function(v) got = got + v + (keep and 0 or 0) end)
    keep:Fire(2)
    do
      local e = ostrel.Emitter()
      e.onTick:Add(function(v) local _ = e end)
      local handle = e.onTick
      handle:Add(function(v) got = got + 100 end)
    end
    collectgarbage() collectgarbage()
  )");
  EXPECT_EQ(env.Eval<int>("return got"), 2);
  EXPECT_EQ(Emitter::alive, 1);  // only `keep`
  env.DoString(R"(
    local function h(v) got = got + 10 * v end
    keep.onTick:Add(h)
    keep:Fire(1)
    keep.onTick:Remove(h)
    keep:Fire(1)
    keep = nil
    collectgarbage() collectgarbage()
  )");
  // The first Fire(2) gave 2. With h added, Fire(1) gives 1 + 10 = 11, and after the removal 1
  // more, 14 in all. Remove therefore has to recognize the function that was passed to Add.
  EXPECT_EQ(env.Eval<int>("return got"), 2 + 11 + 1);
  EXPECT_EQ(Emitter::alive, 0);
}

TEST(Safety, EnumerationsTakeTheirMembersOnly) {
  LuaEnv env;
  env.DoString("e = ostrel.Emitter() e.mood = 3");
  EXPECT_EQ(env.Eval<int>("return e.mood"), 3);
  // 2 lies between CALM = 1 and ANGRY = 3, so a mere range check would let it through. The refused
  // write leaves mood at 3.
  EXPECT_NE(ErrorOf(env, "e.mood = 2").find("not a member"), std::string::npos);
  EXPECT_EQ(env.Eval<int>("return e.mood"), 3);
}

TEST(Safety, TheSandboxKeepsWhatGamesNeedOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel_sandbox_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The path is process-wide, not part of an env, which is why the test clears it again before
  // removing the folder.
  engine::DataPaths::SetPersistentDataPath(dir.string());
  LuaEnv env;
  EXPECT_TRUE(env.Eval<bool>(R"(
    return os.execute == nil and os.exit == nil and os.getenv == nil and os.remove == nil and io.popen == nil
      and io.input == nil and io.output == nil and package.loadlib == nil and dofile == nil and loadfile == nil
      and debug.getinfo == nil and debug.getregistry == nil and debug.sethook == nil
      and type(debug.traceback) == 'function' and type(os.time()) == 'number' and type(os.clock()) == 'number'
      and os.date('!%Y', 0) == '1970' and os.difftime(2, 1) == 1 and string.format and utf8.char(65) == 'A'
  )"));
  // load takes text; bytecode never.
  EXPECT_EQ(env.Eval<int>("return load('return 5')()"), 5);
  EXPECT_EQ(env.Eval<int>("return load('return x', 'c', 't', {x = 6})()"), 6);
  // string.dump yields bytecode. Plain load answers nil and a message for it, while asking for
  // mode 'b' outright raises, as the next check shows.
  EXPECT_TRUE(env.Eval<bool>("local f, e = load(string.dump(function() end)) return f == nil and e:find('binary') ~= nil"));
  EXPECT_NE(ErrorOf(env, "load(string.dump(function() end), 'x', 'b')"), "");
  // Files: inside the data folder only.
  EXPECT_TRUE(env.Eval<bool>(R"(
    local f = assert(io.open('note.txt', 'w')) f:write('hi') f:close()
    local lines = {} for l in io.lines('note.txt') do lines[#lines + 1] = l end
    local out, e = io.open('/etc/passwd')
    local up, e2 = io.open('../outside.txt', 'w')
    return lines[1] == 'hi' and out == nil and e:find('outside') and up == nil and not pcall(io.lines, '/etc/passwd')
  )"));
  EXPECT_TRUE(std::filesystem::exists(dir / "note.txt"));
  // Opening with 'w' creates a file, so its absence shows that the refusal came before anything
  // was opened.
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "outside.txt"));
  // A require name is a module path, never a file path.
  env.AddLoader([](std::string& name) -> std::optional<std::string> { return "return '" + name + "'"; });
  // The loader's chunk returns the name it was asked for, so this also shows that the dotted name
  // reaches the loader unchanged.
  EXPECT_EQ(env.Eval<std::string>("return require 'ui.Window'"), "ui.Window");
  // The loader above answers for any name, so these can fail only if the name is checked before a
  // loader is asked.
  for (const char* bad : {"require '.etc.passwd'", "require 'a..b'", "require '../x'", "require 'a/b'", "require 'x.'"})
    EXPECT_NE(ErrorOf(env, bad).find("never a file path"), std::string::npos) << bad;
  engine::DataPaths::SetPersistentDataPath("");
  std::filesystem::remove_all(dir);
  // Development keeps the whole debug library.
  LuaEnv dev({.development = true});
  EXPECT_TRUE(dev.Eval<bool>("return debug.getinfo ~= nil"));
}

TEST(Safety, TheWatchdogEndsCallsThatNeverReturn) {
  LuaEnv env;
  env.SetCallTimeLimit(0.2);
  // The "@" marks the chunk name as a file name, so messages say Main.lua. Stubborn swallows the
  // error in pcall and loops again, so raising it once is not enough; InCoroutine spins in a Lua
  // thread other than the main one.
  env.DoString(R"(
    Main = {}
    function Main:Update() while true do end end
    function Main:Stubborn()
      -- catching the error does not keep the call alive
      while true do pcall(function() while true do end end) end
    end
    function Main:InCoroutine() coroutine.wrap(function() while true do end end)() end
    function Main:Quick() return 1 end
  )", "@Main.lua");
  auto main = env.GetGlobalTable("Main");
  for (const char* name : {"Update", "Stubborn", "InCoroutine"}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      main.CallMethod<void>(name);
      // Not FAIL, which would return and skip the remaining names.
      ADD_FAILURE() << name;
    } catch (const LuaError& e) {
      EXPECT_NE(e.message().find("ran longer than 0.2 seconds"), std::string::npos) << e.message();
      EXPECT_NE(e.message().find("Main.lua:"), std::string::npos) << e.message();
    }
    // Far above the 0.2 second limit, to leave room for slow machines and sanitizer builds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << name;
    EXPECT_EQ(main.CallMethod<int>("Quick"), 1) << "the next call runs normally";
  }
  try {
    main.CallMethod<void>("Update");
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("Main.lua:3: the script ran longer than 0.2 seconds without returning to the host "
                               "(in function <Main.lua:3>)"),
              std::string::npos)
        << e.message();
  }
}

TEST(Safety, AnInterruptEndsWhateverRuns) {
  LuaEnv env;
  // Atomic because the helper thread writes it while the thread running the script reads it. The
  // env gets its address, so it sees the later store.
  std::atomic<bool> stop{false};
  env.SetInterruptFlag(&stop);
  // The 100 ms delay lets the endless loop get going first, so the flag has to stop a running
  // script.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.store(true);
  });
  EXPECT_NE(ErrorOf(env, "while true do end").find("interrupted"), std::string::npos);
  // Destroying a thread that is still joinable ends the process, so the join has to come before
  // the test returns.
  later.join();
  // The cause tells an interrupt apart from other ways of being stopped, without parsing the
  // message.
  EXPECT_EQ(env.stopCause(), ostrel::lua::StopCause::Interrupted);
}

}  // namespace
