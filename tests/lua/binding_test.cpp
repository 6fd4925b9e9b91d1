// The binding layer against small host classes of its own.
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "lua/lua.h"

namespace {

using ostrel::lua::LuaEnv;
using ostrel::lua::LuaError;

// The gap between 0 and 4 shows whether values or mere positions cross into Lua.
enum class EnumShape { CIRCLE, SQUARE = 4 };
BOOST_DESCRIBE_ENUM(EnumShape, CIRCLE, SQUARE)

class Animal {
 public:
  virtual ~Animal() = default;
  // Bound through Animal alone. Being virtual, it still answers "woof" when a script calls it on a
  // Dog.
  virtual std::string Speak() const { return "..."; }
  std::string Describe() const { return "animal " + name; }
  std::string name = "nobody";
  // No Field call in the binding lists name; scripts reach d.name through this description.
  BOOST_DESCRIBE_CLASS(Animal, (), (name), (), ())
};

// Offers scripts one class with overloads, a property, callbacks, containers, an event and
// statics, so that each kind of binding has something small to act on.
class Dog : public Animal {
 public:
  Dog() = default;
  // Assigned in the body because name belongs to Animal and cannot stand in Dog's initializer
  // list.
  explicit Dog(std::string n) { name = std::move(n); }
  std::string Speak() const override { return "woof"; }

  // Overloads: chosen by count and types of the arguments.
  std::string Feed(long long grams) const { return "int " + std::to_string(grams); }
  // The fixed text shows which overload ran without depending on how a double is printed.
  std::string Feed(double) const { return "float"; }
  std::string Feed(const std::string& food) const { return "text " + food; }
  std::string Feed(const std::string& food, int times) const { return food + " x" + std::to_string(times); }

  int age() const { return age_; }
  // Throws before it assigns, so a refused value leaves the old age in place. The exception is
  // what the error test sends through Lua.
  void set_age(int a) {
    if (a < 0) throw std::invalid_argument("age must not be negative");
    age_ = a;
  }

  // Replaces the callback held before. When that one came from a script, its Lua reference is
  // dropped here but released only at the next Tick.
  void Later(std::function<int(int)> cb) { stored_ = std::move(cb); }
  // Gives -1 while no callback is stored, so calling it early is no error.
  int RunLater(int v) const { return stored_ ? stored_(v) : -1; }

  // Crosses into Lua as a string of three bytes; the 0 and the 255 would suffer if it were handled
  // as text.
  std::vector<std::uint8_t> Bytes() const { return {0, 1, 255}; }
  std::size_t CountBytes(const std::vector<std::uint8_t>& b) const { return b.size(); }
  std::vector<int> Evens(int n) const {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(2 * i);
    return v;
  }
  // Adds up the input, not the copy. An incoming "total" would thus count towards the sum before
  // being overwritten: a = 1 and b = 2 give total = 3.
  std::map<std::string, int> Sum(const std::map<std::string, int>& in) const {
    std::map<std::string, int> out = in;
    int s = 0;
    for (auto& [k, v] : in) s += v;
    out["total"] = s;
    return out;
  }

  static int count;
  // Returns the same address each time, and the object lives until the program ends. The script
  // compares two results for equality.
  static Dog* Best() {
    static Dog best("rex");
    return &best;
  }

  engine::Event<const std::string&, int> onBark;
  // A handler receives "bark" and the number, so one that joins them records "bark1" for Bark(1).
  void Bark(int times) { onBark.Invoke("bark", times); }

  EnumShape shape = EnumShape::CIRCLE;
  int bones = 3;
  BOOST_DESCRIBE_CLASS(Dog, (Animal), (shape, bones), (), ())

