#pragma once
// What the host calls on script tables. Each call runs the table's function
// of the same name in method form (the table itself first); a missing
// function raises LuaError("no such function " + name), a script error
// LuaError with its traceback.
#include <memory>
#include <string>

#include "lua/lua.h"

namespace ostrel {

class ILuaMain {
 public:
  virtual ~ILuaMain() = default;
  virtual void Start() = 0;
  virtual void Update() = 0;
  virtual void Release() = 0;
  virtual void OnEvent(const std::string& ev) = 0;
  virtual void OnApplicationPause(bool hasPaused) = 0;
  virtual void OnApplicationFocus(bool hasFocus) = 0;
  virtual void OnApplicationQuit() = 0;
};

class ILuaTask {
 public:
  virtual ~ILuaTask() = default;
  virtual void OnAwake() = 0;
  virtual void OnStart() = 0;
  virtual void OnReset() = 0;
  // The task status: 0 inactive, 1 failure, 2 success, 3 running.
  virtual int OnUpdate() = 0;
  virtual void OnBehaviorComplete() = 0;
  virtual void OnEnd() = 0;
};

class ILuaTaskCreator {
 public:
  virtual ~ILuaTaskCreator() = default;
  // `task` is the behaviour-tree task the script task serves, as scripts see it.
  virtual std::shared_ptr<ILuaTask> NewTask(const std::string& name, const std::string& paramMap,
                                            const lua::AnyValue& task) = 0;
};

// The views of script tables as those interfaces; null for an empty table.
std::shared_ptr<ILuaMain> LuaMainOf(lua::LuaTable table);
std::shared_ptr<ILuaTask> LuaTaskOf(lua::LuaTable table);
std::shared_ptr<ILuaTaskCreator> LuaTaskCreatorOf(lua::LuaTable table);

}  // namespace ostrel
