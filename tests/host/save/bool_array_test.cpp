// The bit array: the literal cases, every operation against a vector<bool>
// model on random arrays, no stale bits after shrinking, and bounds errors.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "engine/base/errors.h"
#include "host/save/bool_array.h"

namespace {

using ostrel::BoolArray;
using Model = std::vector<bool>;

// The first character becomes index 0. Any character other than '1' counts as false, and an empty
// text gives an array of length 0.
BoolArray Bits(std::string_view s) {
  Model m;
  for (char c : s) m.push_back(c == '1');
  return BoolArray(m);
}

TEST(BoolArray, LiteralCases) {
  // A lone integer is taken as a 32-bit pattern, highest bit first, not as a length. With a bool
  // after it, as in BoolArray(16, true), the number is the length.
  EXPECT_EQ(BoolArray(1).ToHexString(), "00000001");
  EXPECT_EQ(BoolArray(1).ToString(), std::string(31, '0') + "1");
  // The separator follows each full byte, including the last, so 16 bits end in a space; the
  // 12-bit case below ends in a half byte and gets none there.
  EXPECT_EQ(BoolArray(16, true).ToHexString(" "), "ff ff ");
  // An incomplete last byte is filled with zeros on the right: 10111 becomes 1011 1000, which is
  // b8.
  EXPECT_EQ(Bits("10111").ToHexString(), "b8");
  EXPECT_EQ(Bits("10111").ToBytes(), std::vector<std::uint8_t>{0xB8});
  EXPECT_EQ(BoolArray::FromHexString("a").ToString(), "1010");
  EXPECT_EQ(BoolArray::FromHexString("0F").ToString(), "00001111");
  EXPECT_EQ(Bits("1").Reverse().ToString(), "1");
  // A left shift appends false bits and lengthens the array; a right shift drops bits from the end
  // and shortens it. Shifting four bits right by 9 stops at length 0.
  EXPECT_EQ((Bits("101") << 3).ToString(), "101000");
  EXPECT_EQ((Bits("1011") >> 2).ToString(), "10");
  EXPECT_EQ((Bits("1011") >> 9).Count(), 0);
  // The second separator closes each group of 16 bytes: 256 bits are 64 digits, so two groups of
  // 32.
  EXPECT_EQ(BoolArray(256, true).ToHexString("", "|"), std::string(32, 'f') + "|" + std::string(32, 'f') + "|");
  EXPECT_EQ(BoolArray(12, true).ToHexString(" "), "ff f");

  // Elements are laid out first to last, each from its highest bit, whatever the byte order of the
  // machine.
  const std::uint8_t bytes[] = {0x80, 0x01};
  EXPECT_EQ(BoolArray(std::span<const std::uint8_t>(bytes)).ToString(), "1000000000000001");
  const std::int16_t shorts[] = {-1, 2};
  EXPECT_EQ(BoolArray(std::span<const std::int16_t>(shorts)).ToHexString(), "ffff0002");
  const std::uint64_t longs[] = {0x0123456789abcdefULL};
  EXPECT_EQ(BoolArray(std::span<const std::uint64_t>(longs)).ToHexString(), "0123456789abcdef");
  EXPECT_EQ(BoolArray(Bits("0110")).Repeat(3).ToString(), "011001100110");
  EXPECT_EQ(Bits("0110").Repeat(0).Count(), 0);
  const BoolArray parts[] = {Bits("1"), Bits(""), Bits("01")};
  EXPECT_EQ(BoolArray::Concatenate(parts).ToString(), "101");
  // Writing 01 at index 3 of a four-bit array puts the 0 at index 3 and the 1 past the end.
  // Extending keeps it and gives 11001; otherwise it is dropped. The count -1 means all source
  // bits from the start bit on.
  EXPECT_EQ(Bits("1101").SetBits(&parts[2], 3, 0, -1, true).ToString(), "11001");
  EXPECT_EQ(Bits("1101").SetBits(&parts[2], 3, 0, -1, false).ToString(), "1100");
}

TEST(BoolArray, NoStaleBitsAfterShrinking) {
  BoolArray a(40, true);
  // Length 33 leaves one used bit in the second 32-bit word, so growing back to 40 must show seven
  // false bits there and not the old true ones.
  a.SetCount(33);
  a.SetCount(40);
  EXPECT_EQ(a.ToString(), std::string(33, '1') + std::string(7, '0'));
  EXPECT_EQ(((Bits("1111") >> 2) << 2).ToString(), "1100");
  BoolArray b(64, true);
  // 36 bits use four bits of the second word, filled from the top, hence 0xF0000000. Equality and
  // hash are compared with a freshly built array, where a leftover bit would make a difference.
  b.SetCount(36);
  std::vector<std::uint32_t> words(2);
  b.CopyTo(words, 0);
  EXPECT_EQ(words[1], 0xF0000000u);
  EXPECT_EQ(b, BoolArray(36, true));
  EXPECT_EQ(b.GetHashCode(), BoolArray(36, true).GetHashCode());
  b.SetCount(0);
  b.Extend(8);
  EXPECT_EQ(b.ToHexString(), "00");
}

TEST(BoolArray, BoundsAreCheckedAndNamed) {
  BoolArray a = Bits("1010");
  const BoolArray src = Bits("11");
  // Returns the message of the expected error so the checks can look for the quoted parameter
  // name. "no error" holds no such name, so a call that wrongly succeeds fails its check; other
  // exception types escape.
  auto names = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const std::out_of_range& e) {
      return e.what();
    } catch (const engine::ArgumentError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_NE(names([&] { a.Get(4); }).find("'index'"), std::string::npos);
  EXPECT_NE(names([&] { a.Set(-1, true); }).find("'index'"), std::string::npos);
  // For SetBits a start equal to the length is already out of range, on both the target and the
  // source side.
  EXPECT_NE(names([&] { a.SetBits(&src, 4); }).find("'destStartBit'"), std::string::npos);
  EXPECT_NE(names([&] { a.SetBits(&src, 0, 2); }).find("'srcStartBit'"), std::string::npos);
  EXPECT_NE(names([&] { a.SetBits(nullptr, 0); }).find("'setBits'"), std::string::npos);
  EXPECT_NE(names([&] { a.CopyTo(std::span<std::uint32_t>(), 0); }).find("'array'"), std::string::npos);
  bool out[4];
  EXPECT_NE(names([&] { a.CopyTo(std::span<bool>(out), -1); }).find("'index'"), std::string::npos);
  // Four bits written from index 1 need five slots. The index itself is valid, so the error names
  // the array.
  EXPECT_NE(names([&] { a.CopyTo(std::span<bool>(out), 1); }).find("'array'"), std::string::npos);
  // GetBits accepts a start equal to the length and returns an empty range, so 5 is the first bad
  // start for four bits.
  EXPECT_NE(names([&] { a.GetBits(5); }).find("'startBit'"), std::string::npos);
  EXPECT_THROW(BoolArray::FromHexString("0g"), engine::FormatError);
}

// Random arrays and random operations against the same operations on a model.
TEST(BoolArray, MatchesAVectorOfBoolsModel) {
  // The fixed seed repeats the same sequence on every run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(12345);
  auto randomModel = [&](int maxLen) {
    Model m(std::uniform_int_distribution<int>(0, maxLen)(rng));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = rng() & 1;
    return m;
  };
  auto str = [](const Model& m) {
    std::string s;
    for (bool b : m) s += b ? '1' : '0';
    return s;
  };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  for (int round = 0; round < 400; ++round) {
    Model m = randomModel(150), o = randomModel(150);
    BoolArray a(m), b(o);
    const int len = int(m.size());
    SCOPED_TRACE(str(m) + " / " + str(o) + " round " + std::to_string(round));
    ASSERT_EQ(a.ToString(), str(m));

    // Hex and bytes round trips.
    std::string hex;
    // Builds the expected digits independently, first bit highest and absent bits as 0: 11011
    // gives 1101 and 1000, so d8.
    for (std::size_t i = 0; i < m.size(); i += 4) {
      int v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = v * 2 + (i + k < m.size() && m[i + k]);
      hex += "0123456789abcdef"[v];
    }
    EXPECT_EQ(a.ToHexString(), hex);
    // Hex text does not carry the bit count, so parsing returns the length rounded up to a
    // multiple of four, 5 bits becoming 8. Bytes round up to eight in the same way.
    Model padded = m;
    padded.resize((m.size() + 3) / 4 * 4);
    EXPECT_EQ(BoolArray::FromHexString(hex).ToString(), str(padded));
    const auto bytes = a.ToBytes();
    Model fromBytes = m;
    fromBytes.resize((m.size() + 7) / 8 * 8);
    EXPECT_EQ(BoolArray(std::span<const std::uint8_t>(bytes)).ToString(), str(fromBytes));

    // The start may equal the length. A count of -1 runs to the end, and counts past the end are
    // drawn on purpose because they must be clipped.
    const int start = pick(0, len), count = pick(-1, len + 3);
    {  // GetBits and ToBytes of a range
      const int n = count == -1 ? len - start : std::min(count, len - start);
      const Model slice(m.begin() + start, m.begin() + start + n);
      EXPECT_EQ(a.GetBits(start, count).ToString(), str(slice));
      Model sb = slice;
      sb.resize((sb.size() + 7) / 8 * 8);
      EXPECT_EQ(BoolArray(std::span<const std::uint8_t>(a.ToBytes(start, count))).ToString(), str(sb));
    }
    for (int op = 0; op < 3; ++op) {  // Xor, And, Or from a start bit
      Model r = m;
      // The second operand is laid over the first from the start bit. Its bits past the end are
      // ignored, and uncovered target bits keep their value even for And: 1111 And 0 from bit 1
      // gives 1011.
      for (std::size_t i = 0; i < o.size() && start + i < r.size(); ++i) {
        const bool x = r[start + i], y = o[i];
        r[start + i] = op == 0 ? (x != y) : op == 1 ? (x && y) : (x || y);
      }
      BoolArray c = a;
      if (op == 0) c.Xor(b, start);
      if (op == 1) c.And(b, start);
      if (op == 2) c.Or(b, start);
      EXPECT_EQ(c.ToString(), str(r)) << "op " << op;
    }
    {  // Not
      Model r = m;
      const int n = count == -1 ? len - start : std::min(count, len - start);
      for (int i = 0; i < n; ++i) r[start + i] = !r[start + i];
      EXPECT_EQ(BoolArray(a).Not(start, count).ToString(), str(r));
    }
    // SetBits refuses a start equal to the length, so empty arrays are skipped and both picks stop
    // one short.
    if (len > 0 && !o.empty()) {  // SetBits with and without extension
      const int dest = pick(0, len - 1), srcStart = pick(0, int(o.size()) - 1), n = pick(-1, int(o.size()) + 2);
      for (bool extend : {false, true}) {
        Model r = m;
        // The count is first limited to what the source holds from its start bit, then to the
        // target unless it may grow. With length 4, target start 3 and two bits, the result has
        // five bits or only one is written.
        int k = n == -1 ? int(o.size()) : n;
        k = std::min(k, int(o.size()) - srcStart);
        if (dest + k > len) {
          if (extend)
            r.resize(dest + k);
          else
            k = len - dest;
        }
        for (int i = 0; i < k; ++i) r[dest + i] = o[srcStart + i];
        EXPECT_EQ(BoolArray(a).SetBits(&b, dest, srcStart, n, extend).ToString(), str(r)) << extend;
      }
    }
    {  // Concatenation, shifts, reverse, repeat, split, equality
      Model cat = m;
      cat.insert(cat.end(), o.begin(), o.end());
      EXPECT_EQ((a + b).ToString(), str(cat));
      Model shl = m;
      shl.resize(m.size() + 5);
      EXPECT_EQ((a << 5).ToString(), str(shl));
      const Model shr(m.begin(), m.begin() + std::max(0, len - 7));
      EXPECT_EQ((a >> 7).ToString(), str(shr));
      EXPECT_EQ(((a >> 7) << 7).ToString(), str(shr) + "0000000");  // the dropped bits come back false
      const Model rev(m.rbegin(), m.rend());
      EXPECT_EQ(BoolArray(a).Reverse().ToString(), str(rev));
      EXPECT_EQ(BoolArray(a).Repeat(3).ToString(), str(m) + str(m) + str(m));
      const int every = pick(1, 40);
      std::string joined;
      const auto parts = a.SplitEvery(every);
      for (const auto& p : parts) {
        EXPECT_LE(p.Count(), every);
        joined += p.ToString();
      }
      EXPECT_EQ(joined, str(m));
      // The last piece may be shorter, so the number of pieces rounds up: 10 bits by 4 make 3. An
      // empty array makes none.
      EXPECT_EQ(parts.size(), std::size_t((len + every - 1) / every));
      EXPECT_EQ(a == b, m == o);
      EXPECT_EQ((~a).ToString(), BoolArray(a).Not().ToString());
      BoolArray shrunk = a;
      shrunk.SetCount(len / 2);
      shrunk.SetCount(len);
      Model zeroed = m;
      for (int i = len / 2; i < len; ++i) zeroed[i] = false;
      EXPECT_EQ(shrunk.ToString(), str(zeroed));
    }
  }
}

}  // namespace
