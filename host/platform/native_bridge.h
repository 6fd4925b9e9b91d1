#pragma once
// The native-call bridge: named static calls, constructors and instance
// calls on the device's registered classes, and their static fields, with
// typed arguments and results. A call names the result type it expects, as
// a device bridge does; a missing class, or a member of another signature,
// raises NativeCallError, the error the device's bridge raises.
//
// On this build the classes are simulations (the device and the publisher
// SDK) registered in a NativeRegistryBridge, which records every call.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/base/errors.h"

namespace ostrel {

struct NativeObject {
  std::uint64_t id = 0;  // 0: null
  std::string className;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(const NativeObject& a, const NativeObject& b) { return a.id == b.id; }
};

using NativeValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::string, NativeObject>;
using NativeArgs = std::vector<NativeValue>;

enum class NativeType { Void, Bool, Int, Long, String, Object };

NativeType TypeOf(const NativeValue& v);
const char* NativeTypeName(NativeType t);
// "True", 5, "text", an object as ClassName@id; for call records and logs.
std::string NativeValueText(const NativeValue& v);

class NativeCallError : public engine::Error {
 public:
  using Error::Error;
};

class INativeBridge {
 public:
  virtual ~INativeBridge() = default;
  // Throws when the class does not exist.
  virtual void FindClass(const std::string& cls) = 0;
  virtual NativeValue CallStatic(const std::string& cls, const std::string& method, NativeType result,
                                 const NativeArgs& args) = 0;
  virtual NativeValue GetStaticField(const std::string& cls, const std::string& field, NativeType type) = 0;
  virtual void SetStaticField(const std::string& cls, const std::string& field, const NativeValue& value) = 0;
  virtual NativeObject NewObject(const std::string& cls, const NativeArgs& args) = 0;
  virtual NativeValue Call(const NativeObject& target, const std::string& method, NativeType result,
                           const NativeArgs& args) = 0;
};

// The bridge in use; the simulated device and SDK until a device bridge is set.
std::shared_ptr<INativeBridge> CurrentNativeBridge();
void SetNativeBridge(std::shared_ptr<INativeBridge> bridge);

// One call as the bridge saw it.
struct NativeCall {
  enum class Kind { Static, New, Method, GetField, SetField };
  Kind kind;
  std::string className;
  std::string member;  // method or field; empty for New
  NativeArgs args;     // SetField: the value
  // "SDKHelper.callLogin(Activity@1, \"\")"
  std::string ToString() const;
};

// A class as the registry knows it.
class NativeClassDef {
 public:
  using StaticFn = std::function<NativeValue(const NativeArgs&)>;
  using MethodFn = std::function<NativeValue(const NativeObject& self, const NativeArgs&)>;

  explicit NativeClassDef(std::string name) : name_(std::move(name)) {}
  NativeClassDef& StaticField(std::string name, NativeType type, NativeValue initial = {});
  NativeClassDef& StaticMethod(std::string name, std::vector<NativeType> params, NativeType result, StaticFn fn);
  NativeClassDef& Constructor(std::vector<NativeType> params, MethodFn fn);
  NativeClassDef& Method(std::string name, std::vector<NativeType> params, NativeType result, MethodFn fn);
  const std::string& name() const { return name_; }

 private:
  friend class NativeRegistryBridge;
  struct Member {
    std::vector<NativeType> params;
    NativeType result = NativeType::Void;
    MethodFn fn;
  };
  struct Field {
    NativeType type;
    NativeValue value;
  };
  std::string name_;
  std::unordered_map<std::string, Field> fields_;
  std::unordered_map<std::string, Member> statics_;
  std::unordered_map<std::string, Member> methods_;
  std::optional<Member> constructor_;
};

// Registered classes behind the bridge interface; every call is recorded
// with its arguments, also calls that fail. Thread-safe; handlers run
// outside the lock, so they may call the bridge again.
class NativeRegistryBridge : public INativeBridge {
 public:
  void Register(NativeClassDef def);

  void FindClass(const std::string& cls) override;
  NativeValue CallStatic(const std::string& cls, const std::string& method, NativeType result,
                         const NativeArgs& args) override;
  NativeValue GetStaticField(const std::string& cls, const std::string& field, NativeType type) override;
  void SetStaticField(const std::string& cls, const std::string& field, const NativeValue& value) override;
  NativeObject NewObject(const std::string& cls, const NativeArgs& args) override;
  NativeValue Call(const NativeObject& target, const std::string& method, NativeType result,
                   const NativeArgs& args) override;

  // A field as the simulations read it, unrecorded.
  NativeValue PeekStaticField(const std::string& cls, const std::string& field) const;
  NativeObject MakeObject(const std::string& cls);

  std::vector<NativeCall> calls() const;
  // The records as text, one a call, without field reads.
  std::vector<std::string> callTexts() const;
  void ClearCalls();

 private:
  const NativeClassDef& ClassOf(const std::string& cls) const;  // lock held
  void Record(NativeCall call);
  static void Check(const std::string& what, const NativeClassDef::Member& m, NativeType result,
                    const NativeArgs& args);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, NativeClassDef> classes_;
  std::vector<NativeCall> calls_;
  std::uint64_t next_object_ = 1;
};

}  // namespace ostrel
