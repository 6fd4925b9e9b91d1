// ZipUtil against Info-ZIP (zip -P, unzip -P -t) in both directions, plus the
// failure paths: refused names, duplicate names, wrong passwords, damage.
#include "host/script/zip_util.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/base/log.h"
#include "tests/host/crypto/test_support.h"

namespace {

using namespace test_support;
using ostrel::ZipUtil;
using Bytes = std::vector<std::uint8_t>;

// Takes a view, so a literal given directly ends at its first zero byte, while a std::string keeps
// its full length.
Bytes B(std::string_view s) { return {s.begin(), s.end()}; }
std::string S(const Bytes& b) { return {b.begin(), b.end()}; }
Bytes ReadBytes(const fs::path& p) { return B(ReadFile(p)); }

// Serves both directions and writes the calls down in order. Names in refuse must match the entry
// name exactly, including the trailing slash of a folder. A refused entry still leaves its "pre"
// line, so a missing "post" line is what shows the refusal.
struct Recorder : ZipUtil::ZipCallback, ZipUtil::UnzipCallback {
  std::vector<std::string> events;
  std::set<std::string> refuse;
  bool OnPreZip(const ZipUtil::Entry& e) override {
    events.push_back("pre " + e.name);
    return !refuse.count(e.name);
  }
  void OnPostZip(const ZipUtil::Entry& e) override { events.push_back("post " + e.name); }
  bool OnPreUnzip(const ZipUtil::Entry& e) override {
    events.push_back("pre " + e.name);
    return !refuse.count(e.name);
  }
  void OnPostUnzip(const ZipUtil::Entry& e) override { events.push_back("post " + e.name); }
  void OnFinished(bool result) override { events.push_back(result ? "finished true" : "finished false"); }
};

// Captures engine log lines for one scope.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    // The sink keeps a pointer to this object, so it must stay where it is until the destructor
    // resets the sink. That reset does not bring back an earlier sink, so captures should not be
    // nested.
    engine::Log::SetSink([this](engine::LogType, std::string_view text, std::string_view) { lines.emplace_back(text); });
  }
  ~LogCapture() { engine::Log::ResetSink(); }
  bool Has(std::string_view prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// A folder tree as relative path -> content ("<dir>" for folders).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root).generic_string()] = e.is_directory() ? "<dir>" : ReadFile(e.path());
  return out;
}

std::map<std::string, std::string> AsTree(const ZipUtil::EntryMap& m) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : m) out[k] = S(v);
  return out;
}

// The text is repetitive, so it compresses well and entries are really deflated, and it differs
// for each i, so mixed-up contents are noticed.
std::string Script(int i) {
  std::string s = "-- module " + std::to_string(i) + "\nlocal M = {}\n";
  for (int j = 0; j < 40; ++j) s += "function M.f" + std::to_string(j) + "(x) return x * " + std::to_string(i + j) + " end\n";
  return s + "return M\n";
}

// Writes a sample tree: nested folders, an empty file, an empty folder.
void MakeTree(const fs::path& root) {
  WriteFile(root / "main.lua", Script(1));
  WriteFile(root / "empty.txt", "");
  WriteFile(root / "ui/window.lua", Script(2));
  WriteFile(root / "ui/widgets/button.lua", Script(3));
  WriteFile(root / "ui/widgets/list.lua", Script(4));
  fs::create_directories(root / "ui/none");
}

// Builds an archive in memory with the library directly: names the packer
// would never write, for the refusal cases.
Bytes RawArchive(const std::vector<std::pair<std::string, std::string>>& entries, const char* password = nullptr) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  // Closing the archive gives up its reference to the source. This extra one keeps the buffer
  // alive so that the finished bytes can be read back afterwards.
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    // The library reads the data only when the archive is closed and then frees it, as the last
    // argument below asks, so it needs a malloc copy of its own. The extra byte avoids a request
    // for zero bytes when an entry is empty.
    void* copy = std::malloc(data.size() + 1);
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* s = zip_source_buffer(za, copy, data.size(), 1);
    const zip_int64_t i = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_RAW);
    if (i < 0) throw std::runtime_error("zip_file_add " + name);
    if (password) zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, password);
  }
  // The archive is written to the source here, not while entries are added, so its size is known
  // only from now on.
  zip_close(za);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  Bytes out(static_cast<std::size_t>(size));
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  // Gives back the reference taken by zip_source_keep.
  zip_source_free(src);
  return out;
}