 private:
  int age_ = 1;
  std::function<int(int)> stored_;
};
int Dog::count = 0;

// A component belongs to its game object, so it can be destroyed while Lua still holds a reference
// to it.
class Tracker : public engine::Component {
 public:
  int hits = 0;
  void Hit() { ++hits; }
};

OSTREL_SCRIPT_CLASSES(binding_test) {
  using ostrel::lua::Class;
  Class<Animal>("ostrel", "Animal").Method("Speak", &Animal::Speak).Method("Describe", &Animal::Describe);
  // The casts are needed because &Dog::Feed alone names four functions. All four share one script
  // name, and the choice among them falls at the call, by the arguments. Speak and Describe are
  // not repeated here; a Dog gets them through its base.
  Class<Dog>("ostrel", "Dog")
      .Base<Animal>()
      .Constructor<>()
      .Constructor<std::string>()
      .Method("Feed", static_cast<std::string (Dog::*)(long long) const>(&Dog::Feed))
      .Method("Feed", static_cast<std::string (Dog::*)(double) const>(&Dog::Feed))
      .Method("Feed", static_cast<std::string (Dog::*)(const std::string&) const>(&Dog::Feed))
      .Method("Feed", static_cast<std::string (Dog::*)(const std::string&, int) const>(&Dog::Feed))
      .Property("age", &Dog::age, &Dog::set_age)
      .Method("Later", &Dog::Later)
      .Method("RunLater", &Dog::RunLater)
      .Method("Bytes", &Dog::Bytes)
      .Method("CountBytes", &Dog::CountBytes)
      .Method("Evens", &Dog::Evens)
      .Method("Sum", &Dog::Sum)
      .Method("Bark", &Dog::Bark)
      .Event("onBark", &Dog::onBark)
      .Static("Best", &Dog::Best)
      .StaticProperty("count", [] { return Dog::count; }, [](int v) { Dog::count = v; })
      .Enum<EnumShape>("Shape");
  // The same enum is also reachable as ostrel.Dog.Shape, and a value from either place can be
  // assigned to d.shape.
  ostrel::lua::Enum<EnumShape>("ostrel", "EnumShape");
  Class<Tracker>("engine", "Tracker").Method("Hit", &Tracker::Hit).Field("hits", &Tracker::hits);
}

// Each test gets a Lua environment of its own, so script globals last from one Run to the next
// within a test but not beyond it. The C++ statics of Dog are shared by all tests in the process.
class Binding : public ::testing::Test {
 protected:
  // Development mode: these tests look into the machine through debug.*.
  LuaEnv env{{.development = true}};
  // The chunk name shows up in error positions as [string "test"]:1, which several tests compare
  // literally.
  void Run(const std::string& code) { env.DoString(code, "test"); }
  template <class T>
  T Eval(const std::string& code) {
    return env.Eval<T>(code, "test");
  }
};

TEST_F(Binding, ConstructorsMethodsAndInheritance) {
  EXPECT_EQ(Eval<std::string>("local d = ostrel.Dog('fido') return d:Speak() .. ' ' .. d:Describe()"),
            "woof animal fido");
  EXPECT_EQ(Eval<std::string>("return ostrel.Dog().name"), "nobody");
  // A Dog goes where an Animal is expected; the base's own method runs on it.
  EXPECT_EQ(Eval<std::string>("return ostrel.Animal.Describe and 'no' or ostrel.Dog('a'):Describe()"), "animal a");
}

// The number's value counts as well as its Lua type: 5.0 has an exact integer value and takes the
// integer overload, while 2.5 falls to the double one.
TEST_F(Binding, OverloadsAreChosenByArgumentTypes) {
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"d:Feed(5)", "int 5"},         {"d:Feed(2.5)", "float"},        {"d:Feed('meat')", "text meat"},
      {"d:Feed('meat', 2)", "meat x2"}, {"d:Feed(5.0)", "int 5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval<std::string>(std::string("local d = ostrel.Dog() return ") + c.call), c.expected) << c.call;
  // FAIL is reached only if no error was thrown. The message must list the argument types, self
  // included.
  try {
    Run("ostrel.Dog():Feed(true)");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("no overload of 'Feed' takes (ostrel.Dog, boolean)"), std::string::npos) << e.what();
  }
}

TEST_F(Binding, PropertiesFieldsStaticsAndEnums) {
  // The age must come back as a Lua integer, not a float. The enum reads back as its plain number,
  // hence the comparison of SQUARE with 4.
  Run(R"(
    local d = ostrel.Dog()
    d.age = 7
    d.bones = d.bones + 1
    d.name = 'max'
    assert(d.age == 7 and math.type(d.age) == 'integer')
    assert(d.bones == 4 and d.name == 'max')
    assert(d.shape == ostrel.Dog.Shape.CIRCLE)
    d.shape = ostrel.EnumShape.SQUARE
    assert(d.shape == 4)
    ostrel.Dog.count = 12
    assert(ostrel.Dog.count == 12)
    assert(ostrel.Dog.Best() == ostrel.Dog.Best())
    assert(ostrel.Dog.Best().name == 'rex')
  )");
  // The script's write reached the C++ static itself. Nothing sets it back, so count stays 12 for
  // whatever runs afterwards.
  EXPECT_EQ(Dog::count, 12);
  // Setting an unknown field or a read-only one is an error, reading one is nil.
  for (const char* code : {"ostrel.Dog().nope = 1", "ostrel.Dog().Speak = 1"})
    EXPECT_THROW(Run(code), LuaError) << code;
  EXPECT_TRUE(Eval<bool>("return ostrel.Dog().nope == nil"));
}

