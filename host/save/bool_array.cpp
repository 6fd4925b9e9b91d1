/*
 * Stores bits packed into 32-bit words, first bit in the top position, and builds the editing,
 * slicing and text operations on a few word-level helpers. SetLength sizes the storage and
 * ClearTail zeroes what lies past the length; WordAt reads 32 bits from any position and Apply
 * writes up to 32 there. Bulk operations settle the length and range first, then loop over WordAt
 * and Apply. Equality, hex output and growth rely on the zero tail, so code that writes whole
 * words must finish with ClearTail.
 */
#include "host/save/bool_array.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/base/errors.h"

namespace ostrel {

namespace {

[[noreturn]] void OutOfRange(const char* name) {
  throw std::out_of_range(std::string("Specified argument was out of the range of valid values. (Parameter '") + name +
                          "')");
}

// A mask of the top count bits: 3 gives 0xE0000000. The ends are handled apart because shifting a
// 32-bit value by 32 is undefined.
std::uint32_t TopMask(int count) { return count >= 32 ? ~0u : count <= 0 ? 0u : ~0u << (32 - count); }

// Takes 64 bits so that callers can add lengths without int overflow before the check.
int CheckedLength(std::int64_t n) {
  if (n < 0 || n > std::numeric_limits<int>::max()) OutOfRange("length");
  return static_cast<int>(n);
}

}  // namespace

// The lock is not copied: a copy creates its own on request, and an assigned array keeps the one
// it had.
BoolArray::BoolArray(const BoolArray& other) : bits(other.bits), _length(other._length) {}

BoolArray& BoolArray::operator=(const BoolArray& other) {
  if (this != &other) {
    bits = other.bits;
    _length = other._length;
  }
  return *this;
}

BoolArray::BoolArray(int capacity, bool defaultValue) {
  // Tested here so that the error names "capacity" and not "length".
  if (capacity < 0) OutOfRange("capacity");
  SetLength(capacity);
  SetAll(defaultValue);
}

BoolArray::BoolArray(const std::vector<bool>& values) {
  Reserve(static_cast<std::int64_t>(values.size()));
  for (bool v : values) AppendBits(v ? 1u : 0u, 1);
}

BoolArray::BoolArray(int value) { AppendBits(static_cast<std::uint32_t>(value), 32); }

// Rounds up to whole words, so 33 bits reserve two. Only capacity changes; the length stays.
void BoolArray::Reserve(std::int64_t totalBits) {
  bits.reserve(static_cast<std::size_t>((totalBits + 31) / 32));
}

// The range check and the resize come before _length changes, so a throw from either leaves the
// array as it was. Storage is not given back on shrinking; the dropped bits are zeroed so that a
// later growth over them shows false.
void BoolArray::SetLength(std::int64_t length) {
  const int n = CheckedLength(length);
  const auto need = static_cast<std::size_t>(RequiredSize(n));
  if (bits.size() < need) bits.resize(need, 0u);  // new words are zero: no stale bits
  const int old = _length;
  _length = n;
  if (n < old) ClearTail();
}

void BoolArray::ClearTail() {
  const auto used = static_cast<std::size_t>(RequiredSize(_length));
  std::fill(bits.begin() + static_cast<std::ptrdiff_t>(std::min(used, bits.size())), bits.end(), 0u);
  // For length 40 the second word keeps its top 8 bits. A multiple of 32 has no partial word, and
  // this test also keeps length 0 from indexing word -1.
  if (const int rest = _length % 32; rest != 0) bits[used - 1] &= TopMask(rest);
}

// Joins two neighbouring words: position 40 takes the low 24 bits of word 1, moved up, and the top
// 8 bits of word 2.
std::uint32_t BoolArray::WordAt(std::int64_t pos) const {
  const auto w = static_cast<std::size_t>(pos >> 5);
  const int off = static_cast<int>(pos & 31);
  const std::uint32_t hi = w < bits.size() ? bits[w] : 0u;
  // Without this return the shift below would be by 32, which is undefined.
  if (off == 0) return hi;
  const std::uint32_t lo = w + 1 < bits.size() ? bits[w + 1] : 0u;
  return (hi << off) | (lo >> (32 - off));
}

// The words touched must already exist and count must not exceed 32, so callers set the length
// first. At position 28 with count 8, the top 4 bits of value go to the end of one word and the
// next 4 to the start of the following one.
void BoolArray::Apply(std::int64_t pos, std::uint32_t value, int count, Op op) {
  const std::uint32_t mask = TopMask(count);
  // Xor and Or use the value without the mask, so stray low bits would spill into neighbouring
  // bits.
  value &= mask;
  const auto w = static_cast<std::size_t>(pos >> 5);
  const int off = static_cast<int>(pos & 31);
  auto put = [op](std::uint32_t& x, std::uint32_t v, std::uint32_t m) {
    switch (op) {
      case Op::Assign: x = (x & ~m) | v; break;
      case Op::Xor: x ^= v; break;
      case Op::Or: x |= v; break;
      // Ones outside the mask leave the neighbouring bits unchanged.
      case Op::And: x &= v | ~m; break;
    }
  };
  put(bits[w], value >> off, mask >> off);
  // The second word is touched only when the range crosses into it, since at the end of the
  // storage it may not exist.
  if (off != 0 && off + count > 32) put(bits[w + 1], value << (32 - off), mask << (32 - off));
}

// Works in steps of 32, so 70 bits go as 32, 32 and 6. It writes while it reads, so callers pass a
// copy when source and target are the same array.
void BoolArray::Combine(const BoolArray& src, std::int64_t srcPos, std::int64_t destPos, std::int64_t count, Op op) {
  for (std::int64_t i = 0; i < count; i += 32) {
    const int n = static_cast<int>(std::min<std::int64_t>(32, count - i));
    Apply(destPos + i, src.WordAt(srcPos + i), n, op);
  }
}

// Appends the low count bits of value, highest first. A count of 40 writes value >> 8 as a full
// word, then the last 8 bits.
void BoolArray::AppendBits(std::uint64_t value, int count) {
  std::int64_t pos = _length;
  SetLength(pos + count);
  while (count > 0) {
    const int n = std::min(count, 32);
    count -= n;
    // Moves the chunk to the top of the word, where Apply expects it: hex digit 10 with 4 bits
    // becomes 0xA0000000.
    const auto chunk = static_cast<std::uint32_t>(value >> count) << (32 - n);
    Apply(pos, chunk, n, Op::Assign);
    pos += n;
  }
}

bool BoolArray::Get(int index) const {
  if (index < 0 || index >= _length) OutOfRange("index");
  // Index 33 tests 0x40000000 in word 1.
  return (bits[static_cast<std::size_t>(index) >> 5] & (ONE >> (index & 31))) != 0;
}

BoolArray& BoolArray::Set(int index, bool v) {
  if (index < 0 || index >= _length) OutOfRange("index");
  auto& w = bits[static_cast<std::size_t>(index) >> 5];
  const std::uint32_t m = ONE >> (index & 31);
  w = v ? (w | m) : (w & ~m);
  return *this;
}

BoolArray& BoolArray::SetAll(bool v) {
  std::fill(bits.begin(), bits.end(), v ? ~0u : 0u);
  // The fill covers all storage, so ones past the length must be cleared again.
  ClearTail();
  return *this;
}

void BoolArray::SetCount(int count) {
  if (count < 0) count = 0;
  if (count > _length)
    Extend(count - _length);
  else
    SetLength(count);
}

void BoolArray::Extend(int numBits) {
  if (numBits < 0) OutOfRange("numBits");
  SetLength(static_cast<std::int64_t>(_length) + numBits);
}

// No method here takes this lock; callers do the locking. It lives on the heap because a mutex
// cannot move, while the array can.
std::mutex& BoolArray::SyncRoot() {
  if (!_syncRoot) _syncRoot = std::make_unique<std::mutex>();
  return *_syncRoot;
}

std::vector<bool> BoolArray::ToArray() const {
  std::vector<bool> out(static_cast<std::size_t>(_length));
  for (int i = 0; i < _length; ++i) out[static_cast<std::size_t>(i)] = Get(i);
  return out;
}

void BoolArray::CopyTo(std::span<std::uint32_t> array, int index) const {
  // A null span is refused even when there are no bits to copy.
  if (array.data() == nullptr) throw engine::ArgumentError("Value cannot be null. (Parameter 'array')");
  if (index < 0) OutOfRange("index");
  const auto n = static_cast<std::size_t>(RequiredSize(_length));
  if (static_cast<std::size_t>(index) + n > array.size()) OutOfRange("array");
  std::copy_n(bits.begin(), n, array.begin() + index);
}

void BoolArray::CopyTo(std::span<bool> array, int index) const {
  if (array.data() == nullptr) throw engine::ArgumentError("Value cannot be null. (Parameter 'array')");
  if (index < 0) OutOfRange("index");
  if (static_cast<std::size_t>(index) + static_cast<std::size_t>(_length) > array.size()) OutOfRange("array");
  for (int i = 0; i < _length; ++i) array[static_cast<std::size_t>(index + i)] = Get(i);
}

std::string BoolArray::ToBinaryString(char setChar, char unsetChar) const {
  std::string out(static_cast<std::size_t>(_length), unsetChar);
  for (int i = 0; i < _length; ++i)
    if (Get(i)) out[static_cast<std::size_t>(i)] = setChar;
  return out;
}

// Separators also follow the last digit when the length is a multiple of 8: 16 bits with a space
// give "ab cd ". A padded last group gets none.
std::string BoolArray::ToHexString(std::string_view bitSep8, std::string_view bitSep128) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<std::size_t>(_length / 4 + 1) + (_length / 8) * bitSep8.size());
  for (int i = 0; i < _length; i += 4) {
    // Bits past the length are zero, so a short last group comes out padded.
    const std::uint32_t nibble = (bits[static_cast<std::size_t>(i) >> 5] >> (28 - (i & 31))) & 0xFu;
    out += kDigits[nibble];
    const int done = i + 4;
    if (done > _length) break;
    if (done % 128 == 0)
      out.append(bitSep128);
    else if (done % 8 == 0)
      out.append(bitSep8);
  }
  return out;
}