// Replaces every occurrence of `from` by `to` (same length) in the raw bytes:
// names are stored in the clear, even in encrypted archives.
Bytes Patch(Bytes b, const std::string& from, const std::string& to) {
  std::string s = S(b);
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1)) s.replace(p, to.size(), to);
  return B(s);
}

TEST(ZipUtil, PackedTreeIsReadByInfoZip) {
  TempDir tmp;
  MakeTree(tmp / "game");
  WriteFile(tmp / "solo.txt", "solo");
  const fs::path out = tmp / "out.zip";
  Recorder rec;
  // The folder is given with a trailing slash, which must not cost the entries their "game/"
  // prefix.
  ASSERT_TRUE(ZipUtil::Zip({(tmp / "game").string() + "/", (tmp / "solo.txt").string()}, out, "s3cret", &rec));
  EXPECT_EQ(rec.events.back(), "finished true");

  RunResult list = Shell("unzip -Z1 " + Quote(out));
  // The expected order is a folder, then its files by name, then its subfolders by name, with
  // listed paths in the order given. This is why ui/window.lua stands before ui/none/.
  EXPECT_EQ(list.out,
            "game/\ngame/empty.txt\ngame/main.lua\ngame/ui/\ngame/ui/window.lua\ngame/ui/none/\n"
            "game/ui/widgets/\ngame/ui/widgets/button.lua\ngame/ui/widgets/list.lua\nsolo.txt\n");
  EXPECT_EQ(Shell("unzip -P s3cret -t -q " + Quote(out) + " >/dev/null").status, 0);
  EXPECT_NE(Shell("unzip -P wrong -t -q " + Quote(out) + " >/dev/null 2>&1").status, 0);
  // Every file entry is deflated and encrypted.
  RunResult info = Shell("unzip -Z -v " + Quote(out));
  std::size_t encrypted = 0;
  // The label is 21 characters long, so the search for its value starts right behind it and skips
  // the padding. The six encrypted entries are five files of the tree and solo.txt; folder entries
  // carry no encryption.
  for (std::size_t p = info.out.find("file security status:"); p != std::string::npos;
       p = info.out.find("file security status:", p + 1))
    encrypted += info.out.compare(info.out.find_first_not_of(' ', p + 21), 9, "encrypted") == 0;
  EXPECT_EQ(encrypted, 6u);
  EXPECT_NE(info.out.find("compression method:                             deflated"), std::string::npos);

  fs::create_directories(tmp / "x");
  ASSERT_EQ(Shell("cd " + Quote(tmp / "x") + " && unzip -q -P s3cret " + Quote(out)).status, 0);
  // Unpacking with the other tool and comparing whole trees checks contents, the empty file and
  // the empty folder in one go.
  auto want = Tree(tmp / "game");
  auto got = Tree(tmp / "x/game");
  EXPECT_EQ(got, want);
  EXPECT_EQ(ReadFile(tmp / "x/solo.txt"), "solo");
}

TEST(ZipUtil, CallbacksSeeFolderThenFileAndCanRefuse) {
  TempDir tmp;
  WriteFile(tmp / "f/x.txt", "x");
  Recorder rec;
  ASSERT_TRUE(ZipUtil::Zip({(tmp / "f").string()}, tmp / "a.zip", "", &rec));
  // A folder's post call comes after everything inside it, so the calls nest.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"pre f/", "pre f/x.txt", "post f/x.txt", "post f/", "finished true"}));

  MakeTree(tmp / "game");
  Recorder refuse;
  // Refusing a folder leaves out all that lies below it, hence neither button.lua nor list.lua is
  // listed. A refusal is a choice and not an error, so the result stays true.
  refuse.refuse = {"game/ui/widgets/", "game/empty.txt"};
  ASSERT_TRUE(ZipUtil::Zip({(tmp / "game").string()}, tmp / "b.zip", "", &refuse));
  EXPECT_EQ(Shell("unzip -Z1 " + Quote(tmp / "b.zip")).out,
            "game/\ngame/main.lua\ngame/ui/\ngame/ui/window.lua\ngame/ui/none/\n");
  EXPECT_EQ(refuse.events.back(), "finished true");

  // Unpacking side: a refused entry is skipped without a post call.
  ZipUtil::EntryMap map;
  Recorder un;
  un.refuse = {"game/main.lua"};
  ASSERT_TRUE(ZipUtil::UnzipFile(ReadBytes(tmp / "b.zip"), map, "", &un));
  // Two files are left in the archive and one is refused, so one remains. Folder entries do not
  // appear in the map.
  EXPECT_EQ(AsTree(map), (std::map<std::string, std::string>{{"game/ui/window.lua", Script(2)}}));
  EXPECT_EQ(std::count(un.events.begin(), un.events.end(), "post game/main.lua"), 0);
  EXPECT_EQ(std::count(un.events.begin(), un.events.end(), "post game/ui/window.lua"), 1);
}

