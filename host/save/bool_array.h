#pragma once
// A growable sequence of bits. Bit 0 is the first (leftmost, most
// significant) bit everywhere: in the storage words (bit i lives in word i/32
// at ONE >> i%32), in bytes and in text. Bits beyond the length are always
// zero in storage, so a lengthened array shows false there and comparisons,
// hashes and copies see only the bits in use. Bulk operations work a word at
// a time. Index errors raise std::out_of_range naming the argument.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ostrel {

class BoolArray {
 public:
  static constexpr std::uint32_t ONE = 0x80000000u;

  BoolArray() = default;
  BoolArray(const BoolArray& other);
  BoolArray& operator=(const BoolArray& other);
  BoolArray(BoolArray&&) noexcept = default;
  BoolArray& operator=(BoolArray&&) noexcept = default;
  // capacity bits, all defaultValue.
  BoolArray(int capacity, bool defaultValue);
  // One bit per boolean.
  explicit BoolArray(const std::vector<bool>& bits);
  // The 32 bits of value, most significant first.
  explicit BoolArray(int value);
  // One bit per bool; eight per byte; 16, 32 or 64 per integer (its
  // big-endian bytes), most significant first.
  template <class T>
    requires std::is_integral_v<T>
  explicit BoolArray(std::span<const T> values);
  template <class T>
    requires std::is_integral_v<T>
  explicit BoolArray(const std::vector<T>& values) : BoolArray(std::span<const T>(values)) {}

  bool operator[](int index) const { return Get(index); }
  bool Get(int index) const;
  BoolArray& Set(int index, bool v);
  BoolArray& SetAll(bool v);
  int Count() const { return _length; }
  // Growing extends with false bits; shrinking only lowers the length, never below 0.
  void SetCount(int count);
  void Extend(int numBits);
  static int RequiredSize(int bitCapacity) { return static_cast<int>((static_cast<std::int64_t>(bitCapacity) + 31) / 32); }
  bool IsSynchronized() const { return false; }
  // A lock for callers that share the array; created on first request.
  std::mutex& SyncRoot();
  BoolArray Clone() const { return *this; }
  BoolArray Dup() const { return *this; }
  std::vector<bool> ToArray() const;
  // The first RequiredSize(Count()) storage words (bits beyond Count() zero),
  // or every bit, into `array` from `index`.
  void CopyTo(std::span<std::uint32_t> array, int index) const;
  void CopyTo(std::span<bool> array, int index) const;

  class const_iterator {
   public:
    using value_type = bool;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const BoolArray* a, int i) : a_(a), i_(i) {}
    bool operator*() const { return a_->Get(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto t = *this;
      ++i_;
      return t;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const BoolArray* a_ = nullptr;
    int i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, _length}; }

  std::string ToString() const { return ToBinaryString('1', '0'); }
  std::string ToBinaryString(char setChar, char unsetChar) const;
  // Lowercase hex digits, four bits each (a last group of fewer is padded
  // with zero bits); bitSep128 after every 128th bit, else bitSep8 after every 8th.
  std::string ToHexString(std::string_view bitSep8 = {}, std::string_view bitSep128 = {}) const;
  // Four bits per hex digit; any other character raises engine::FormatError.
  static BoolArray FromHexString(std::string_view hex);

  BoolArray& Append(const BoolArray& other);
  BoolArray& Append(const std::vector<bool>& bits);
  static BoolArray Concatenate(std::span<const BoolArray> arrays);
  // At most numBits bits from startBit on (-1: to the end).
  BoolArray GetBits(int startBit, int numBits = -1) const;
  BoolArray& Repeat(int numReps);
  BoolArray& Reverse();
  // Copies numBits (-1: all) bits of setBits from srcStartBit to destStartBit,
  // extending this array when allowExtend, else writing what fits. A null
  // source raises engine::ArgumentError naming "setBits".
  BoolArray& SetBits(const BoolArray* setBits, int destStartBit, int srcStartBit = 0, int numBits = -1,
                     bool allowExtend = false);
  std::vector<BoolArray> SplitEvery(int numBits) const;
  // numBits (-1: to the end) bits from startBit, eight a byte, most
  // significant first, the last byte padded with zero bits.
  std::vector<std::uint8_t> ToBytes(int startBit = 0, int numBits = -1) const;

  // Bit start + i combined with bit i of other, stopping at this array's end.
  BoolArray& Xor(const BoolArray& other, int start = 0);
  BoolArray& And(const BoolArray& other, int start = 0);
  BoolArray& Or(const BoolArray& other, int start = 0);
  // Flips len bits (-1: to the end) from start, stopping at the end.
  BoolArray& Not(int start = 0, int len = -1);

  friend BoolArray operator+(const BoolArray& a, const BoolArray& b);
  friend BoolArray operator|(const BoolArray& a, const BoolArray& b);
  friend BoolArray operator&(const BoolArray& a, const BoolArray& b);
  friend BoolArray operator^(const BoolArray& a, const BoolArray& b);
  friend BoolArray operator~(const BoolArray& a);
  // A copy with n false bits appended.
  friend BoolArray operator<<(const BoolArray& a, int n);
  // A copy without its last n bits.
  friend BoolArray operator>>(const BoolArray& a, int n);
  friend bool operator==(const BoolArray& a, const BoolArray& b);
  bool Equals(const BoolArray& other) const { return *this == other; }
  std::size_t GetHashCode() const;

  // The storage words (at least RequiredSize(Count())).
  const std::vector<std::uint32_t>& words() const { return bits; }

 private:
  enum class Op { Assign, Xor, And, Or };
  // 32 bits from pos on, most significant first; zero past the storage.
  std::uint32_t WordAt(std::int64_t pos) const;
  // Combines the top `count` bits of value into the bits from pos on.
  void Apply(std::int64_t pos, std::uint32_t value, int count, Op op);
  // Combines `count` bits of src from srcPos into this array from destPos.
  void Combine(const BoolArray& src, std::int64_t srcPos, std::int64_t destPos, std::int64_t count, Op op);
  BoolArray& Combine(const BoolArray& other, int start, Op op);
  void ClearTail();
  void AppendBits(std::uint64_t value, int count);
  void Reserve(std::int64_t totalBits);
  void SetLength(std::int64_t length);

  std::vector<std::uint32_t> bits;
  int _length = 0;
  std::unique_ptr<std::mutex> _syncRoot;
};

template <class T>
  requires std::is_integral_v<T>
BoolArray::BoolArray(std::span<const T> values) {
  constexpr int width = std::is_same_v<T, bool> ? 1 : static_cast<int>(sizeof(T) * 8);
  Reserve(static_cast<std::int64_t>(values.size()) * width);
  for (const T v : values) {
    if constexpr (std::is_same_v<T, bool>)
      AppendBits(v ? 1u : 0u, 1);
    else
      AppendBits(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v)), width);
  }
}

}  // namespace ostrel

template <>
struct std::hash<ostrel::BoolArray> {
  std::size_t operator()(const ostrel::BoolArray& a) const noexcept { return a.GetHashCode(); }
};