// The result's length is a multiple of 4, so a 3-bit array written as hex comes back with 4 bits.
// Separators from ToHexString are rejected unless they are hex digits themselves.
BoolArray BoolArray::FromHexString(std::string_view hex) {
  BoolArray out;
  out.Reserve(static_cast<std::int64_t>(hex.size()) * 4);
  for (char c : hex) {
    unsigned v;
    if (c >= '0' && c <= '9')
      v = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = unsigned(c - 'A' + 10);
    else
      throw engine::FormatError(std::string("'") + c + "' is not a hexadecimal digit");
    out.AppendBits(v, 4);
  }
  return out;
}

BoolArray& BoolArray::Append(const BoolArray& other) {
  // Appending an array to itself needs a snapshot, because SetLength below would also change the
  // source length that is read afterwards.
  const BoolArray copy = &other == this ? other : BoolArray();
  const BoolArray& src = &other == this ? copy : other;
  const std::int64_t pos = _length;
  SetLength(pos + src._length);
  Combine(src, 0, pos, src._length, Op::Assign);
  return *this;
}

BoolArray& BoolArray::Append(const std::vector<bool>& values) { return Append(BoolArray(values)); }

BoolArray BoolArray::Concatenate(std::span<const BoolArray> arrays) {
  BoolArray out;
  std::int64_t total = 0;
  for (const auto& a : arrays) total += a._length;
  out.Reserve(total);
  for (const auto& a : arrays) out.Append(a);
  return out;
}