TEST(ZipUtil, FailedPackingLeavesNoArchive) {
  TempDir tmp;
  MakeTree(tmp / "game");
  // A dangling link inside the folder: listed as a file that cannot be read.
  fs::create_symlink(tmp / "nowhere", tmp / "game/ui/broken.lua");
  // Stands at the output path so that the test can see what happens to an earlier archive when
  // packing fails: it is gone too, and no half-written file takes its place.
  WriteFile(tmp / "old.zip", "an older archive");
  {
    LogCapture log;
    Recorder rec;
    EXPECT_FALSE(ZipUtil::Zip({(tmp / "game").string()}, tmp / "old.zip", "pw", &rec));
    EXPECT_EQ(rec.events.back(), "finished false");
    EXPECT_TRUE(log.Has("[ZipUtility.ZipFile]: "));
    // The rest of the folder was still offered.
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "post game/ui/widgets/list.lua"), 1);
  }
  EXPECT_FALSE(fs::exists(tmp / "old.zip"));
  Recorder missing;
  EXPECT_FALSE(ZipUtil::Zip({(tmp / "nothing-here").string()}, tmp / "m.zip", "", &missing));
  // A path that does not exist gets no pre call; the callback hears only of the end.
  EXPECT_EQ(missing.events, (std::vector<std::string>{"finished false"}));
  EXPECT_FALSE(fs::exists(tmp / "m.zip"));
  EXPECT_FALSE(ZipUtil::Zip({(tmp / "game/main.lua").string()}, "", "", nullptr));
  // Two listed files of the same name cannot both be entries.
  WriteFile(tmp / "a/same.txt", "1");
  WriteFile(tmp / "b/same.txt", "2");
  EXPECT_FALSE(ZipUtil::Zip({(tmp / "a/same.txt").string(), (tmp / "b/same.txt").string()}, tmp / "d.zip"));
  // Nothing listed: a valid empty archive.
  ASSERT_TRUE(ZipUtil::Zip({}, tmp / "e.zip"));
  ZipUtil::EntryMap map;
  EXPECT_TRUE(ZipUtil::UnzipFile(ReadBytes(tmp / "e.zip"), map));
  EXPECT_TRUE(map.empty());
}

TEST(ZipUtil, InfoZipArchivesUnpackInEveryForm) {
  TempDir tmp;
  MakeTree(tmp / "src/game");
  // With folder entries, and without (-D): parents are created either way.
  for (const char* flags : {"-r", "-r -D"}) {
    SCOPED_TRACE(flags);
    const fs::path zipPath = tmp / "in.zip";
    fs::remove(zipPath);
    ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -q " + flags + " -P pw " + Quote(zipPath) + " game").status, 0);
    const Bytes bytes = ReadBytes(zipPath);
    auto want = Tree(tmp / "src/game");
    std::map<std::string, std::string> wantFiles;
    // The expected map leaves out the folders and puts "game/" in front of each name, because Tree
    // is taken from inside that folder.
    for (const auto& [k, v] : want)
      if (v != "<dir>") wantFiles["game/" + k] = v;

    ZipUtil::EntryMap fromBytes, fromStream;
    EXPECT_TRUE(ZipUtil::UnzipFile(bytes, fromBytes, "pw"));
    EXPECT_EQ(AsTree(fromBytes), wantFiles);
    std::ifstream stream(zipPath, std::ios::binary);
    EXPECT_TRUE(ZipUtil::UnzipFile(stream, fromStream, "pw"));
    EXPECT_EQ(AsTree(fromStream), wantFiles);

    // The last target has a parent that does not exist yet, so the whole chain of folders must be
    // created.
    const fs::path outs[] = {tmp / "o1", tmp / "o2", tmp / "deep/o3"};
    for (const auto& o : outs) fs::remove_all(o);
    Recorder rec;
    EXPECT_TRUE(ZipUtil::UnzipFile(zipPath, outs[0], "pw", &rec));
    EXPECT_EQ(rec.events.back(), "finished true");
    EXPECT_TRUE(ZipUtil::UnzipFile(bytes, outs[1], "pw"));
    // A fresh stream is opened because the first one has already been read.
    std::ifstream stream2(zipPath, std::ios::binary);
    EXPECT_TRUE(ZipUtil::UnzipFile(stream2, outs[2], "pw"));
    for (const auto& o : outs) {
      auto got = Tree(o / "game");
      // Nothing in a -D archive mentions the empty folder, so it cannot come back and is dropped
      // from the expectation. Erasing it again in later rounds changes nothing.
      if (std::string(flags).find("-D") != std::string::npos) want.erase("ui/none");
      EXPECT_EQ(got, want) << o;
    }
  }
}

