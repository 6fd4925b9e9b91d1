#include "host/crypto/md5_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/base/errors.h"
#include "tests/host/crypto/test_support.h"

namespace {

using namespace test_support;
using ostrel::MD5Util;

const fs::path kMd5Vectors = "/usr/lib/python3/dist-packages/cryptography_vectors";

TEST(MD5Util, Rfc1321SuiteForTextsFilesAndStreams) {
  std::ifstream in(kMd5Vectors / "hashes/MD5/rfc-1321.txt");
  ASSERT_TRUE(in) << "python3-cryptography-vectors is not installed";
  TempDir tmp;
  std::string line, msg;
  long bits = -1;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Len = ", 0) == 0) bits = std::stol(line.substr(6));
    if (line.rfind("Msg = ", 0) == 0) msg = Unhex(line.substr(6)).substr(0, static_cast<std::size_t>(bits / 8));
    if (line.rfind("MD = ", 0) != 0) continue;
    const std::string want = Trim(line.substr(5));
    SCOPED_TRACE("message of " + std::to_string(msg.size()) + " bytes");
    EXPECT_EQ(MD5Util::MD5(msg), want);
    WriteFile(tmp / "m.bin", msg);
    EXPECT_EQ(MD5Util::MD5file(tmp / "m.bin"), want);
    std::istringstream stream(msg);
    EXPECT_EQ(MD5Util::MD5file(stream), want);
    ++cases;
  }
  EXPECT_EQ(cases, 7);
}

TEST(MD5Util, FilesMatchOpensslAcrossChunkBoundaries) {
  TempDir tmp;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(1u << 20) + 1}, std::size_t{3u << 20}}) {
    std::string data(size, '\0');
    // The pattern repeats after 1792 bytes, which does not divide 1 MiB, so swapped or repeated 1
    // MiB chunks would change the digest.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const fs::path file = tmp / ("f" + std::to_string(size));
    WriteFile(file, data);
    RunResult peer = Shell("openssl dgst -md5 -r " + Quote(file));
    ASSERT_EQ(peer.status, 0);
    // With -r the digest comes first and the file name after it; 32 hex digits are the 16 bytes of
    // an MD5.
    const std::string want = peer.out.substr(0, 32);
    EXPECT_EQ(MD5Util::MD5file(file), want) << size;
    EXPECT_EQ(MD5Util::MD5(data), want) << size;
    EXPECT_EQ(MD5Util::MD5file(file).find_first_of("ABCDEF"), std::string::npos);
  }
}

TEST(MD5Util, StreamHashesFromItsPositionAndStaysOpen) {
  TempDir tmp;
  const std::string data = "header:" + std::string(5000, 'x') + "tail";
  WriteFile(tmp / "s.bin", data);
  std::ifstream f(tmp / "s.bin", std::ios::binary);
  // "header:" is 7 bytes long, so hashing starts at the first "x".
  f.seekg(7);
  EXPECT_EQ(MD5Util::MD5file(f), MD5Util::MD5(data.substr(7)));
  EXPECT_TRUE(f.is_open());
  // Reading to the end leaves the stream's state flags set, and seekg does nothing while the fail
  // flag is on, so they are cleared first.
  f.clear();
  f.seekg(0);
  EXPECT_EQ(MD5Util::MD5file(f), MD5Util::MD5(data));
}

TEST(MD5Util, FileFailuresCarryTheFixedPrefix) {
  TempDir tmp;
  // A missing file and a directory fail in different ways but must raise errors with the same
  // prefix.
  for (const fs::path& p : {tmp / "missing.bin", tmp.path()}) {
    try {
      MD5Util::MD5file(p);
      ADD_FAILURE() << "no error for " << p;
    } catch (const engine::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("MD5file() fail, error:", 0), 0u) << e.what();
    }
  }
  // A stream that did not open is a failure, not the digest of nothing.
  std::ifstream missing(tmp / "missing.bin", std::ios::binary);
  try {
    MD5Util::MD5file(missing);
    ADD_FAILURE() << "no error for a stream that did not open";
  } catch (const engine::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("MD5file() fail, error:", 0), 0u) << e.what();
  }
}

TEST(MD5Util, HashesFilesThatCannotBeOpenedForWriting) {
  // A sysfs attribute refuses write access even to root.
  const fs::path ro = "/sys/devices/system/cpu/online";
  std::ifstream probe(ro);
  if (!probe) GTEST_SKIP() << "no read-only fixture";
  std::string content((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
  EXPECT_EQ(MD5Util::MD5file(ro), MD5Util::MD5(content));
}

// Maps each relative path to its file content, or to "<dir>". Comparing whole maps finds extra
// entries as well as missing or changed ones.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root).generic_string()] = e.is_directory() ? "<dir>" : ReadFile(e.path());
  return out;
}

TEST(MD5Util, MoveDirFileCopiesTheTreeAndEmptiesTheSource) {
  TempDir tmp;
  // The source folder's name also occurs deeper in the tree, and is given
  // with a trailing separator.
  const fs::path src = tmp / "src", dst = tmp / "dst";
  WriteFile(src / "a.txt", "A");
  WriteFile(src / "x/src/b.txt", "B");
  WriteFile(src / "x/y/z/c.txt", "C");
  WriteFile(dst / "a.txt", "old");
  WriteFile(dst / "keep.txt", "K");

  // With overwrite on, the old a.txt is replaced, while keep.txt, which has no counterpart in the
  // source, must survive.
  MD5Util::MoveDirFile(src.string() + "/", dst, true);

  EXPECT_EQ(Tree(dst), (std::map<std::string, std::string>{{"a.txt", "A"},
                                                           {"keep.txt", "K"},
                                                           {"x", "<dir>"},
                                                           {"x/src", "<dir>"},
                                                           {"x/src/b.txt", "B"},
                                                           {"x/y", "<dir>"},
                                                           {"x/y/z", "<dir>"},
                                                           {"x/y/z/c.txt", "C"}}));
  ASSERT_TRUE(fs::is_directory(src));
  // The source folder itself stays; its files and subfolders are gone.
  EXPECT_TRUE(fs::is_empty(src));
}

TEST(MD5Util, MoveDirFileWithoutOverwriteKeepsTheSourceOnConflict) {
  TempDir tmp;
  const fs::path src = tmp / "src", dst = tmp / "dst";
  WriteFile(src / "a.txt", "new");
  WriteFile(src / "sub/b.txt", "B");
  WriteFile(dst / "a.txt", "old");
  // The clash on a.txt must leave both sides as they were. sub/b.txt has no clash, yet it too
  // stays in the source and must not appear in the target, whichever file is visited first.
  EXPECT_THROW(MD5Util::MoveDirFile(src, dst, false), engine::IOError);
  EXPECT_EQ(ReadFile(dst / "a.txt"), "old");
  EXPECT_EQ(ReadFile(src / "a.txt"), "new");
  EXPECT_EQ(ReadFile(src / "sub/b.txt"), "B");
  // No temporary file is left behind.
  EXPECT_EQ(Tree(dst).size(), 1u);
}

}  // namespace