// A start equal to the length is allowed and gives an empty array. With 100 bits, asking for 20
// from bit 90 gives 10.
BoolArray BoolArray::GetBits(int startBit, int numBits) const {
  if (startBit < 0 || startBit > _length) OutOfRange("startBit");
  if (numBits < -1) OutOfRange("numBits");
  const int avail = _length - startBit;
  const int n = numBits == -1 ? avail : std::min(numBits, avail);
  BoolArray out;
  out.SetLength(n);
  for (int i = 0; i < n; i += 32) out.bits[static_cast<std::size_t>(i) >> 5] = WordAt(startBit + i);
  // The last WordAt may bring in source bits beyond n.
  out.ClearTail();
  return out;
}

BoolArray& BoolArray::Repeat(int numReps) {
  if (numReps < 0) OutOfRange("numReps");
  // The snapshot is needed because SetLength(0) wipes the storage. Zero repetitions leave the
  // array empty.
  const BoolArray once = *this;
  SetLength(0);
  Reserve(static_cast<std::int64_t>(once._length) * numReps);
  for (int r = 0; r < numReps; ++r) Append(once);
  return *this;
}

BoolArray& BoolArray::Reverse() {
  for (int i = 0, j = _length - 1; i < j; ++i, --j) {
    const bool a = Get(i), b = Get(j);
    Set(i, b);
    Set(j, a);
  }
  return *this;
}

