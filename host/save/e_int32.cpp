#include "host/save/e_int32.h"

#include <mutex>
#include <random>

namespace ostrel {

int EInt32::NewMask() {
  // One generator per thread, each seeded from the platform's entropy source,
  // so worker threads converting table cells never share state.
  thread_local std::mt19937 gen = [] {
    static std::mutex m;
    std::lock_guard lock(m);
    static std::random_device device;
    return std::mt19937(device());
  }();
  std::uniform_int_distribution<int> dist(0, 2147483646);
  return dist(gen);
}

EInt32::EInt32(int value) : encrypt_value_(0), key_(NewMask()) { encrypt_value_ = value ^ key_; }

void EInt32::OnDeserialized() {
  int plain = value();
  key_ = NewMask();
  encrypt_value_ = plain ^ key_;
}

}  // namespace ostrel

void engine::JsonTraits<ostrel::EInt32>::Read(const boost::json::value& v, ostrel::EInt32& out,
                                              const engine::JsonPath& at) {
  if (!v.is_object()) json_detail::Expected(at, "object", v);
  const auto& o = v.get_object();
  engine::ForEachFieldDescriptor<ostrel::EInt32>([&](auto d) {
    if (const auto* field = o.if_contains(d.name)) json_detail::Read(*field, out.*d.pointer, at.Field(d.name));
  });
  out.OnDeserialized();
}

boost::json::value engine::JsonTraits<ostrel::EInt32>::Write(const ostrel::EInt32& value) {
  boost::json::object o;
  engine::ForEachFieldDescriptor<ostrel::EInt32>([&](auto d) { o[d.name] = json_detail::Write(value.*d.pointer); });
  return o;
}
