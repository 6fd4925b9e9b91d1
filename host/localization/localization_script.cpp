// What scripts see of localization: the service, its languages, localized
// strings and the localized components.
#include "host/localization/local_components.h"
#include "host/localization/localization.h"
#include "lua/stack.h"

namespace ostrel::lua {

// A format argument: nil, boolean, integer, float or string.
template <>
struct Stack<LocalArg> {
  // An unset argument goes out as nil, and Get reads nil back as unset, so a round trip keeps it.
  static void Push(lua_State* L, const LocalArg& v) {
    std::visit(
        [L](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
          else Stack<X>::Push(L, x);
        },
        v);
  }
  // Goes by the Lua type and not by conversion, so the string "12" stays a string. A missing
  // argument counts as nil; tables, functions and other types throw.
  static LocalArg Get(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
      case LUA_TNIL:
      case LUA_TNONE: return std::monostate{};
      case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
      case LUA_TNUMBER:
        // The integer test comes first because lua_tonumber would turn an integer into a double: 3
        // arrives as std::int64_t and 3.0 as double, and large integers keep their exact digits.
        if (lua_isinteger(L, idx)) return static_cast<std::int64_t>(lua_tointeger(L, idx));
        return static_cast<double>(lua_tonumber(L, idx));
      case LUA_TSTRING: return Stack<std::string>::Get(L, idx);
      default: detail::ThrowArg(L, idx, "nil, boolean, number or string");
    }
  }
  // Accepts the same types as Get. The two lists have to change together, or a value could pass
  // here and then throw there.
  static bool Is(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    return t == LUA_TNIL || t == LUA_TNONE || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING;
  }
};

}  // namespace ostrel::lua

#include "engine/base/errors.h"
#include "host/resource/resource_manager.h"
#include "lua/lua.h"

#include <map>
#include <memory>

namespace {

// A script's language-change listener: told with the change code whenever
// the language changes. Kept until removed (by the same function).
class ScriptObserver : public ostrel::IObserver {
 public:
  explicit ScriptObserver(ostrel::lua::LuaFunction fn) : fn_(std::move(fn)) {}
  void Receive(ostrel::ISubject*, int code) override {
    // A listener whose function is not valid is passed over, but its entry stays until it is
    // removed.
    if (fn_.valid()) fn_.Call<void>(code);
  }

 private:
  ostrel::lua::LuaFunction fn_;
};

// Owns the observers, keyed by the Lua function's pointer so that the same function finds its
// entry again. Localization holds only bare pointers to them, so an observer has to leave its list
// before the entry here is erased.
std::map<const void*, std::unique_ptr<ScriptObserver>>& ScriptObservers() {
  static std::map<const void*, std::unique_ptr<ScriptObserver>> observers;
  return observers;
}

// The listed language as the shared handle scripts keep; null when not listed.
std::shared_ptr<ostrel::Language> SharedLanguage(const ostrel::Localization& l, const ostrel::Language* lan) {
  // Compares addresses, not IDs, so a language dropped by a reload is not found even if a new one
  // carries its ID. A null argument ends in null too, since AddLanguage lets no null into the
  // list.
  for (const auto& s : l.languages())
    if (s.get() == lan) return s;
  return nullptr;
}
}  // namespace

