// The engine classes scripts use: objects, game objects, components,
// transforms, vectors, time and the log.
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/component_registry.h"
#include "engine/base/date_time.h"
#include "engine/base/format.h"
#include "engine/base/layers.h"
#include "engine/base/log.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "lua/lua.h"

namespace ostrel::lua::detail {

namespace {
// The log as scripts see it.
struct Debug {};
// engine.Color(r, g, b[, a]) makes a Vector4.
struct ColorFactory {};

// Gives the text of any Lua value as tostring would, including a __tostring metamethod, and leaves
// the stack at the height it had. Write depends on that balance while it walks its arguments.
std::string Text(lua_State* L, int idx) {
  size_t n = 0;
  // luaL_tolstring pushes the converted string and returns a pointer into it. The length comes
  // back in n, so text with zero bytes inside is kept whole.
  const char* s = luaL_tolstring(L, idx, &n);
  // The copy must be made before the pop: once the string is off the stack, Lua may collect it and
  // s would point at freed memory.
  std::string out(s, n);
  lua_pop(L, 1);
  return out;
}

// Debug.Log(a, b, ...) writes its arguments as print would, tab-separated.
template <engine::LogType Type>
int Write(lua_State* L) {
  // With no arguments the loop does not run, and an empty line is logged.
  std::string line;
  // Arguments sit at stack positions 1 to the top. The top is read again on each turn, so a value
  // left behind by Text would be taken for another argument and the loop would not end.
  for (int i = 1; i <= lua_gettop(L); ++i) {
    // The tab goes before each argument but the first, so none trails: Log("hp", 10) gives hp, a
    // tab, then 10.
    if (i > 1) line += '\t';
    line += Text(L, i);
  }
  // The level is a template parameter, which leaves each instance with the plain signature Lua
  // needs for a C function.
  engine::Log::Write(Type, line);
  // Tells Lua that the call returns no values.
  return 0;
}
}  // namespace

// Registers the core classes with the typed Class builder. A base stands above the classes that
// name it: Object before GameObject and Component, Component before Transform. Two functions under
// one name are overloads with different arguments. Debug gets only its class here;
// AddDebugFunctions fills it, so that has to run once this registration is in the Lua state.
void BindEngineClasses() {
  using engine::Component;
  using engine::GameObject;
  using engine::Object;
  using engine::Transform;

  // Destroy is wrapped twice because a script may call it with or without a delay, and a single
  // function pointer has one fixed argument list. The object is an argument, not the receiver, as
  // these are static functions.
  Class<Object>("engine", "Object")
      .Property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
      .Method("GetInstanceID", &Object::GetInstanceID)
      .Static("Destroy", [](Object* o) { Object::Destroy(o); })
      .Static("Destroy", [](Object* o, float delay) { Object::Destroy(o, delay); })
      .Static("DestroyImmediate", &Object::DestroyImmediate)
      .Static("DontDestroyOnLoad", &Object::DontDestroyOnLoad);

  // All three constructors go through GameObject::Create instead of allocating the object here,
  // unlike the vector types below. activeSelf has no setter, so a script changes it through
  // SetActive, while layer and tag can be assigned directly.
  Class<GameObject>("engine", "GameObject")
      .Base<Object>()
      .Constructor([] { return GameObject::Create(); })
      .Constructor([](std::string name) { return GameObject::Create(std::move(name)); })
      .Constructor([](std::string name, Transform* parent) { return GameObject::Create(std::move(name), parent); })
      .Static("Find", &GameObject::Find)
      .Property("transform", &GameObject::transform)
      .Property("activeSelf", &GameObject::activeSelf)
      .Property("activeInHierarchy", &GameObject::activeInHierarchy)
      .Property("layer", &GameObject::layer, &GameObject::SetLayer)
      .Property("tag", [](const GameObject& g) { return g.tag(); }, [](GameObject& g, std::string t) { g.SetTag(t); })
      .Method("CompareTag", [](const GameObject& g, std::string_view t) { return g.CompareTag(t); })
      .Static("FindWithTag", &GameObject::FindWithTag)
      .Method("SetActive", &GameObject::SetActive)
      .Method("AddComponent", [](GameObject& go, std::string_view type) {
        // Scripts name a component type by string, and the registry turns that name into the type
        // to add. GetComponent and GetComponents below use names in the same way.
        return engine::ComponentRegistry::Add(go, type);
      })
      .Method("GetComponent", [](const GameObject& go, std::string_view type) {
        return engine::ComponentRegistry::GetComponent(go, type);
      })
      .Method("GetComponents", [](const GameObject& go, std::string_view type) {
        return engine::ComponentRegistry::GetComponents(go, type);
      });

  // enabled is the component's own switch and can be written. isActiveAndEnabled has a getter
  // only, so scripts can read it but not assign it.
  Class<Component>("engine", "Component")
      .Base<Object>()
      .Property("gameObject", &Component::gameObject)
      .Property("transform", &Component::transform)
      .Property("enabled", &Component::enabled, &Component::SetEnabled)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent", [](const Component& c, std::string_view type) -> Component* {
        // The lookup runs on the owning game object, so a script can reach a sibling component
        // from any component it holds. Without an owner the result is null, and the check keeps
        // the null pointer from being dereferenced.
        return c.gameObject() ? engine::ComponentRegistry::GetComponent(*c.gameObject(), type) : nullptr;
      });

  // SetParent has a short form with the parent alone, which leaves the rest to the C++ default,
  // and a full form bound straight to the method. Assigning to parent makes the same call as the
  // short form, so t.parent = p and t:SetParent(p) do the same thing. lossyScale and the three
  // direction vectors can only be read.
  Class<Transform>("engine", "Transform")
      .Base<Component>()
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
      .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
      .Property("lossyScale", &Transform::lossyScale)
      .Property("forward", &Transform::forward)
      .Property("right", &Transform::right)
      .Property("up", &Transform::up)
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p); })
      .Property("root", &Transform::root)
      .Property("childCount", &Transform::childCount)
      .Method("GetChild", &Transform::GetChild)
      .Method("Find", &Transform::Find)
      .Method("SetParent", [](Transform& t, Transform* p) { t.SetParent(p); })
      .Method("SetParent", &Transform::SetParent)
      .Method("IsChildOf", &Transform::IsChildOf)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
      .Method("TransformDirection", &Transform::TransformDirection)
      .Method("InverseTransformDirection", &Transform::InverseTransformDirection);

  // A value: scripts get copies, so `t.position = v` is how a position changes.
  Class<glm::vec3>("engine", "Vector3")
      .Constructor([] { return std::make_shared<glm::vec3>(0.0f); })
      .Constructor([](float x, float y, float z) { return std::make_shared<glm::vec3>(x, y, z); })
      .Property("x", [](const glm::vec3& v) { return v.x; }, [](glm::vec3& v, float f) { v.x = f; })
      .Property("y", [](const glm::vec3& v) { return v.y; }, [](glm::vec3& v, float f) { v.y = f; })
      .Property("z", [](const glm::vec3& v) { return v.z; }, [](glm::vec3& v, float f) { v.z = f; })
      .Property("magnitude", [](const glm::vec3& v) { return glm::length(v); })
      .Method("Add", [](const glm::vec3& a, const glm::vec3& b) { return a + b; })
      .Method("Scale", [](const glm::vec3& a, float k) { return a * k; })
      .Method("ToString",
              [](const glm::vec3& v) { return engine::Format("({0:0.00}, {1:0.00}, {2:0.00})", v.x, v.y, v.z); })
      .Static("Distance", [](const glm::vec3& a, const glm::vec3& b) { return glm::distance(a, b); });

  // Without arguments both components are zero. The setters write into the vector the script
  // holds, and magnitude is computed on each read: (3, 4) gives 5.
  Class<glm::vec2>("engine", "Vector2")
      .Constructor([] { return std::make_shared<glm::vec2>(0.0f); })
      .Constructor([](float x, float y) { return std::make_shared<glm::vec2>(x, y); })
      .Property("x", [](const glm::vec2& v) { return v.x; }, [](glm::vec2& v, float f) { v.x = f; })
      .Property("y", [](const glm::vec2& v) { return v.y; }, [](glm::vec2& v, float f) { v.y = f; })
      .Property("magnitude", [](const glm::vec2& v) { return glm::length(v); });

  // Colours are four-component vectors; r, g, b and a name x, y, z and w.
  Class<glm::vec4>("engine", "Vector4")
      .Constructor([] { return std::make_shared<glm::vec4>(0.0f); })
      .Constructor([](float x, float y, float z, float w) { return std::make_shared<glm::vec4>(x, y, z, w); })
      .Property("x", [](const glm::vec4& v) { return v.x; }, [](glm::vec4& v, float f) { v.x = f; })
      .Property("y", [](const glm::vec4& v) { return v.y; }, [](glm::vec4& v, float f) { v.y = f; })
      .Property("z", [](const glm::vec4& v) { return v.z; }, [](glm::vec4& v, float f) { v.z = f; })
      .Property("w", [](const glm::vec4& v) { return v.w; }, [](glm::vec4& v, float f) { v.w = f; })
      .Property("r", [](const glm::vec4& v) { return v.x; }, [](glm::vec4& v, float f) { v.x = f; })
      .Property("g", [](const glm::vec4& v) { return v.y; }, [](glm::vec4& v, float f) { v.y = f; })
      .Property("b", [](const glm::vec4& v) { return v.z; }, [](glm::vec4& v, float f) { v.z = f; })
      .Property("a", [](const glm::vec4& v) { return v.w; }, [](glm::vec4& v, float f) { v.w = f; });
  // ColorFactory only gives the constructors a class to hang on. They return a glm::vec4, so the
  // result has Vector4's members, and both r and x read its first component. The short form sets
  // alpha to 1: Color(1, 0, 0) is (1, 0, 0, 1). Nothing is clamped here, so components may lie
  // outside 0 to 1.
  Class<ColorFactory>("engine", "Color")
      .Constructor([](float r, float g, float b) { return std::make_shared<glm::vec4>(r, g, b, 1.0f); })
      .Constructor([](float r, float g, float b, float a) { return std::make_shared<glm::vec4>(r, g, b, a); });

  // Static properties are read on the class itself, as in engine.Time.deltaTime, with no instance.
  // Only timeScale, fixedDeltaTime and targetFrameRate have setters; the clocks and the frame
  // count are for reading.
  Class<engine::Time>("engine", "Time")
      .StaticProperty("time", &engine::Time::time)
      .StaticProperty("deltaTime", &engine::Time::deltaTime)
      .StaticProperty("unscaledTime", &engine::Time::unscaledTime)
      .StaticProperty("unscaledDeltaTime", &engine::Time::unscaledDeltaTime)
      .StaticProperty("timeScale", &engine::Time::timeScale, &engine::Time::SetTimeScale)
      .StaticProperty("frameCount", &engine::Time::frameCount)
      .StaticProperty("fixedDeltaTime", &engine::Time::fixedDeltaTime, &engine::Time::SetFixedDeltaTime)
      .StaticProperty("fixedTime", &engine::Time::fixedTime)
      .StaticProperty("realtimeSinceStartup", &engine::Time::realtimeSinceStartup)
      .StaticProperty("targetFrameRate", &engine::Time::targetFrameRate, &engine::Time::SetTargetFrameRate);

  // Masks cross as integers; bit 31 makes them negative in Lua (-1 is every layer).
  Class<engine::LayerMask>("engine", "LayerMask")
      .Static("NameToLayer", [](std::string_view n) { return engine::LayerMask::NameToLayer(n); })
      .Static("LayerToName", &engine::LayerMask::LayerToName)
      .Static("GetMask", [](std::vector<std::string> names) {
        // The cast fixes the sign scripts see: a mask with only bit 31 set arrives as -2147483648,
        // while bits 0 and 3 together are simply 9. Each overload has to cast alike, or the same
        // layers could compare as unequal numbers in Lua.
        return static_cast<std::int32_t>(engine::LayerMask::GetMask(names));
      })
      .Static("GetMask", [](std::string a) { return static_cast<std::int32_t>(engine::LayerMask::GetMask({a})); })
      .Static("GetMask", [](std::string a, std::string b) {
        return static_cast<std::int32_t>(engine::LayerMask::GetMask({a, b}));
      })
      .Static("GetMask", [](std::string a, std::string b, std::string c) {
        // Three is the largest number of names taken as separate arguments; for more, a script
        // passes a list to the first form.
        return static_cast<std::int32_t>(engine::LayerMask::GetMask({a, b, c}));
      });

  // Registered without members so that a class table exists for AddDebugFunctions to add to.
  Class<Debug>("engine", "Debug");

  // Dates: values the script owns, read-only fields.
  using engine::DateTime;
  // There is no constructor: scripts get dates from FromUnixMs and FromFields, or from calls that
  // return one. The overloads stand for optional arguments, as a lambda's argument list is fixed.
  // FromFields takes three values (the date), six (with the time) or eight.
  Class<DateTime>("engine", "DateTime")
      .Property("year", [](const DateTime& d) { return d.year; })
      .Property("month", [](const DateTime& d) { return d.month; })
      .Property("day", [](const DateTime& d) { return d.day; })
      .Property("hour", [](const DateTime& d) { return d.hour; })
      .Property("minute", [](const DateTime& d) { return d.minute; })
      .Property("second", [](const DateTime& d) { return d.second; })
      .Property("millisecond", [](const DateTime& d) { return d.millisecond; })
      .Property("dayOfWeek", [](const DateTime& d) { return d.dayOfWeek; })
      .Property("dayOfYear", [](const DateTime& d) { return d.dayOfYear; })
      .Property("unixMs", [](const DateTime& d) { return d.unixMs; })
      .Property("utcOffsetMinutes", [](const DateTime& d) { return d.utcOffsetMinutes; })
      .Method("LocalMs", &DateTime::LocalMs)
      .Method("ToUtc", &DateTime::ToUtc)
      .Method("ToString", [](const DateTime& d) { return engine::FormatDateTime(d, ""); })
      .Method("ToString", [](const DateTime& d, std::string pattern) { return engine::FormatDateTime(d, pattern); })
      .Method("Equals", [](const DateTime& a, const DateTime& b) { return a == b; })
      .Static("FromUnixMs", [](std::int64_t ms) { return DateTime::FromUnixMs(ms); })
      .Static("FromUnixMs", [](std::int64_t ms, int offset) { return DateTime::FromUnixMs(ms, offset); })
      .Static("FromFields", [](int y, int mo, int d) { return DateTime::FromFields(y, mo, d); })
      .Static("FromFields", [](int y, int mo, int d, int h, int mi, int s) { return DateTime::FromFields(y, mo, d, h, mi, s); })
      .Static("FromFields", [](int y, int mo, int d, int h, int mi, int s, int ms, int offset) {
        // Milliseconds and offset come as a pair; there is no form with seven arguments, so a
        // script that needs one must give both.
        return DateTime::FromFields(y, mo, d, h, mi, s, ms, offset);
      });
  // Durations, whole seconds.
  using Span = std::chrono::seconds;
  // Days, Hours, Minutes and Seconds are the parts of one duration, while the Total properties
  // give all of it in one unit. 93784 seconds split into 1 day, 2 hours (26 % 24), 3 minutes (1563
  // % 60) and 4 seconds, and TotalHours is about 26.05. The totals turn to double before dividing
  // to keep the fraction. Integer division cuts toward zero, so a negative span has negative
  // parts: -90 gives Minutes -1 and Seconds -30.
  Class<Span>("engine", "TimeSpan")
      .Constructor([](std::int64_t seconds) { return std::make_shared<Span>(seconds); })
      .Property("Days", [](const Span& t) { return static_cast<std::int64_t>(t.count() / 86400); })
      .Property("Hours", [](const Span& t) { return static_cast<std::int64_t>(t.count() / 3600 % 24); })
      .Property("Minutes", [](const Span& t) { return static_cast<std::int64_t>(t.count() / 60 % 60); })
      .Property("Seconds", [](const Span& t) { return static_cast<std::int64_t>(t.count() % 60); })
      .Property("TotalSeconds", [](const Span& t) { return static_cast<double>(t.count()); })
      .Property("TotalMinutes", [](const Span& t) { return static_cast<double>(t.count()) / 60; })
      .Property("TotalHours", [](const Span& t) { return static_cast<double>(t.count()) / 3600; })
      .Property("TotalDays", [](const Span& t) { return static_cast<double>(t.count()) / 86400; })
      .Static("FromSeconds", [](std::int64_t seconds) { return Span(seconds); });
}

// Debug's functions take any number of values, which the typed registration
// does not; they are plain C functions on the class table.
void AddDebugFunctions(lua_State* L) {
  // Both lookups need the engine table with its Debug class to be there already; indexing a
  // missing engine would raise a Lua error.
  lua_getglobal(L, "engine");
  lua_getfield(L, -1, "Debug");
  // Pushing the function moves the Debug table to -2, which is the index lua_setfield uses. That
  // call pops the function, so Debug is on top again and the same pair of steps works for the next
  // name.
  lua_pushcfunction(L, &Write<engine::LogType::Log>);
  lua_setfield(L, -2, "Log");
  // Another instance of the same template: the argument handling is shared, and only the log level
  // differs.
  lua_pushcfunction(L, &Write<engine::LogType::Warning>);
  lua_setfield(L, -2, "LogWarning");
  lua_pushcfunction(L, &Write<engine::LogType::Error>);
  lua_setfield(L, -2, "LogError");
  // Removes Debug and engine, leaving the stack as the caller had it.
  lua_pop(L, 2);
}

}  // namespace ostrel::lua::detail
