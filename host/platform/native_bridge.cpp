/*
 * Models calls into native classes with a registry of definitions made of typed fields, methods
 * and constructors. NativeRegistryBridge records a call, finds the member by name under its mutex,
 * compares the types exactly and then runs the registered function outside the lock. Failures
 * surface as NativeCallError with the signatures spelled out. CurrentNativeBridge selects between
 * an installed bridge and that of the simulated platform. The recorded calls can be read back as
 * objects or as text.
 */
#include "host/platform/native_bridge.h"

#include "engine/base/process_reset.h"
#include "host/platform/simulated_platform.h"

namespace ostrel {

namespace {

// Null means that no bridge was installed; the process reset returns to that state.
std::shared_ptr<INativeBridge>& InstalledBridge() {
  static std::shared_ptr<INativeBridge> bridge;
  static const bool hooked = [] {
    engine::ProcessReset::AddHook(&bridge, [] { bridge.reset(); });
    return true;
  }();
  (void)hooked;
  return bridge;
}

// Gives texts such as "SDKHelper.callLogin(Object, String) -> void", used in the error messages.
std::string Signature(const std::string& what, const std::vector<NativeType>& params, NativeType result) {
  std::string s = what + "(";
  for (std::size_t i = 0; i < params.size(); ++i) s += (i ? ", " : "") + std::string(NativeTypeName(params[i]));
  return s + ") -> " + NativeTypeName(result);
}

std::vector<NativeType> TypesOf(const NativeArgs& args) {
  std::vector<NativeType> t;
  t.reserve(args.size());
  for (const auto& a : args) t.push_back(TypeOf(a));
  return t;
}

}  // namespace

// The case numbers are the positions of the types in NativeValue, so reordering that variant means
// changing this function and NativeValueText too. An empty value counts as Void.
NativeType TypeOf(const NativeValue& v) {
  switch (v.index()) {
    case 1: return NativeType::Bool;
    case 2: return NativeType::Int;
    case 3: return NativeType::Long;
    case 4: return NativeType::String;
    case 5: return NativeType::Object;
    default: return NativeType::Void;
  }
}

const char* NativeTypeName(NativeType t) {
  switch (t) {
    case NativeType::Void: return "void";
    case NativeType::Bool: return "boolean";
    case NativeType::Int: return "int";
    case NativeType::Long: return "long";
    case NativeType::String: return "String";
    case NativeType::Object: return "Object";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::string NativeValueText(const NativeValue& v) {
  switch (v.index()) {
    case 1: return std::get<bool>(v) ? "true" : "false";
    case 2: return std::to_string(std::get<std::int32_t>(v));
    // The suffix tells a long from an int in recorded texts: 5L against 5.
    case 3: return std::to_string(std::get<std::int64_t>(v)) + "L";
    case 4: return "\"" + std::get<std::string>(v) + "\"";
    case 5: {
      const auto& o = std::get<NativeObject>(v);
      // An Object value may hold a null reference, which is still of type Object, not Void.
      return o ? o.className + "@" + std::to_string(o.id) : "null";
    }
    default: return "void";
  }
}

// Returns shared ownership, so a caller's bridge stays alive even if another is installed during
// its work.
std::shared_ptr<INativeBridge> CurrentNativeBridge() {
  if (auto& b = InstalledBridge()) return b;
  return SimulatedPlatform::instance().bridge();
}

// Installing null brings back the simulated platform's bridge.
void SetNativeBridge(std::shared_ptr<INativeBridge> bridge) { InstalledBridge() = std::move(bridge); }

// Field accesses return early because they have no argument list; a write shows its value after
// "=". The other kinds share the bracketed list below, and only New drops the member name.
std::string NativeCall::ToString() const {
  std::string s = className;
  switch (kind) {
    case Kind::New: s = "new " + className; break;
    case Kind::GetField: return className + "." + member;
    case Kind::SetField: return className + "." + member + " = " + (args.empty() ? "void" : NativeValueText(args[0]));
    default: s += "." + member; break;
  }
  s += "(";
  for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + NativeValueText(args[i]);
  return s + ")";
}

NativeClassDef& NativeClassDef::StaticField(std::string name, NativeType type, NativeValue initial) {
  fields_[std::move(name)] = Field{type, std::move(initial)};
  return *this;
}

NativeClassDef& NativeClassDef::StaticMethod(std::string name, std::vector<NativeType> params, NativeType result,
                                             StaticFn fn) {
  // Wraps the function so that static and instance methods share one Member form; the target
  // object is ignored. Members are keyed by name alone, so a second definition with other
  // parameters replaces the first rather than overloading it.
  statics_[std::move(name)] =
      Member{std::move(params), result, [fn = std::move(fn)](const NativeObject&, const NativeArgs& a) { return fn(a); }};
  return *this;
}

NativeClassDef& NativeClassDef::Constructor(std::vector<NativeType> params, MethodFn fn) {
  // The result type is fixed to Object, which is what NewObject asks Check for.
  constructor_ = Member{std::move(params), NativeType::Object, std::move(fn)};
  return *this;
}

NativeClassDef& NativeClassDef::Method(std::string name, std::vector<NativeType> params, NativeType result,
                                       MethodFn fn) {
  methods_[std::move(name)] = Member{std::move(params), result, std::move(fn)};
  return *this;
}

void NativeRegistryBridge::Register(NativeClassDef def) {
  std::lock_guard lock(mutex_);
  // Copied out first, because the definition that holds the name is moved away in the next
  // statement. An existing class of that name is replaced whole, its current field values
  // included.
  std::string name = def.name();
  classes_.insert_or_assign(std::move(name), std::move(def));
}

// The caller must hold the mutex, both for the lookup and for as long as it uses the returned
// reference.
const NativeClassDef& NativeRegistryBridge::ClassOf(const std::string& cls) const {
  auto it = classes_.find(cls);
  if (it == classes_.end()) throw NativeCallError("native class not found: " + cls);
  return it->second;
}

// Takes the mutex itself, so it must be called before the caller locks; std::mutex cannot be
// locked twice by one thread.
void NativeRegistryBridge::Record(NativeCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// Number, order and types must match exactly, with no widening: an Int argument does not fit a
// Long parameter. The error names both the requested and the registered signature.
void NativeRegistryBridge::Check(const std::string& what, const NativeClassDef::Member& m, NativeType result,
                                 const NativeArgs& args) {
  if (m.result != result || m.params != TypesOf(args))
    throw NativeCallError("no native method " + Signature(what, TypesOf(args), result) + "; there is " +
                          Signature(what, m.params, m.result));
}

void NativeRegistryBridge::FindClass(const std::string& cls) {
  std::lock_guard lock(mutex_);
  // Called only for its exception when the class is unknown.
  ClassOf(cls);
}

NativeValue NativeRegistryBridge::CallStatic(const std::string& cls, const std::string& method, NativeType result,
                                             const NativeArgs& args) {
  // Recorded before any lookup, so calls that fail show up in the list too.
  Record({NativeCall::Kind::Static, cls, method, args});
  NativeClassDef::Member m;
  {
    std::lock_guard lock(mutex_);
    const auto& c = ClassOf(cls);
    auto it = c.statics_.find(method);
    if (it == c.statics_.end())
      throw NativeCallError("no native method " + Signature(cls + "." + method, TypesOf(args), result));
    // Copied so that the function can run after the lock is released. It may then use this bridge
    // itself without a deadlock, and a class registered anew in the meantime does not affect it.
    m = it->second;
  }
  Check(cls + "." + method, m, result, args);
  return m.fn(NativeObject{}, args);
}

NativeValue NativeRegistryBridge::GetStaticField(const std::string& cls, const std::string& field, NativeType type) {
  Record({NativeCall::Kind::GetField, cls, field, {}});
  std::lock_guard lock(mutex_);
  const auto& c = ClassOf(cls);
  auto it = c.fields_.find(field);
  // A field of the right name but another type is reported just like a missing one.
  if (it == c.fields_.end() || it->second.type != type)
    throw NativeCallError("no native field " + cls + "." + field + " of type " + NativeTypeName(type));
  return it->second.value;
}

void NativeRegistryBridge::SetStaticField(const std::string& cls, const std::string& field, const NativeValue& value) {
  Record({NativeCall::Kind::SetField, cls, field, {value}});
  std::lock_guard lock(mutex_);
  // Gives the usual error for an unknown class; at() below then supplies the writable reference
  // that ClassOf does not.
  ClassOf(cls);
  auto& c = classes_.at(cls);
  auto it = c.fields_.find(field);
  const NativeType t = TypeOf(value);
  // Void stands for a null reference here and is accepted only by a field of type Object; for a
  // String or Int field it is a type error.
  const bool nullObject = t == NativeType::Void && it != c.fields_.end() && it->second.type == NativeType::Object;
  if (it == c.fields_.end() || (it->second.type != t && !nullObject))
    throw NativeCallError("no native field " + cls + "." + field + " of type " + NativeTypeName(t));
  it->second.value = value;
}

NativeObject NativeRegistryBridge::NewObject(const std::string& cls, const NativeArgs& args) {
  Record({NativeCall::Kind::New, cls, {}, args});
  NativeClassDef::Member m;
  NativeObject self;
  {
    std::lock_guard lock(mutex_);
    const auto& c = ClassOf(cls);
    if (!c.constructor_) throw NativeCallError("no native constructor " + Signature("new " + cls, TypesOf(args), NativeType::Object));
    m = *c.constructor_;
    // The number is taken before the arguments are checked, so a refused construction leaves a gap
    // in the ids.
    self = NativeObject{next_object_++, cls};
  }
  Check("new " + cls, m, NativeType::Object, args);
  // The constructor works on self; its return value is dropped and self is returned.
  m.fn(self, args);
  return self;
}

NativeValue NativeRegistryBridge::Call(const NativeObject& target, const std::string& method, NativeType result,
                                       const NativeArgs& args) {
  Record({NativeCall::Kind::Method, target.className, method, args});
  // A null target is refused before the class lookup, after the attempt has been recorded.
  if (!target) throw NativeCallError("native call " + method + " on a null object");
  NativeClassDef::Member m;
  {
    std::lock_guard lock(mutex_);
    const auto& c = ClassOf(target.className);
    auto it = c.methods_.find(method);
    if (it == c.methods_.end())
      throw NativeCallError("no native method " + Signature(target.className + "." + method, TypesOf(args), result));
    m = it->second;
  }
  Check(target.className + "." + method, m, result, args);
  return m.fn(target, args);
}

// For inspection: leaves no record, and answers an unknown class or field with an empty value
// instead of an exception.
NativeValue NativeRegistryBridge::PeekStaticField(const std::string& cls, const std::string& field) const {
  std::lock_guard lock(mutex_);
  auto c = classes_.find(cls);
  if (c == classes_.end()) return {};
  auto f = c->second.fields_.find(field);
  return f == c->second.fields_.end() ? NativeValue{} : f->second.value;
}

// Makes a bare reference without looking up the class, running a constructor or recording
// anything. It shares the counter with NewObject, so ids do not repeat within a bridge.
NativeObject NativeRegistryBridge::MakeObject(const std::string& cls) {
  std::lock_guard lock(mutex_);
  return NativeObject{next_object_++, cls};
}

std::vector<NativeCall> NativeRegistryBridge::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> NativeRegistryBridge::callTexts() const {
  std::vector<std::string> out;
  // Works on the copy from calls(), so no lock is held while the texts are built. Field reads are
  // left out, field writes are kept.
  for (const auto& c : calls())
    if (c.kind != NativeCall::Kind::GetField) out.push_back(c.ToString());
  return out;
}

// Clears the record only; classes, field values and the id counter stay as they are.
void NativeRegistryBridge::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace ostrel