TEST(ZipUtil, OursRoundTripsThroughMemory) {
  TempDir tmp;
  MakeTree(tmp / "game");
  ASSERT_TRUE(ZipUtil::Zip({(tmp / "game").string()}, tmp / "g.zip", "pw"));
  ZipUtil::EntryMap map;
  ASSERT_TRUE(ZipUtil::UnzipFile(ReadBytes(tmp / "g.zip"), map, "pw"));
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(S(map.at("game/ui/widgets/list.lua")), Script(4));
  // An empty file is a real entry with no bytes and must be in the map; at throws if it is not.
  EXPECT_TRUE(map.at("game/empty.txt").empty());
  // Without a password the entries do not open.
  ZipUtil::EntryMap none;
  EXPECT_FALSE(ZipUtil::UnzipFile(ReadBytes(tmp / "g.zip"), none, ""));
}

// Encrypted or not, entries in memory carry the time given, so the same
// scripts pack to the same bytes whenever they are packed.
TEST(ZipUtil, EntriesInMemoryKeepTheirTimeAndStillOpenWithThePassword) {
  const std::map<std::string, std::string> entries{{"a.lua", Script(1)}, {"b/c.lua", Script(2)}};
  for (const char* pw : {"", "pw"}) {
    SCOPED_TRACE(pw);
    std::string bytes;
    // ZIP times count in steps of two seconds. This one is even, so it comes back unrounded.
    ASSERT_TRUE(ZipUtil::ZipBytes(entries, bytes, pw, 1000000000));
    zip_error_t error;
    zip_error_init(&error);
    // The library borrows the buffer of bytes here and does not free it, so the string must stay
    // unchanged until the archive is closed.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS makes the library compare local headers with the central directory, so a
    // disagreement between the two fails the opening.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(za);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
      zip_stat_t st;
      ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
      EXPECT_EQ(st.mtime, std::time_t(1000000000)) << st.name;
      EXPECT_EQ(st.encryption_method, *pw ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE);
    }
    zip_close(za);
    ZipUtil::EntryMap map;
    ASSERT_TRUE(ZipUtil::UnzipFile(B(bytes), map, pw));
    EXPECT_EQ(S(map.at("b/c.lua")), Script(2));
    EXPECT_EQ(S(map.at("a.lua")), Script(1));
    // The same input gives the same bytes, encrypted ones too; another
    // content of one entry changes only that.
    std::string again, changed;
    // Traditional ZIP encryption puts a 12-byte header before each entry that is normally random.
    // Equal output therefore requires that this header does not change from one run to the next.
    ASSERT_TRUE(ZipUtil::ZipBytes(entries, again, pw, 1000000000));
    EXPECT_EQ(again, bytes);
    auto other = entries;
    other["b/c.lua"] = Script(3);
    ASSERT_TRUE(ZipUtil::ZipBytes(other, changed, pw, 1000000000));
    EXPECT_NE(changed, bytes);
    // Another reader of the format opens it with the password.
    TempDir tmp;
    WriteFile(tmp / "a.zip", bytes);
    EXPECT_EQ(Shell(std::string("unzip -tq ") + (*pw ? "-P pw " : "") + Quote(tmp / "a.zip")).status, 0);
  }
}