OSTREL_SCRIPT_CLASSES(localization_classes) {
  using namespace ostrel;
  using lua::Class;
  // The properties have getters only. Lookups and the saved choice go by the ID, so it must not
  // change while the language is listed.
  Class<Language>("ostrel", "Language")
      .Property("ID", [](Language& l) { return l.ID(); })
      .Property("Name", [](Language& l) { return l.config().Name; })
      .Property("Index", [](Language& l) { return l.config().Index; })
      .Method("GetText", [](Language& l, std::string key) { return l.GetText(key); })
      .Method("AddText", &Language::AddText);

  Class<Localization>("ostrel", "Localization")
      .StaticProperty("instance", [] { return &Localization::instance(); })
      // Languages reach scripts shared: reloading the set frees none under them.
      .Property("activeLanguage", [](Localization& l) { return SharedLanguage(l, l.activeLanguage()); },
                // A real change: the new language loads, the choice is saved, listeners hear it.
                [](Localization& l, Language* lan) {
                  // Nil has no ID to change to; ClearLanguages is the call that leaves no language
                  // active.
                  if (!lan) throw engine::ArgumentError("activeLanguage needs a language");
                  // Goes by ID, not by handle: a handle kept from before a reload selects the
                  // listed language with the same ID. If none has it, the miss is logged and
                  // nothing changes.
                  l.ChangeLanguage(lan->ID());
                })
      .Property("activeLanguageId", &Localization::activeLanguageId)
      .Property("isAutoSave", [](Localization& l) { return l.isAutoSave; },
                [](Localization& l, bool v) { l.isAutoSave = v; })
      .Property("languages",
                [](Localization& l) {
                  // The lambda returns by value, so the script gets a copy of the list: later
                  // loads do not alter it, and its shared handles keep those languages alive.
                  return l.languages();
                })
      .Property("saveKey", [](Localization& l) { return l.saveKey(); },
                [](Localization& l, std::string k) { l.set_saveKey(std::move(k)); })
      .Method("GetText", [](Localization& l, std::string key) { return l.GetText(key); })
      .Method("GetLanguage", [](Localization& l, std::string id) { return SharedLanguage(l, l.GetLanguage(id)); })
      .Method("ChangeLanguage", &Localization::ChangeLanguage)
      .Method("AutoDetectLanguage", &Localization::AutoDetectLanguage)
      .Method("GetLocalAssetPath", &Localization::GetLocalAssetPath)
      .Method("GetSprite", &Localization::GetSprite)
      .Method("GetFont", [](Localization& l) { return l.GetFont(); })
      .Method("GetFont", [](Localization& l, std::string key) { return l.GetFont(key); })
      .Method("ReloadLanguage", [](Localization& l, std::string ab, std::string file) {
        // A call from a script puts the bundle loader in place of the one in use, for tables as
        // well as fonts and sprites.
        l.ReloadLanguage(ab, file, std::make_shared<ResourceManagerLocalWrap>());
      })
      .Method("LoadLanguages", [](Localization& l, std::string ab, std::string file) {
        // Keeps the languages already listed and adds the new ones, where ReloadLanguage starts
        // from an empty set.
        l.LoadLanguages(ab, file, std::make_shared<ResourceManagerLocalWrap>());
      })
      .Method("ClearLanguages", &Localization::ClearLanguages)
      // A language of the script's own making, its texts added with AddText.
      .Method("AddLanguage",
              [](Localization& l, std::string id, std::string name) {
                LanguageConfig c;
                // Copied rather than moved, because the lookup at the end still needs id.
                c.Key = id;
                c.Name = std::move(name);
                // With a null loader Load reads no table, so texts the script added beforehand
                // survive activation. Unload still drops them, so they have to be added again
                // after a switch to another language.
                l.AddLanguage(std::make_unique<Language>(std::move(c), nullptr));
                // When the ID was already listed, the new language is refused and the script gets
                // the existing one, with its own name and texts.
                return SharedLanguage(l, l.GetLanguage(id));
              })
      .Method("GetABAsset", &Localization::GetABAsset)
      .Method("GetLocalAsset", [](Localization& l, std::string path, std::string res) {
        // The C++ GetLocalAsset template needs its type at compile time, so scripts use the
        // LoadAsset call without one, on the same language-suffixed path.
        return ResourceManager::instance().LoadAsset(l.GetLocalAssetPath(path), res);
      })
      // Language changes: fn(code) runs after each change, until removed.
      .Method("AddObserver",
              [](Localization& l, lua::LuaFunction fn) {
                auto& all = ScriptObservers();
                // Taken before fn is moved into the observer below.
                const void* key = fn.pointer();
                // Adding the same function again changes nothing, so it runs once per change and
                // one removal is enough.
                if (all.count(key)) return;
                auto ob = std::make_unique<ScriptObserver>(std::move(fn));
                l.AddObserver(ob.get());
                all.emplace(key, std::move(ob));
              })
      .Method("RemoveObserver", [](Localization& l, lua::LuaFunction fn) {
        auto& all = ScriptObservers();
        auto it = all.find(fn.pointer());
        // False tells the script that this function was not registered, which also covers a second
        // removal.
        if (it == all.end()) return false;
        l.RemoveObserver(it->second.get());
        all.erase(it);
        return true;
      });

  Class<LocalString>("ostrel", "LocalString")
      .Constructor([](std::string key) { return std::make_shared<LocalString>(std::move(key)); })
      .Constructor([](std::string key, std::vector<LocalArg> args) {
        return std::make_shared<LocalString>(std::move(key), std::move(args));
      })
      .Property("Key", &LocalString::Key, [](LocalString& s, std::string k) { s.SetKey(std::move(k)); })
      .Method("SetFormatParams", &LocalString::SetFormatParams)
      // The key's text in the active language, formatted with the arguments.
      .Static("Format", [](std::string key, std::vector<LocalArg> args) {
        // A temporary does the work, so a script can render a text once without keeping an object.
        // An empty key gives an empty string, whatever the arguments.
        return LocalString(std::move(key), std::move(args)).ToString();
      })
      .Method("ToString", &LocalString::ToString);

  // Scripts can set Key, while text is registered with a getter only.
  Class<LocalText>("ostrel", "LocalText")
      .Base<engine::Component>()
      .Property("Key", &LocalText::Key, &LocalText::SetKey)
      .Property("text", &LocalText::text)
      .Method("Format", &LocalText::Format)
      .Method("Refresh", &LocalText::Refresh);
  Class<LocalSprite>("ostrel", "LocalSprite")
      .Base<engine::Component>()
      .Property("Key", &LocalSprite::Key, &LocalSprite::SetKey)
      .Method("TrySetNativeSize", &LocalSprite::TrySetNativeSize);
  // As with the text above, activeChildName can be read but not set; Key is the property a script
  // writes.
  Class<LocalChild>("ostrel", "LocalChild")
      .Base<engine::Component>()
      .Property("Key", &LocalChild::Key, &LocalChild::SetKey)
      .Property("activeChildName", &LocalChild::activeChildName);
}
