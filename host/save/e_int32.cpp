#include "host/save/e_int32.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace ostrel {

int EInt32::NewMask() {
  // One generator per thread, seeded from the platform's entropy source, so
  // worker threads converting table cells never share state. A mask hides a
  // value from memory scans, it guards no secret: a small fast generator
  // (splitmix64) is enough, and every record with such a field draws one.
  // Zero-initialised, so reaching it costs no per-use initialisation check;
  // seeded on first use (a seed of 0 is simply drawn again).
  thread_local std::uint64_t state = 0;
  while (state == 0) {
    static std::mutex m;
    std::lock_guard lock(m);
    static std::random_device device;
    state = (std::uint64_t(device()) << 32) ^ device();
  }
  while (true) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    auto mask = std::uint32_t(z >> 33);  // 31 bits
    if (mask != 0x7FFFFFFFu) return int(mask);
  }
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
