#include "lua/api_reference.h"

#include <algorithm>
#include <map>
#include <set>

#include "lua/bind.h"
#include "lua/lua_env.h"

namespace ostrel::lua {

namespace detail {
void BindEngineClasses();
}

namespace {

void Bind() {
  // A machine runs every registration (the engine's classes first).
  LuaEnv env;
}

std::string Type(Fn::TypeName t) {
  const std::string s = t ? t() : std::string();
  return s.empty() ? "unknown" : s;
}

std::string Params(const Fn& fn, bool luals) {
  std::string out;
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    if (i) out += ", ";
    out += "a" + std::to_string(i + 1) + (luals ? ": " : ": ") + Type(fn.params[i]);
  }
  return out;
}

// "" for no result.
std::string Result(const Fn& fn) { return fn.result ? Type(fn.result) : std::string(); }

std::vector<const ClassInfo*> Sorted() {
  std::vector<const ClassInfo*> out;
  for (const ClassInfo* c : AllClasses())
    if (!c->hidden) out.push_back(c);
  std::sort(out.begin(), out.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->fullName < b->fullName; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

template <class F>
void EachMember(const std::vector<ClassInfo::Member>& list, F&& f) {
  std::vector<const ClassInfo::Member*> sorted;
  for (const auto& m : list)
    if (!m.overloads.empty()) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const auto* m : sorted) f(*m);
}

bool HasSetter(const ClassInfo& c, const std::string& name, bool statics) {
  for (const auto& m : statics ? c.staticSetters : c.setters)
    if (m.name == name && !m.overloads.empty()) return true;
  return false;
}

bool IsEvent(const ClassInfo& c, const std::string& name) {
  for (const auto& e : c.events)
    if (e.name == name) return true;
  return false;
}

std::string EventArgs(const ClassInfo::EventDoc& e) {
  std::string out;
  for (std::size_t i = 0; i < e.args.size(); ++i) out += (i ? ", " : "") + Type(e.args[i]);
  return out;
}

std::string Markdown() {
  std::string out =
      "# Script API\n\n"
      "Everything scripts can reach, written by `ostrel api` from the registrations (do not edit: every "
      "build writes it again). Parameters are numbered "
      "`a1, a2, ...`; `T?` may be nil; `T[]` is a sequence. Editors: `ostrel api --format luals DIR` "
      "writes Lua Language Server annotations.\n";
  std::string ns = "\x01";
  for (const ClassInfo* c : Sorted()) {
    if (c->ns != ns) {
      ns = c->ns;
      out += "\n## " + (ns.empty() ? std::string("Globals") : "`" + ns + "`") + "\n";
    }
    out += "\n### " + c->fullName + (c->base ? " : " + c->base->fullName : std::string()) + "\n\n";
    for (const Fn& f : c->constructors) {
      const std::string r = Result(f);
      out += "- `" + c->fullName + "(" + Params(f, false) + ")`" + (r.empty() || r == c->fullName ? "" : " → " + r) +
             "\n";
    }
    EachMember(c->statics, [&](const ClassInfo::Member& m) {
      for (const Fn& f : m.overloads) {
        const std::string r = Result(f);
        out += "- `" + c->fullName + "." + m.name + "(" + Params(f, false) + ")" + (r.empty() ? "" : ": " + r) +
               "` (static)\n";
      }
    });
    EachMember(c->staticGetters, [&](const ClassInfo::Member& m) {
      out += "- `" + c->fullName + "." + m.name + ": " + Type(m.overloads.front().result) + "` (static, " +
             (HasSetter(*c, m.name, true) ? "read-write" : "read-only") + ")\n";
    });
    EachMember(c->getters, [&](const ClassInfo::Member& m) {
      if (IsEvent(*c, m.name)) return;
      out += "- `." + m.name + ": " + Type(m.overloads.front().result) + "` (" +
             (HasSetter(*c, m.name, false) ? "read-write" : "read-only") + ")\n";
    });
    std::vector<const ClassInfo::EventDoc*> events;
    for (const auto& e : c->events) events.push_back(&e);
    std::sort(events.begin(), events.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const auto* e : events) {
      const std::string args = EventArgs(*e);
      out += "- `." + e->name + "` (event; handlers take " + (args.empty() ? std::string("nothing") : "`" + args + "`") +
             ")\n";
    }
    EachMember(c->methods, [&](const ClassInfo::Member& m) {
      for (const Fn& f : m.overloads) {
        const std::string r = Result(f);
        out += "- `:" + m.name + "(" + Params(f, false) + ")" + (r.empty() ? "" : ": " + r) + "`\n";
      }
    });
    for (const auto& e : c->enums) {
      out += "- `" + c->fullName + "." + e.name + "` (enumeration):";
      for (const auto& k : e.members) out += " `" + k.name + " = " + std::to_string(k.value) + "`";
      out += "\n";
    }
  }
  auto enums = AllEnums();
  std::sort(enums.begin(), enums.end(), [](auto& a, auto& b) { return a.first + a.second->name < b.first + b.second->name; });
  if (!enums.empty()) out += "\n## Enumerations\n\n";
  for (const auto& [space, e] : enums) {
    out += "- `" + (space.empty() ? e->name : space + "." + e->name) + "`:";
    for (const auto& k : e->members) out += " `" + k.name + " = " + std::to_string(k.value) + "`";
    out += "\n";
  }
  return out;
}

std::string LuaLsType(const std::string& t) { return t == "unknown" ? "any" : t; }

std::string LuaLs() {
  std::string out = "---@meta\n-- Written by `ostrel api --format luals` from the host's registrations.\n\n";
  std::set<std::string> spaces;
  for (const ClassInfo* c : Sorted())
    if (!c->ns.empty()) spaces.insert(c->ns);
  for (const auto& [space, e] : AllEnums())
    if (!space.empty()) spaces.insert(space);
  for (const auto& s : spaces) out += s + " = {}\n";
  for (const ClassInfo* c : Sorted()) {
    out += "\n---@class " + c->fullName + (c->base ? " : " + c->base->fullName : std::string()) + "\n";
    EachMember(c->getters, [&](const ClassInfo::Member& m) {
      if (IsEvent(*c, m.name)) return;
      out += "---@field " + m.name + " " + LuaLsType(Type(m.overloads.front().result)) + "\n";
    });
    for (const auto& e : c->events) out += "---@field " + e.name + " ostrel.Event\n";
    EachMember(c->staticGetters, [&](const ClassInfo::Member& m) {
      out += "---@field " + m.name + " " + LuaLsType(Type(m.overloads.front().result)) + "\n";
    });
    for (const auto& e : c->enums) out += "---@field " + e.name + " table<string, integer>\n";
    for (const Fn& f : c->constructors) out += "---@overload fun(" + Params(f, true) + "): " + c->fullName + "\n";
    out += c->fullName + " = {}\n";
    auto function = [&](const std::string& name, const Fn& f, bool method) {
      for (std::size_t i = 0; i < f.params.size(); ++i)
        out += "---@param a" + std::to_string(i + 1) + " " + LuaLsType(Type(f.params[i])) + "\n";
      const std::string r = Result(f);
      if (!r.empty()) out += "---@return " + LuaLsType(r) + "\n";
      std::string names;
      for (std::size_t i = 0; i < f.params.size(); ++i) names += (i ? ", a" : "a") + std::to_string(i + 1);
      out += "function " + c->fullName + (method ? ":" : ".") + name + "(" + names + ") end\n";
    };
    EachMember(c->statics, [&](const ClassInfo::Member& m) {
      for (const Fn& f : m.overloads) function(m.name, f, false);
    });
    EachMember(c->methods, [&](const ClassInfo::Member& m) {
      for (const Fn& f : m.overloads) function(m.name, f, true);
    });
  }
  out += "\n---@class ostrel.Event\nlocal Event = {}\n---@param handler function\nfunction Event:Add(handler) end\n"
         "---@param handler function\n---@return boolean\nfunction Event:Remove(handler) end\n";
  return out;
}

}  // namespace

std::string ApiReference(ApiFormat format) {
  Bind();
  return format == ApiFormat::Markdown ? Markdown() : LuaLs();
}

std::vector<std::string> ApiProblems() {
  Bind();
  std::vector<std::string> out;
  auto check = [&](const ClassInfo& c, const std::string& member, const Fn& f) {
    if (!f.described) {
      out.push_back(c.fullName + "." + member + ": no types");
      return;
    }
    for (std::size_t i = 0; i < f.params.size(); ++i)
      if (Type(f.params[i]).find("unknown") != std::string::npos)
        out.push_back(c.fullName + "." + member + ": parameter " + std::to_string(i + 1) + " has a type scripts do not know");
    if (f.result && Type(f.result).find("unknown") != std::string::npos)
      out.push_back(c.fullName + "." + member + ": the result has a type scripts do not know");
  };
  for (const ClassInfo* c : Sorted()) {
    for (const auto& e : c->events)
      for (auto t : e.args)
        if (Type(t) == "unknown") out.push_back(c->fullName + "." + e.name + ": an event argument has a type scripts do not know");
    for (const Fn& f : c->constructors) check(*c, "(constructor)", f);
    for (const auto* list : {&c->methods, &c->statics, &c->getters, &c->setters, &c->staticGetters, &c->staticSetters})
      for (const auto& m : *list)
        for (const Fn& f : m.overloads) check(*c, m.name, f);
  }
  return out;
}

}  // namespace ostrel::lua