// The destination must be an existing bit, so an empty array cannot be extended this way.
BoolArray& BoolArray::SetBits(const BoolArray* setBits, int destStartBit, int srcStartBit, int numBits,
                              bool allowExtend) {
  if (!setBits) throw engine::ArgumentError("Value cannot be null. (Parameter 'setBits')");
  if (destStartBit < 0 || destStartBit >= _length) OutOfRange("destStartBit");
  if (srcStartBit < 0 || srcStartBit >= setBits->_length) OutOfRange("srcStartBit");
  if (numBits < -1) OutOfRange("numBits");
  const BoolArray copy = setBits == this ? *this : BoolArray();
  const BoolArray& src = setBits == this ? copy : *setBits;
  std::int64_t n = numBits == -1 ? src._length : numBits;
  // The source limit comes before the room test, so the array grows only for bits that exist.
  // Writing 5 bits at bit 8 of a 10-bit array has room for 2: it grows to 13, or writes just 2.
  n = std::min<std::int64_t>(n, src._length - srcStartBit);
  const std::int64_t room = static_cast<std::int64_t>(_length) - destStartBit;
  if (n > room) {
    if (allowExtend)
      SetLength(static_cast<std::int64_t>(_length) + (n - room));
    else
      n = room;
  }
  Combine(src, srcStartBit, destStartBit, n, Op::Assign);
  return *this;
}

std::vector<BoolArray> BoolArray::SplitEvery(int numBits) const {
  if (numBits <= 0) OutOfRange("numBits");
  std::vector<BoolArray> out;
  out.reserve(static_cast<std::size_t>(_length / numBits + 1));
  // GetBits trims the last piece: 10 bits by 4 give pieces of 4, 4 and 2.
  for (int i = 0; i < _length; i += numBits) out.push_back(GetBits(i, numBits));
  return out;
}

std::vector<std::uint8_t> BoolArray::ToBytes(int startBit, int numBits) const {
  if (startBit < 0 || startBit > _length) OutOfRange("startBit");
  if (numBits < -1) OutOfRange("numBits");
  const int n = numBits == -1 ? _length - startBit : std::min(numBits, _length - startBit);
  std::vector<std::uint8_t> out(static_cast<std::size_t>((n + 7) / 8));
  for (int i = 0; i < n; i += 8) {
    const int take = std::min(8, n - i);
    // The top byte of the word holds the wanted bits. The mask matters when numBits stops inside
    // the array, where real bits follow and would otherwise fill the padding.
    out[static_cast<std::size_t>(i / 8)] =
        static_cast<std::uint8_t>((WordAt(startBit + i) & TopMask(take)) >> 24);
  }
  return out;
}

