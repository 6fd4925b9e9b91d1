#include "host/crypto/base64.h"

#include <gtest/gtest.h>

#include "engine/base/errors.h"
#include "tests/host/crypto/test_support.h"

namespace {

using namespace test_support;
using ostrel::Base64;
using ostrel::Bytes;


TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, text] : cases) {
    EXPECT_EQ(Base64::Encode(B(plain)), text);
    EXPECT_EQ(Base64::Decode(text), B(plain)) << text;
  }
}

TEST(Base64, AllByteValuesMatchTheBase64Tool) {
  TempDir tmp;
  std::string data;
  // 7 is odd, so 256 steps in a row give 256 different bytes.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  // These leave 2, 0 and 1 bytes after the last group of three, which covers one, no and two "="
  // signs.
  for (std::size_t len : {std::size_t{254}, std::size_t{255}, std::size_t{1000}}) {
    WriteFile(tmp / "d.bin", data.substr(0, len));
    RunResult r = Shell("base64 -w0 " + Quote(tmp / "d.bin"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Base64::Encode(B(data.substr(0, len))), r.out);
    EXPECT_EQ(Base64::Decode(r.out), B(data.substr(0, len)));
  }
}

TEST(Base64, WhiteSpaceIsIgnoredAndEverythingElseRefused) {
  EXPECT_EQ(Base64::Decode("QUJD\nREVG"), B("ABCDEF"));
  EXPECT_EQ(Base64::Decode(" Q U J D\r\n\tRA== "), B("ABCD"));
  EXPECT_EQ(Base64::Decode("  \n"), B(""));
  // Covers wrong lengths, misplaced "=", the URL-safe characters, a byte above 0x7F and text after
  // the padding.
  for (const char* bad : {"abc", "a=bc", "QUJD=REVG", "QQ=x", "Q===", "====", "QUJ-", "QUJ_", "QUJD\x80REV",
                          "Zg==Zg==", "Z"})
    EXPECT_THROW(Base64::Decode(bad), engine::FormatError) << bad;
  // Decoding appends and keeps what was there.
  std::string out = "x";
  Base64::DecodeInto("Zm9v", out);
  EXPECT_EQ(out, "xfoo");
}

}  // namespace
