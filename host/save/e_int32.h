#pragma once
// An int kept in memory only masked: the value XOR a random per-value key, so
// the plain number never sits in memory between uses (a cheat tool scanning
// for "gold = 1200" finds nothing). Equality and hash use the plain value.
// In saved records it is the object {"encrypt_value_": .., "key_": ..}; read
// back, it is masked again under a new key.
#include <boost/json/value.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

#include "engine/reflect/json.h"
#include "engine/reflect/reflect.h"

namespace ostrel {

class EInt32 {
 public:
  EInt32() : EInt32(0) {}
  // Draws a new mask.
  EInt32(int value);  // NOLINT: converts from int like a number does

  // The plain value.
  int value() const { return encrypt_value_ ^ key_; }
  // Stores a new value under the current mask.
  void setValue(int v) { encrypt_value_ = v ^ key_; }
  operator int() const { return value(); }  // NOLINT

  int encryptValue() const { return encrypt_value_; }
  void setEncryptValue(int v) { encrypt_value_ = v; }
  int key() const { return key_; }
  void setKey(int k) { key_ = k; }

  std::string ToString() const { return std::to_string(value()); }
  int GetHashCode() const { return value(); }
  // Equal to another EInt32 with the same plain value (whatever the masks),
  // or to an int holding it; any other type is never equal.
  template <class T>
  bool Equals(const T& other) const {
    if constexpr (std::is_same_v<T, EInt32>) {
      return value() == other.value();
    } else if constexpr (std::is_same_v<T, int>) {
      return value() == other;
    } else {
      return false;
    }
  }
  friend bool operator==(const EInt32& a, const EInt32& b) { return a.value() == b.value(); }

  // Called once the raw fields were read back: same value, new mask.
  void OnDeserialized();

  // A mask in [0, 2147483646]. Safe from any thread: table cells are
  // converted on worker threads too.
  static int NewMask();

 private:
  int encrypt_value_ = 0;
  int key_ = 0;

  BOOST_DESCRIBE_CLASS(EInt32, (), (), (), (encrypt_value_, key_))
};

}  // namespace ostrel

template <>
struct std::hash<ostrel::EInt32> {
  std::size_t operator()(const ostrel::EInt32& v) const noexcept { return std::hash<int>()(v.GetHashCode()); }
};

// The JSON form is the described fields; reading re-masks afterwards.
template <>
struct engine::JsonTraits<ostrel::EInt32> {
  static void Read(const boost::json::value& v, ostrel::EInt32& out, const engine::JsonPath& at);
  static boost::json::value Write(const ostrel::EInt32& value);
};
