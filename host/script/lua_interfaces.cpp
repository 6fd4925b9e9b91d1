/*
 * Adapts script tables to the host's C++ interfaces: a view owns one table and turns a virtual
 * call into a call of the table's function of the same name. The three factory functions at the
 * end are the way in; they answer null for an empty table, so a view made by them has a table to
 * call. NewTask passes the table it gets back from the script through the same factory, which
 * makes it a task the host can drive.
 */
#include "host/script/lua_interfaces.h"

#include <utility>

namespace ostrel {

namespace {

class LuaMainView : public ILuaMain {
 public:
  explicit LuaMainView(lua::LuaTable t) : t_(std::move(t)) {}
  void Start() override { t_.CallMethod("Start"); }
  void Update() override {
    // Built at the first call and then shared by every view of this class, so it must not hold
    // anything that belongs to one table.
    static const lua::MethodName kUpdate("Update");  // every frame: found by index
    t_.CallMethod(kUpdate);
  }
  void Release() override { t_.CallMethod("Release"); }
  void OnEvent(const std::string& ev) override { t_.CallMethod("OnEvent", ev); }
  void OnApplicationPause(bool hasPaused) override { t_.CallMethod("OnApplicationPause", hasPaused); }
  void OnApplicationFocus(bool hasFocus) override { t_.CallMethod("OnApplicationFocus", hasFocus); }
  void OnApplicationQuit() override { t_.CallMethod("OnApplicationQuit"); }

 private:
  lua::LuaTable t_;
};

class LuaTaskView : public ILuaTask {
 public:
  explicit LuaTaskView(lua::LuaTable t) : t_(std::move(t)) {}
  void OnAwake() override { t_.CallMethod("OnAwake"); }
  void OnStart() override { t_.CallMethod("OnStart"); }
  void OnReset() override { t_.CallMethod("OnReset"); }
  // The script's answer is passed on as the status without a range check.
  int OnUpdate() override { return t_.CallMethod<int>("OnUpdate"); }
  void OnBehaviorComplete() override { t_.CallMethod("OnBehaviorComplete"); }
  void OnEnd() override { t_.CallMethod("OnEnd"); }

 private:
  lua::LuaTable t_;
};

class LuaTaskCreatorView : public ILuaTaskCreator {
 public:
  explicit LuaTaskCreatorView(lua::LuaTable t) : t_(std::move(t)) {}
  std::shared_ptr<ILuaTask> NewTask(const std::string& name, const std::string& paramMap,
                                    const lua::AnyValue& task) override {
    auto made = t_.CallMethod<std::optional<lua::LuaTable>>("NewTask", name, paramMap, task);
    // Both a missing result and an empty table are refused here. LuaTaskOf would turn an empty
    // table into a null task, and the caller would lose the name of the script task that failed.
    if (!made || !*made) throw lua::LuaError("LuaTaskCreator:NewTask('" + name + "') returned no table");
    return LuaTaskOf(std::move(*made));
  }

 private:
  lua::LuaTable t_;
};

}  // namespace

std::shared_ptr<ILuaMain> LuaMainOf(lua::LuaTable table) {
  return table ? std::make_shared<LuaMainView>(std::move(table)) : nullptr;
}
std::shared_ptr<ILuaTask> LuaTaskOf(lua::LuaTable table) {
  return table ? std::make_shared<LuaTaskView>(std::move(table)) : nullptr;
}
std::shared_ptr<ILuaTaskCreator> LuaTaskCreatorOf(lua::LuaTable table) {
  return table ? std::make_shared<LuaTaskCreatorView>(std::move(table)) : nullptr;
}

}  // namespace ostrel