TEST(ZipUtil, BackslashNamesBecomeSlashesInTheMap) {
  TempDir tmp;
  fs::create_directories(tmp / "src/dir");
  // On this file system the backslash is part of the file name, so zip stores one entry whose name
  // contains it and no folder named a.
  WriteFile(tmp / "src/a\\b.txt", "ab");
  ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -q -P pw " + Quote(tmp / "bs.zip") + " dir 'a\\b.txt'").status, 0);
  ZipUtil::EntryMap map;
  Recorder rec;
  ASSERT_TRUE(ZipUtil::UnzipFile(ReadBytes(tmp / "bs.zip"), map, "pw", &rec));
  // The folder entry dir is left out of the map; it shows only in the folder form, checked below.
  EXPECT_EQ(AsTree(map), (std::map<std::string, std::string>{{"a/b.txt", "ab"}}));
  // The folder form treats it as a separator too.
  ASSERT_TRUE(ZipUtil::UnzipFile(tmp / "bs.zip", tmp / "out", "pw"));
  EXPECT_EQ(ReadFile(tmp / "out/a/b.txt"), "ab");
  EXPECT_TRUE(fs::is_directory(tmp / "out/dir"));
}

TEST(ZipUtil, DuplicateNamesFailTheMapAtTheSecond) {
  TempDir tmp;
  WriteFile(tmp / "src/Main.bytes", "first");
  // A folder cannot hold two files of the same name, so the second gets a name of equal length
  // that is patched into a duplicate after packing.
  WriteFile(tmp / "src/Main.bytez", "second");
  WriteFile(tmp / "src/Zed.bytes", "last");
  ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -q -P pw " + Quote(tmp / "d.zip") +
                  " Main.bytes Main.bytez Zed.bytes").status,
            0);
  const Bytes dup = Patch(ReadBytes(tmp / "d.zip"), "Main.bytez", "Main.bytes");
  ZipUtil::EntryMap map;
  Recorder rec;
  LogCapture log;
  EXPECT_FALSE(ZipUtil::UnzipFile(dup, map, "pw", &rec));
  EXPECT_EQ(AsTree(map), (std::map<std::string, std::string>{{"Main.bytes", "first"}}));
  // The second Main.bytes is offered and then fails, so it has no post call, and Zed.bytes is
  // never reached. What was read before the failure stays in the map.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"pre Main.bytes", "post Main.bytes", "pre Main.bytes",
                                                  "finished false"}));
  EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
  // A name already in the map counts too.
  ZipUtil::EntryMap prefilled{{"Zed.bytes", B("old")}};
  EXPECT_FALSE(ZipUtil::UnzipFile(ReadBytes(tmp / "d.zip"), prefilled, "pw"));
  // The folder form writes the later one over the earlier.
  EXPECT_TRUE(ZipUtil::UnzipFile(dup, tmp / "out", "pw"));
  EXPECT_EQ(ReadFile(tmp / "out/Main.bytes"), "second");
}

TEST(ZipUtil, WrongPasswordsNeverUnpack) {
  TempDir tmp;
  WriteFile(tmp / "src/big.lua", Script(7) + Script(8));
  ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -q -P right " + Quote(tmp / "p.zip") + " big.lua").status, 0);
  const Bytes bytes = ReadBytes(tmp / "p.zip");
  // One check byte lets about 1 wrong password in 256 past the header; the
  // CRC must catch those.
  LogCapture log;
  // At 1 in 256, about two of 600 passwords are expected to pass the check byte, so the loop is
  // likely to reach the later CRC check as well as the early refusal.
  for (int i = 0; i < 600; ++i) {
    ZipUtil::EntryMap map;
    ASSERT_FALSE(ZipUtil::UnzipFile(bytes, map, "wrong" + std::to_string(i))) << i;
    // Data that passed the header but failed its CRC must not reach the map either.
    ASSERT_TRUE(map.empty());
  }
  EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
  // Folder form: the file is not left behind.
  for (int i = 0; i < 600; ++i) ZipUtil::UnzipFile(bytes, tmp / "out", "wrong" + std::to_string(i));
  EXPECT_FALSE(fs::exists(tmp / "out/big.lua"));
  ZipUtil::EntryMap map;
  EXPECT_TRUE(ZipUtil::UnzipFile(bytes, map, "right"));
}