// A start at or past the end changes nothing. Bits beyond the end of other stay as they are, even
// for And.
BoolArray& BoolArray::Combine(const BoolArray& other, int start, Op op) {
  if (start < 0) OutOfRange("start");
  if (start >= _length) return *this;
  // With a start above 0, combining an array with itself would read words already changed.
  const BoolArray copy = &other == this ? other : BoolArray();
  const BoolArray& src = &other == this ? copy : other;
  const std::int64_t n = std::min<std::int64_t>(src._length, static_cast<std::int64_t>(_length) - start);
  Combine(src, 0, start, n, op);
  return *this;
}

BoolArray& BoolArray::Xor(const BoolArray& other, int start) { return Combine(other, start, Op::Xor); }
BoolArray& BoolArray::And(const BoolArray& other, int start) { return Combine(other, start, Op::And); }
BoolArray& BoolArray::Or(const BoolArray& other, int start) { return Combine(other, start, Op::Or); }

BoolArray& BoolArray::Not(int start, int len) {
  if (start < 0) OutOfRange("start");
  if (len < -1) OutOfRange("len");
  if (start >= _length) return *this;
  const std::int64_t room = static_cast<std::int64_t>(_length) - start;
  const std::int64_t n = len == -1 ? room : std::min<std::int64_t>(len, room);
  // Flips by Xor with ones; the count given to Apply keeps the zero tail from being flipped.
  for (std::int64_t i = 0; i < n; i += 32) Apply(start + i, ~0u, static_cast<int>(std::min<std::int64_t>(32, n - i)), Op::Xor);
  return *this;
}

BoolArray operator+(const BoolArray& a, const BoolArray& b) {
  BoolArray out = a;
  out.Append(b);
  return out;
}
// These operators work on a copy of a, so the result has a's length; extra bits of b are ignored
// and a's bits beyond b are kept.
BoolArray operator|(const BoolArray& a, const BoolArray& b) { return BoolArray(a).Or(b, 0); }
BoolArray operator&(const BoolArray& a, const BoolArray& b) { return BoolArray(a).And(b, 0); }
BoolArray operator^(const BoolArray& a, const BoolArray& b) { return BoolArray(a).Xor(b, 0); }
BoolArray operator~(const BoolArray& a) { return BoolArray(a).Not(0, -1); }

// Bits keep their index and the array gets longer: 101 << 2 is 10100.
BoolArray operator<<(const BoolArray& a, int n) {
  if (n < 0) OutOfRange("n");
  BoolArray out = a;
  out.Extend(n);
  return out;
}

BoolArray operator>>(const BoolArray& a, int n) {
  if (n < 0) OutOfRange("n");
  BoolArray out = a;
  // Dropping more bits than there are gives an empty array.
  out.SetCount(std::max(0, a.Count() - n));
  return out;
}

bool operator==(const BoolArray& a, const BoolArray& b) {
  if (a._length != b._length) return false;
  // Storage may hold more words than the length needs, so only the used ones are compared; the
  // zero tail lets the last be compared whole.
  const auto n = static_cast<std::size_t>(BoolArray::RequiredSize(a._length));
  return std::equal(a.bits.begin(), a.bits.begin() + static_cast<std::ptrdiff_t>(n), b.bits.begin());
}

// Equal arrays hash alike, but 101 and 1010 both give "a" and collide; equality tells them apart
// by length.
std::size_t BoolArray::GetHashCode() const { return std::hash<std::string>()(ToHexString()); }

}  // namespace ostrel