TEST_F(Binding, ErrorsCrossBothWays) {
  // A C++ exception becomes a Lua error with its message, catchable by pcall.
  EXPECT_EQ(Eval<std::string>("local ok, e = pcall(function() ostrel.Dog().age = -1 end) return e"),
            "[string \"test\"]:1: age must not be negative");
  // A Lua error reaches the host with the message and the traceback.
  try {
    Run("local function inner() error('boom') end\ninner()");
    FAIL();
  } catch (const LuaError& e) {
    // The message is compared whole, so the traceback must be kept apart from it.
    EXPECT_EQ(e.message(), "[string \"test\"]:1: boom");
    EXPECT_NE(e.traceback().find("inner"), std::string::npos) << e.traceback();
  }
  // Bad arguments name the function and the position.
  try {
    // Two strings fit no overload, since the one that takes two arguments wants an integer second.
    Run("ostrel.Dog():Feed('x', 'y')");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("no overload"), std::string::npos);
  }
  try {
    // With a single signature the error can point at the argument. Counting starts after self, so
    // 'y' is #1.
    Run("ostrel.Dog():RunLater('y')");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("bad argument #1 to 'RunLater' (integer expected, got string)"), std::string::npos)
        << e.message();
  }
  try {
    // The dot instead of the colon puts 5 in the place of self.
    Run("local d = ostrel.Dog() d.RunLater(5)");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("calling 'RunLater' on bad self"), std::string::npos) << e.message();
  }
  // Integers stay integers; a float with a fraction is no integer.
  EXPECT_THROW(Run("ostrel.Dog():RunLater(1.5)"), LuaError);
  // An object of an unrelated class (here an event handle) is refused, never cast.
  try {
    Run("local d = ostrel.Dog() d.Speak(d.onBark)");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("calling 'Speak' on bad self"), std::string::npos) << e.message();
  }
}