TEST(ZipUtil, DamagedArchivesFailCleanly) {
  TempDir tmp;
  MakeTree(tmp / "src/game");
  ASSERT_EQ(Shell("cd " + Quote(tmp / "src") + " && zip -q -r " + Quote(tmp / "g.zip") + " game").status, 0);
  const Bytes good = ReadBytes(tmp / "g.zip");
  std::vector<Bytes> bad;
  bad.push_back(Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));  // truncated
  // The end record is at least 22 bytes long, so without its last 10 it is no longer complete.
  bad.push_back(Bytes(good.begin(), good.end() - 10));                                  // end record cut
  Bytes flipped = good;
  const std::string s = S(good);
  // The first match is the name in the local header. Adding 8 steps over the name and 40 more goes
  // past the extra field that zip writes there, into the data. Headers stay intact, so only
  // decompression or the CRC can notice.
  flipped[s.find("main.lua") + 8 + 40] ^= 0xff;  // inside main.lua's compressed data
  bad.push_back(flipped);
  bad.push_back(B("PK\x03\x04 not really an archive"));
  bad.push_back(Bytes(1, 0));
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    LogCapture log;
    ZipUtil::EntryMap map;
    Recorder rec;
    EXPECT_FALSE(ZipUtil::UnzipFile(bad[i], map, "", &rec));
    EXPECT_EQ(rec.events.back(), "finished false");
    EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
    EXPECT_FALSE(ZipUtil::UnzipFile(bad[i], tmp / ("o" + std::to_string(i)), ""));
  }
  // The entry that failed its CRC is not left in the folder.
  EXPECT_FALSE(fs::exists(tmp / "o2/game/main.lua"));
  EXPECT_FALSE(ZipUtil::UnzipFile(tmp / "no-such.zip", tmp / "o9", ""));
  // A stream that did not open is a failure, not an empty archive.
  for (bool toMap : {true, false}) {
    LogCapture log;
    Recorder rec;
    std::ifstream missing(tmp / "no-such.zip", std::ios::binary);
    ZipUtil::EntryMap map;
    // Both forms must tell a failed stream from an empty one, and they still report the end to the
    // callback exactly once.
    EXPECT_FALSE(toMap ? ZipUtil::UnzipFile(missing, map, "", &rec) : ZipUtil::UnzipFile(missing, tmp / "o9", "", &rec));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"finished false"}));
    EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
  }
  EXPECT_FALSE(ZipUtil::UnzipFile(ZipUtil::ByteView(), tmp / "o9", ""));
  // The archive is good here; what is refused is the empty target path.
  EXPECT_FALSE(ZipUtil::UnzipFile(good, fs::path(), ""));
}

// Sets general-purpose flag bits of every local and central header.
Bytes SetFlags(Bytes b, std::uint16_t bits) {
  const std::string s = S(b);
  // The flags are two bytes, low byte first, at offset 6 of a local header and offset 8 of a
  // central one. Both copies are changed so that the headers agree.
  for (const auto& [sig, off] : {std::pair<std::string, std::size_t>{"PK\x03\x04", 6}, {"PK\x01\x02", 8}})
    for (std::size_t p = s.find(sig); p != std::string::npos; p = s.find(sig, p + 1)) {
      b[p + off] |= static_cast<std::uint8_t>(bits & 0xff);
      b[p + off + 1] |= static_cast<std::uint8_t>(bits >> 8);
    }
  return b;
}

TEST(ZipUtil, UnknownEncryptionIsRefused) {
  // Encrypted with "strong encryption": a method nobody here reads (and one
  // the library leaks memory on when asked to open it).
  const Bytes zip = SetFlags(RawArchive({{"a.txt", "aaaa"}}, "pw"), 0x41);
  LogCapture log;
  ZipUtil::EntryMap map;
  EXPECT_FALSE(ZipUtil::UnzipFile(zip, map, "pw"));
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
  EXPECT_NE(log.lines.back().find("Encryption method not supported"), std::string::npos) << log.lines.back();
}