// Calls with plain arguments find their message handler below the function
// by a relative index. At the top level and inside a host function called
// from Lua, every ending leaves the stack as it was and keeps the traceback.
TEST_F(Binding, HostCallsLeaveTheStackAsTheyFoundIt) {
  Run(R"(
    Main = {n = 0}
    function Main:Add(a, b) self.n = self.n + a + b return self.n end
    function Main:Fail(a) error('failed ' .. a) end
    function twice(v) return v * 2 end
    function fail(v) error('no ' .. v) end
  )");
  lua_State* L = env.state();
  auto main = env.GetGlobalTable("Main");
  auto twice = env.GetGlobal<ostrel::lua::LuaFunction>("twice");
  auto fail = env.GetGlobal<ostrel::lua::LuaFunction>("fail");
  static const ostrel::lua::MethodName kAdd("Add"), kFail("Fail"), kNone("None");
  // Checks both message and traceback. ADD_FAILURE only records the failure, so the remaining
  // calls still run when an expected error does not come.
  const auto expectError = [](auto&& call, const std::string& text, const std::string& inTraceback) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const LuaError& e) {
      EXPECT_NE(e.message().find(text), std::string::npos) << e.message();
      EXPECT_NE(e.traceback().find(inTraceback), std::string::npos) << e.traceback();
    }
  };
  lua_pushinteger(L, 7);  // a value of the host's own stays where it is
  const int top = lua_gettop(L);
  int n = 0;
  // The first call of a name takes the protected path and remembers the
  // name; the later ones take the short path.
  for (int round = 0; round < 3; ++round) {
    // n mirrors Main.n on the host side. Each round adds 1 + 2, and the other calls to Add pass
    // zeros, which gives 9 after three rounds.
    n += 3;
    EXPECT_EQ(main.CallMethod<int>(kAdd, 1, 2), n);
    main.CallMethod<void>("Add", 0, 0);
    EXPECT_EQ(twice.Call<int>(21), 42);
    EXPECT_EQ(twice.Call<double>(1.5), 3.0);
    expectError([&] { main.CallMethod<void>(kFail, 5); }, "failed 5", "\"test\"]:4:");
    expectError([&] { fail.Call<int>(3); }, "no 3", "\"test\"]:6:");
    try {
      main.CallMethod<void>(kNone);
      ADD_FAILURE();
    } catch (const LuaError& e) {
      EXPECT_EQ(e.message(), "no such function None");
    }
    // Add runs before its result can be refused as a string. The zeros keep n in step with Main.n.
    EXPECT_THROW(main.CallMethod<std::string>(kAdd, 0, 0), LuaError);  // a result of the wrong type
    // Checked in every round, so that the first call of a name and the later ones are both held to
    // it.
    ASSERT_EQ(lua_gettop(L), top) << "round " << round;
  }
  EXPECT_EQ(lua_tointeger(L, top), 7);
  lua_settop(L, top - 1);
  // Host code that empties the stack takes the handler kept at its bottom
  // away: calls push their own from then on.
  lua_settop(L, 0);
  EXPECT_EQ(main.CallMethod<int>(kAdd, 0, 0), n);
  EXPECT_EQ(twice.Call<int>(2), 4);
  expectError([&] { main.CallMethod<void>(kFail, 6); }, "failed 6", "\"test\"]:4:");
  EXPECT_THROW(main.CallMethod<void>(kNone), LuaError);
  EXPECT_EQ(lua_gettop(L), 0);
  // Two values this time, to give the calls from scripts a new depth to preserve.
  lua_pushinteger(L, 7);
  lua_pushinteger(L, 8);
  const int top2 = lua_gettop(L);
  // The same calls made by a host function that a script called.
  env.SetGlobal("viaHost", std::function<int(int)>([&](int v) {
    // Adds v to Main.n and returns the new sum plus twice v. A negative v fails only after the sum
    // has changed, so n no longer matches once viaHost(-1) has run.
    const int result = main.CallMethod<int>(kAdd, v, 0) + twice.Call<int>(v);
    if (v < 0) main.CallMethod<void>(kFail, v);
    return result;
  }));
  n += 10;
  // viaHost(10) raises the sum from 9 to 19 and adds 20, and the script's own local adds 1: 40 in
  // all. The local also shows that the caller's frame is intact.
  EXPECT_EQ(Eval<int>("local a = 1 return viaHost(10) + a"), n + 20 + 1);
  // The minus sign is escaped because it is a special character in Lua patterns.
  EXPECT_TRUE(Eval<bool>("local ok, e = pcall(viaHost, -1) return not ok and e:find('failed %-1') ~= nil"));
  EXPECT_EQ(Eval<int>("local t = {} for i = 1, 100 do t[i] = viaHost(0) end return #t"), 100);
  EXPECT_EQ(lua_gettop(L), top2);
}