TEST(ZipUtil, EntryNamesThatLeaveTheFolderAreRefused) {
  // A null second value means refused; otherwise it is the cleaned path. In "a/b/../../.." the
  // depth goes 1, 2, 1, 0 and then below zero, so it is refused, while "a/.." ends exactly at the
  // folder and gives an empty path. Dots inside a longer component, as in "x..y", have no meaning.
  const std::pair<const char*, const char*> table[] = {
      {"../x", nullptr},         {"/abs", nullptr},       {"..\\x", nullptr},        {"a/../../x", nullptr},
      {"C:/x", nullptr},         {"c:x", nullptr},        {"\\\\server\\s\\x", nullptr}, {"\\x", nullptr},
      {"a/./../../x", nullptr},  {"a/b/../../..", nullptr}, {"a/../b", "b"},          {"./a//b/", "a/b"},
      {"a\\b\\..\\c", "a/c"},    {"x..y/..z", "x..y/..z"}, {"a/..", ""},
  };
  for (auto [name, want] : table) {
    const auto got = ZipUtil::SafeEntryPath(name);
    if (want) {
      ASSERT_TRUE(got.has_value()) << name;
      EXPECT_EQ(*got, want) << name;
    } else {
      EXPECT_FALSE(got.has_value()) << name << " -> " << got.value_or("");
    }
  }
  // The length is given explicitly so that the zero byte is part of the name; a C string would end
  // before it.
  EXPECT_FALSE(ZipUtil::SafeEntryPath(std::string_view("a\0b", 3)).has_value());

  TempDir tmp;
  fs::create_directories(tmp / "box/out");
  for (auto [name, want] : table) {
    if (want) continue;
    SCOPED_TRACE(name);
    LogCapture log;
    // The good entry comes first, so each round shows that unpacking had started and then stopped
    // at the refused name.
    const Bytes zip = RawArchive({{"fine.txt", "ok"}, {name, "escaped"}});
    EXPECT_FALSE(ZipUtil::UnzipFile(zip, tmp / "box/out", ""));
    EXPECT_TRUE(log.Has("[ZipUtility.UnzipFile]: "));
    EXPECT_EQ(ReadFile(tmp / "box/out/fine.txt"), "ok");  // what came before stays
  }
  // Nothing landed anywhere but in the output folder.
  EXPECT_EQ(Tree(tmp / "box"), (std::map<std::string, std::string>{{"out", "<dir>"}, {"out/fine.txt", "ok"}}));

  // A link planted inside the folder does not lead out of it.
  fs::create_directories(tmp / "outside");
  fs::create_symlink(tmp / "outside", tmp / "box/out/link");
  EXPECT_FALSE(ZipUtil::UnzipFile(RawArchive({{"link/x.txt", "x"}}), tmp / "box/out", ""));
  // The sub folder does not exist yet, so this also checks that no folder is created through the
  // link.
  EXPECT_FALSE(ZipUtil::UnzipFile(RawArchive({{"link/sub/x.txt", "x"}}), tmp / "box/out", ""));
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  // The link's target does not exist. Opening the link for writing would create that file in the
  // other folder, so the link itself has to be noticed.
  fs::create_symlink(tmp / "outside/f.txt", tmp / "box/out/flink.txt");
  EXPECT_FALSE(ZipUtil::UnzipFile(RawArchive({{"flink.txt", "x"}}), tmp / "box/out", ""));
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  // Allowed names resolve inside.
  EXPECT_TRUE(ZipUtil::UnzipFile(RawArchive({{"a/../b.txt", "b"}}, "pw"), tmp / "box/out", "pw"));
  EXPECT_EQ(ReadFile(tmp / "box/out/b.txt"), "b");
}

TEST(ZipUtil, LuaCallbackLogsTheOutcome) {
  LogCapture log;
  ostrel::LuaUnzipCallback cb;
  ZipUtil::EntryMap map;
  EXPECT_TRUE(ZipUtil::UnzipFile(RawArchive({{"Main.bytes", "return 1"}}), map, "", &cb));
  // The same callback and map are used again; the callback keeps no outcome from the first run and
  // logs False for this one.
  EXPECT_FALSE(ZipUtil::UnzipFile(B("garbage"), map, "", &cb));
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "==============tmp: unzip all complete  True"), log.lines.end());
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "==============tmp: unzip all complete  False"),
            log.lines.end());
}

}  // namespace