TEST_F(Binding, ValuesCrossAsLuaValues) {
  // Byte vectors cross as strings in both directions, zero bytes included, so four of them count
  // as 4. Other vectors become tables counted from 1: Evens(3) is 0, 2, 4 and e[3] is 4.
  Run(R"(
    local d = ostrel.Dog()
    local b = d:Bytes()
    assert(type(b) == 'string' and #b == 3 and b:byte(3) == 255)
    assert(d:CountBytes('\0\0\0\0') == 4)
    local e = d:Evens(3)
    assert(#e == 3 and e[3] == 4 and math.type(e[3]) == 'integer')
    local s = d:Sum({a = 1, b = 2})
    assert(s.total == 3 and s.a == 1)
  )");
}

TEST_F(Binding, CallbacksAreKeptAndCalledLater) {
  Run("dog = ostrel.Dog() dog:Later(function(v) return v * 10 end)");
  // The object is owned by Lua. The pointer holds good here because the global dog keeps it alive.
  Dog* dog = env.GetGlobal<Dog*>("dog");
  ASSERT_NE(dog, nullptr);
  env.Tick();  // the callback survives the housekeeping
  // The function has no other holder in the script, so a full collection would take it if the
  // stored callback did not keep it referenced.
  lua_gc(env.state(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(dog->RunLater(4), 40);
  // Replaces the first callback. Its error has to reach the C++ caller as an exception.
  Run("dog:Later(function(v) error('inside') end)");
  EXPECT_THROW(dog->RunLater(1), LuaError);
}

TEST_F(Binding, EventsTakeAddAndRemove) {
  // The local h gives Add and Remove the same function value; a second function with the same body
  // would be a different one. Only the first bark is heard.
  Run(R"(
    dog = ostrel.Dog()
    heard = {}
    local function h(what, n) heard[#heard + 1] = what .. n end
    dog.onBark:Add(h)
    dog:Bark(1)
    dog.onBark:Remove(h)
    dog:Bark(2)
  )");
  EXPECT_EQ(Eval<std::string>("return table.concat(heard, ',')"), "bark1");
}

TEST_F(Binding, IdentityIsStableAndDestroyedObjectsAreNamed) {
  engine::Application app;
  engine::GameObject* go = engine::GameObject::Create("Player");
  Tracker* t = go->AddComponent<Tracker>();
  // The same pointer is handed over twice and must yield one userdata. rawequal skips any __eq, so
  // equality by comparison would not be enough.
  env.SetGlobal("tracker", t);
  env.SetGlobal("again", t);
  EXPECT_TRUE(Eval<bool>("return rawequal(tracker, again)"));
  Run("tracker:Hit() tracker.hits = tracker.hits + 10");
  EXPECT_EQ(t->hits, 11);
  // Takes the component with it, so t dangles from here on and only the script side may be used.
  engine::Object::DestroyImmediate(go);
  try {
    Run("tracker:Hit()");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("destroyed engine.Tracker \"Player\""), std::string::npos) << e.message();
  }
  EXPECT_THROW(Run("local x = tracker.hits"), LuaError);
  // Printing a destroyed object still works, unlike calling its methods or reading its fields.
  EXPECT_EQ(Eval<bool>("return tostring(tracker):find('destroyed') ~= nil"), true);
}

TEST_F(Binding, DroppedReferencesAreReleasedByTheHousekeepingTick) {
  Run("dog = ostrel.Dog()");
  // Counts the functions held in the registry under integer keys, which is where stored callbacks
  // show up.
  const char* countRefs =
      "local n = 0 for k, v in pairs(debug.getregistry()) do if math.type(k) == 'integer' and type(v) == 'function' "
      "then n = n + 1 end end return n";
  // Other functions may be there already, so the checks below are relative to this count.
  const int before = Eval<int>(countRefs);
  {
    Dog* dog = env.GetGlobal<Dog*>("dog");
    // Each call drops the callback before it, which makes four, and the null after the loop drops
    // the fifth.
    for (int i = 0; i < 5; ++i) Run("dog:Later(function() return 1 end)");
    dog->Later(nullptr);
  }
  // Dropped on the host side, released only at the tick.
  EXPECT_EQ(env.pendingReleases(), 5u);
  env.Tick();
  EXPECT_EQ(env.pendingReleases(), 0u);
  // Only the callback still held stays referenced.
  for (int i = 0; i < 5; ++i) Run("dog:Later(function() return 1 end)");
  // Four of the five new callbacks are already replaced but remain in the registry until the tick.
  // After it just the current one is left, hence before + 1.
  EXPECT_EQ(Eval<int>(countRefs), before + 5);
  env.Tick();
  EXPECT_EQ(Eval<int>(countRefs), before + 1);
}

TEST_F(Binding, RequireServesOnlyBuiltinsAndLoaders) {
  // A loader declines with nullopt. It may also rewrite the path it is given, and the new one
  // becomes the chunk's source name, as the "where" check shows.
  env.AddLoader([](std::string& path) -> std::optional<std::string> {
    if (path != "ui.Window") return std::nullopt;
    path = "scripts/ui/Window.lua";
    return std::string("return { title = 'win', where = debug.getinfo(1, 'S').source }");
  });
  EXPECT_EQ(Eval<std::string>("return require('ui.Window').title"), "win");
  EXPECT_EQ(Eval<std::string>("return require('ui.Window').where"), "@scripts/ui/Window.lua");
  try {
    // The missing ".so" in the message shows that the usual search for native libraries takes no
    // part.
    Run("require 'string_missing'");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("no host file for 'string_missing'"), std::string::npos);
    EXPECT_EQ(e.message().find(".so"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(Eval<bool>("return dofile == nil and loadfile == nil and package.loadlib == nil"));
}

}  // namespace
