/*
 * Exercises the SQLite-backed preference store and the static PlayerPrefs front end, mostly on
 * what survives a reopen, a kill or a damaged file. The usual path is to write entries, end the
 * store by closing it or by killing a forked child that owns it, perhaps alter the bytes on disk,
 * then open the path again and compare. A child reports over a pipe when it has reached a known
 * point, and the parent waits for that before it kills. LogCapture and a fixed clock make error
 * reports and the names of files set aside predictable.
 */
#include "engine/io/prefs_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/io/data_paths.h"
#include "engine/io/player_prefs.h"
#include "tests/engine/io/temp_dir.h"

namespace engine {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Collects what is logged while it lives. The sink holds a pointer to this object, so the
// destructor has to remove it; the mutex allows for logging from other threads. Declare it before
// the store, so that it outlives the store and catches its last messages.
struct LogCapture {
  struct Line {
    LogType type;
    std::string text;
  };
  std::mutex mutex;
  std::vector<Line> lines;
  LogCapture() {
    Log::SetSink([this](LogType type, std::string_view text, std::string_view) {
      std::lock_guard lock(mutex);
      lines.push_back({type, std::string(text)});
    });
  }
  ~LogCapture() { Log::ResetSink(); }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.type >= LogType::Error) out.push_back(l.text);
    return out;
  }
};

// 2024-01-02 03:04:05 local time.
std::chrono::system_clock::time_point FixedTime() {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

PrefsStore::Options FixedClock() {
  PrefsStore::Options o;
  o.now = FixedTime;
  return o;
}

// Asks SQLite itself, past the store, whether the file is sound; a healthy one gives the single
// row "ok". Without SQLITE_OPEN_CREATE a file that is not there is an error and is not created
// empty. The text is copied before sqlite3_finalize frees it, and the statement goes before the
// connection, which could not close otherwise.
std::string IntegrityCheck(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
      result = sqlite3_errmsg(db);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

TEST(PrefsStore, TypedEntriesSetGetHasDelete) {
  TempDir dir;
  PrefsStore store(dir / "prefs.db");

  EXPECT_FALSE(store.HasKey("name"));
  EXPECT_EQ(store.GetString("name"), "");
  EXPECT_EQ(store.GetString("name", "anon"), "anon");
  EXPECT_EQ(store.GetInt("level", 7), 7);
  EXPECT_EQ(store.GetFloat("speed", 1.5f), 1.5f);

  // The explicit length keeps the zero byte inside the text; built from the bare literal the
  // string would end after the "a".
  const std::string bytes("a\0b \xc3\xa9\xe4\xb8\xad", 8);
  store.SetString("name", bytes);
  store.SetString("", "empty key");
  store.SetString("blank", "");
  store.SetInt("level", -2147483647 - 1);
  store.SetFloat("speed", 3.14159274f);
  EXPECT_EQ(store.GetString("name"), bytes);
  EXPECT_EQ(store.GetString(""), "empty key");
  EXPECT_EQ(store.GetString("blank", "x"), "");
  EXPECT_EQ(store.GetInt("level"), -2147483647 - 1);
  EXPECT_EQ(store.GetFloat("speed"), 3.14159274f);
  EXPECT_TRUE(store.HasKey("blank"));

  store.SetInt("level", 5);  // overwrite, and change of type
  store.SetString("speed", "fast");
  EXPECT_EQ(store.GetInt("level"), 5);
  EXPECT_EQ(store.GetString("speed"), "fast");
  EXPECT_EQ(store.GetFloat("speed", -1.0f), -1.0f);

  store.DeleteKey("name");
  store.DeleteKey("never there");
  EXPECT_FALSE(store.HasKey("name"));
  EXPECT_EQ(store.GetString("name", "gone"), "gone");
  // Five keys were written (name, the empty key, blank, level and speed) and name was deleted,
  // which leaves 4; overwriting added none.
  EXPECT_EQ(store.count(), 4u);

  store.DeleteAll();
  EXPECT_EQ(store.count(), 0u);
  EXPECT_FALSE(store.HasKey("level"));
  store.SetInt("after", 1);  // the store goes on working after DeleteAll
  EXPECT_EQ(store.GetInt("after"), 1);
}

// Values are not converted between types: the string "12" is not parsed as a number, and an int 12
// does not read as 12.0. A mismatch acts like an absent key and gives the caller's default.
TEST(PrefsStore, OtherTypeThanStoredReadsAsDefault) {
  TempDir dir;
  PrefsStore store(dir / "prefs.db");
  store.SetString("s", "12");
  store.SetInt("i", 12);
  store.SetFloat("f", 12.0f);

  EXPECT_EQ(store.GetInt("s", -1), -1);
  EXPECT_EQ(store.GetFloat("s", -1.0f), -1.0f);
  EXPECT_EQ(store.GetString("i", "d"), "d");
  EXPECT_EQ(store.GetFloat("i", -1.0f), -1.0f);
  EXPECT_EQ(store.GetString("f", "d"), "d");
  EXPECT_EQ(store.GetInt("f", -1), -1);

  // Also after a round trip through the file.
  store.Close();
  // Close() wrote the entries without a Save(), and each one's type must come back from the file
  // with its value.
  PrefsStore again(dir / "prefs.db");
  EXPECT_EQ(again.GetInt("s", -1), -1);
  EXPECT_EQ(again.GetInt("i", -1), 12);
  EXPECT_EQ(again.GetInt("f", -1), -1);
  EXPECT_EQ(again.GetFloat("f", -1.0f), 12.0f);
}

TEST(PrefsStore, SavedEntriesSurviveReopenAndUnsavedOnesOnlyOnClose) {
  TempDir dir;
  const auto file = dir / "sub" / "prefs.db";  // the folder is created
  {
    PrefsStore store(file);
    store.SetString("keep", "v1");
    store.SetInt("n", 1);
    store.SetFloat("f", 0.1f);
    // Ordinary == cannot check all of these special floats after the reopen: NaN equals nothing,
    // and -0.0 equals 0.0. The reads below use isnan and signbit for that reason.
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store.SetFloat("-inf", -std::numeric_limits<float>::infinity());
    store.SetFloat("-0", -0.0f);
    store.SetString("drop", "x");
    EXPECT_TRUE(store.hasUnsavedChanges());
    store.Save();
    EXPECT_FALSE(store.hasUnsavedChanges());

    store.DeleteKey("drop");
    store.SetInt("n", 2);
    store.Save();
    store.SetString("late", "closed cleanly");  // saved by the destructor
  }
  // Passes when the log is gone or has 0 bytes. The exists test comes first because file_size
  // throws for a path that is not there.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal") &&
               std::filesystem::file_size(file.string() + "-wal") > 0)
      << "a clean close folds the log into the main file";
  {
    PrefsStore store(file);
    EXPECT_EQ(store.GetString("keep"), "v1");
    EXPECT_EQ(store.GetInt("n"), 2);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(store.GetFloat("f")), std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_TRUE(std::isnan(store.GetFloat("nan")));
    EXPECT_EQ(store.GetFloat("-inf"), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::signbit(store.GetFloat("-0", 1.0f)));
    EXPECT_FALSE(store.HasKey("drop"));
    EXPECT_EQ(store.GetString("late"), "closed cleanly");
    EXPECT_TRUE(store.damagedPath().empty());

    store.DeleteAll();
    store.SetInt("only", 1);
    store.Save();
  }
  PrefsStore store(file);
  EXPECT_EQ(store.count(), 1u);
  EXPECT_EQ(store.GetInt("only"), 1);
  store.Close();
  EXPECT_FALSE(store.isOpen());
  EXPECT_THROW(store.GetInt("only"), InvalidOperationError);
  store.Close();  // twice is fine
}

// Runs `body` in a forked child; returns its pid and the read end of a pipe
// the child reports progress on.
template <class Body>
std::pair<pid_t, int> Fork(Body body) {
  // The parent closes its copy of the write end, so its read returns 0 if the child dies without a
  // word, instead of waiting for ever. The child leaves through _exit, which runs no exit handlers
  // and does not return into the test runner. Its codes show up in the wait status: 2 for an
  // exception, 3 for a body that returned, 4 and 5 from the bodies themselves.
  int fds[2];
  if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    try {
      body(fds[1]);
    } catch (...) {
      _exit(2);
    }
    _exit(3);  // the body never ends on its own
  }
  close(fds[1]);
  return {pid, fds[0]};
}

void Kill(pid_t pid) {
  // SIGKILL cannot be caught, so no destructor runs and nothing is saved on the way out. If the
  // child had already ended by itself, waitpid still hands over its own status and the check
  // reports it.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended early, status " << status;
}

TEST(PrefsStore, EverySavedEntryKeptWhenKilledRightAfterSave) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  constexpr int kSaved = 300;
  auto [pid, from] = Fork([&](int to) {
    PrefsStore store(file);
    for (int i = 0; i < kSaved; ++i) {
      store.SetString("s" + std::to_string(i), "value " + std::to_string(i));
      store.SetInt("i" + std::to_string(i), i * 7 - 1000);
      store.SetFloat("f" + std::to_string(i), static_cast<float>(i) / 3.0f);
    }
    store.SetInt("counter", 1);
    store.Save();
    // Sent after Save() has returned, so once the parent reads it, all 901 entries must be on
    // disk.
    const char byte = 1;
    if (write(to, &byte, 1) != 1) _exit(4);
    for (long n = 0;; ++n) {  // unsaved writes until killed
      // None of this is saved, so the kill lands among pending writes. They touch saved keys too:
      // counter goes to 2 and s0 is deleted, and neither change may show after the reopen.
      store.SetString("junk" + std::to_string(n), std::string(100, 'j'));
      store.SetInt("counter", 2);
      store.DeleteKey("s0");
    }
  });
  char byte = 0;
  ASSERT_EQ(read(from, &byte, 1), 1);
  Kill(pid);
  close(from);

  EXPECT_EQ(IntegrityCheck(file), "ok");
  PrefsStore store(file);
  EXPECT_TRUE(store.damagedPath().empty());
  EXPECT_TRUE(store.damagedLogPath().empty());  // a log cut by a kill is no damage
  EXPECT_EQ(store.count(), 3u * kSaved + 1);
  for (int i = 0; i < kSaved; ++i) {
    ASSERT_EQ(store.GetString("s" + std::to_string(i)), "value " + std::to_string(i)) << i;
    ASSERT_EQ(store.GetInt("i" + std::to_string(i), 1), i * 7 - 1000) << i;
    ASSERT_EQ(store.GetFloat("f" + std::to_string(i), -1.0f), static_cast<float>(i) / 3.0f) << i;
  }
  EXPECT_EQ(store.GetInt("counter"), 1);
  EXPECT_FALSE(store.HasKey("junk0"));
}

TEST(PrefsStore, KilledWhileSavingKeepsWholeSavesOnly) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  constexpr int kBatch = 50;
  constexpr int kWaitFor = 5;
  auto [pid, from] = Fork([&](int to) {
    PrefsStore store(file);
    for (int b = 1;; ++b) {  // each Save writes one whole batch and its number
      for (int i = 0; i < kBatch; ++i) store.SetInt("b" + std::to_string(i), b);
      store.SetInt("batch", b);
      store.Save();
      const char byte = 1;
      // Just the first five batches are reported; later ones write nothing, so the child cannot
      // block on a full pipe that nobody reads.
      if (b <= kWaitFor && write(to, &byte, 1) != 1) _exit(4);
    }
  });
  for (int i = 0; i < kWaitFor; ++i) {
    char byte = 0;
    ASSERT_EQ(read(from, &byte, 1), 1);
  }
  Kill(pid);
  close(from);

  EXPECT_EQ(IntegrityCheck(file), "ok");
  PrefsStore store(file);
  // The kill may fall inside a save, so the exact number is open, but it is at least 5. What
  // counts is that all 50 keys carry the same number: a save of batch 9 cut short must leave 8
  // everywhere.
  const int batch = store.GetInt("batch");
  EXPECT_GE(batch, kWaitFor);
  for (int i = 0; i < kBatch; ++i) ASSERT_EQ(store.GetInt("b" + std::to_string(i)), batch) << i;
}

std::string Garbage(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A real store file whose table pages are then overwritten.
std::string CorruptStoreBytes(const std::filesystem::path& scratch) {
  {
    PrefsStore store(scratch);
    for (int i = 0; i < 2000; ++i) store.SetString("key" + std::to_string(i), std::string(40, 'v'));
  }
  std::string bytes = ReadFile(scratch);
  if (bytes.size() < 4 * 4096) throw std::runtime_error("store smaller than expected");
  // Overwrites offsets 4104 to 12287, that is the second and third 4096-byte page but for the
  // first 8 bytes. The first page with the file header stays whole, so the file still looks like a
  // database.
  for (std::size_t i = 4096 + 8; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xa5);
  return bytes;
}

// Builds a sound database whose prefs table has the columns a and b. SQLite opens it without
// complaint, so it takes a check of the layout to turn it down.
std::string OtherLayoutBytes(const std::filesystem::path& scratch) {
  sqlite3* db = nullptr;
  sqlite3_open(scratch.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE prefs(a, b); INSERT INTO prefs VALUES(1, 2)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadFile(scratch);
}

// A damaged log would make SQLite drop every save after the damage without a
// word: the log is copied aside as found and the loss reported.
TEST(PrefsStore, DamagedLogIsCopiedAsideAndReported) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  constexpr int kSaves = 25;
  auto [pid, from] = Fork([&](int to) {
    PrefsStore store(file);
    for (int i = 0; i < kSaves; ++i) {
      store.SetInt("save" + std::to_string(i), i);
      store.Save();
    }
    const char byte = 1;
    if (write(to, &byte, 1) != 1) _exit(4);
    // Waiting here keeps the store open until the kill; a clean end would fold the log into the
    // main file and leave nothing to damage.
    for (;;) pause();
  });
  char byte = 0;
  ASSERT_EQ(read(from, &byte, 1), 1);
  Kill(pid);
  close(from);

  const auto wal = std::filesystem::path(file.string() + "-wal");
  std::string log_bytes = ReadFile(wal);
  // A log is a 32-byte header followed by frames of 24 bytes plus one page, so this asks for more
  // than ten frames, 41232 bytes.
  ASSERT_GT(log_bytes.size(), 32u + 10 * (24 + 4096)) << "the saves are in the log";
  const std::size_t page = 4096;
  // Three frames of 4120 bytes come first, so the byte hit is at 32 + 12360 + 24 + 100 = 12516.
  // The xor is sure to change it, so the checksum of that frame no longer matches and SQLite stops
  // reading before it.
  log_bytes[32 + 3 * (24 + page) + 24 + 100] ^= 0x5a;  // a byte of the fourth frame's page
  WriteFile(wal, log_bytes);

  LogCapture log;
  PrefsStore store(file, FixedClock());
  EXPECT_TRUE(store.damagedPath().empty());
  EXPECT_EQ(store.damagedLogPath(), dir / "prefs.db.damaged-20240102-030405-wal");
  EXPECT_TRUE(ReadFile(store.damagedLogPath()) == log_bytes) << "the copy is the log as found";
  const auto errors = log.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Preferences log " + wal.string() + " is damaged (frame 4 of"), std::string::npos)
      << errors[0];
  EXPECT_LT(store.count(), static_cast<std::size_t>(kSaves));  // what SQLite could read
}

TEST(PrefsStore, AnEmptyFileBesideALogOpensWithTheLogCopiedAsideAndAFileSizeLimitIsAnError) {
  {
    // The file cut to 0 bytes after a kill left saves in the log: SQLite
    // would delete that log unread, so it is copied aside and reported, and
    // the store opens. (An empty file with no log is set aside, above.)
    TempDir dir;
    const auto file = dir / "prefs.db";
    auto [pid, from] = Fork([&](int to) {
      PrefsStore store(file);
      store.SetInt("coins", 42);
      store.Save();
      const char byte = 1;
      if (write(to, &byte, 1) != 1) _exit(4);
      for (;;) pause();
    });
    char byte = 0;
    ASSERT_EQ(read(from, &byte, 1), 1);
    Kill(pid);
    close(from);
    WriteFile(file, "");
    const std::string logBytes = ReadFile(file.string() + "-wal");
    ASSERT_GT(logBytes.size(), 32u);
    LogCapture log;
    {
      PrefsStore store(file, FixedClock());
      EXPECT_TRUE(store.damagedPath().empty());
      EXPECT_EQ(store.damagedLogPath(), dir / "prefs.db.damaged-20240102-030405-wal");
      EXPECT_TRUE(ReadFile(store.damagedLogPath()) == logBytes);
      const auto errors = log.Errors();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("is damaged (the preferences file beside it is empty"), std::string::npos) << errors[0];
      store.SetInt("coins", 7);
    }
    EXPECT_EQ(PrefsStore(file).GetInt("coins"), 7);
  }
  // Past `ulimit -f` a save fails as an IOError instead of SIGXFSZ ending the process.
  TempDir dir;
  auto [pid, from] = Fork([&](int to) {
    PrefsStore store(dir / "prefs.db");
    // Set in the child, after the store has opened, so the test process keeps its own limit and
    // the opening is not affected. The value of 1 MiB is sixteen times the 64 KiB allowed.
    rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
    store.SetString("big", std::string(1 << 20, 'x'));
    char result = 'n';
    try {
      store.Save();
    } catch (const IOError&) {
      result = 'y';
    }
    if (write(to, &result, 1) != 1) _exit(4);
    _exit(0);
  });
  char result = 0;
  // Not an ASSERT, so the child is still reaped below when it died without an answer.
  EXPECT_EQ(read(from, &result, 1), 1);
  close(from);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(result, 'y');
}

TEST(PrefsStore, DamagedFileIsSetAsideIntactAndReported) {
  struct Case {
    const char* name;
    std::string (*bytes)(const std::filesystem::path& scratch);
  };
  // The literal in the header case has 15 characters; length 16 takes in its terminating zero,
  // which belongs to the SQLite file header, and 4080 bytes of noise fill up one 4096-byte page.
  const Case cases[] = {
      {"garbage", [](const std::filesystem::path&) { return Garbage(8192); }},
      {"short text", [](const std::filesystem::path&) { return std::string("not a database\n"); }},
      {"header then garbage",
       [](const std::filesystem::path&) { return std::string("SQLite format 3", 16) + Garbage(4080); }},
      {"corrupt table pages", CorruptStoreBytes},
      {"another program's table", OtherLayoutBytes},
      {"empty, with no log beside it", [](const std::filesystem::path&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "prefs.db";
    const std::string bytes = c.bytes(dir / "scratch.db");
    WriteFile(file, bytes);

    LogCapture log;
    std::filesystem::path aside;
    {
      PrefsStore store(file, FixedClock());
      aside = store.damagedPath();
      EXPECT_EQ(aside, dir / "prefs.db.damaged-20240102-030405");
      EXPECT_EQ(store.count(), 0u);
      store.SetString("fresh", "yes");
      store.Save();
    }
    EXPECT_TRUE(ReadFile(aside) == bytes) << "the damaged file keeps its bytes";
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The added space matters: the name of the file set aside starts with the same path, and
    // without the space it could satisfy this check alone.
    EXPECT_NE(errors[0].find(file.string() + " "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(aside.string()), std::string::npos) << errors[0];

    PrefsStore store(file);
    EXPECT_TRUE(store.damagedPath().empty());
    EXPECT_EQ(store.GetString("fresh"), "yes");
  }
}

TEST(PrefsStore, SecondDamageInTheSameSecondGetsItsOwnName) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  LogCapture log;
  WriteFile(file, "first damaged file");
  PrefsStore(file, FixedClock()).Close();
  // Replaces the fresh store that the line above left at the path, so the next open finds damage
  // again at the same clock reading.
  WriteFile(file, "second damaged file");
  PrefsStore store(file, FixedClock());

  EXPECT_EQ(store.damagedPath(), dir / "prefs.db.damaged-20240102-030405-2");
  EXPECT_EQ(ReadFile(dir / "prefs.db.damaged-20240102-030405"), "first damaged file");
  EXPECT_EQ(ReadFile(store.damagedPath()), "second damaged file");
}

TEST(PrefsStore, DamagedFileNameComesFromTheLocalClock) {
  struct Pin {
    // 2023-12-31 23:59:58 UTC, seen at UTC+08:00.
    Pin() { LocalClock::SetFixed(1704067198000, 8 * 60); }
    ~Pin() { LocalClock::Reset(); }
  } pin;
  TempDir dir;
  const auto file = dir / "prefs.db";
  WriteFile(file, Garbage(4096));
  LogCapture log;
  // No options are passed, so the time comes from LocalClock: eight hours on from 23:59:58 is
  // 07:59:58 on the next day, in a new year.
  PrefsStore store(file);
  EXPECT_EQ(store.damagedPath(), dir / "prefs.db.damaged-20240101-075958");
}

TEST(PrefsStore, LeftoverLogOfDamagedFileMovesWithIt) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  WriteFile(file, Garbage(4096));
  // SQLite pairs a log with its database by name. Left in place, this one would sit beside the
  // fresh file made at the same path.
  WriteFile(file.string() + "-wal", "stale log");
  LogCapture log;
  PrefsStore store(file, FixedClock());
  EXPECT_EQ(ReadFile(store.damagedPath().string() + "-wal"), "stale log");
  store.SetInt("x", 1);
  store.Save();
  EXPECT_EQ(store.GetInt("x"), 1);
}

TEST(PrefsStore, OpenFailureThatIsNotDamageLeavesThePathAlone) {
  TempDir dir;
  const auto file = dir / "prefs.db";
  // Puts a folder where the file should be, which SQLite cannot open as a database. That says
  // nothing about damaged preferences, so nothing may be renamed.
  std::filesystem::create_directories(file / "inside");
  LogCapture log;
  try {
    PrefsStore store(file);
    ADD_FAILURE() << "opened a folder";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
}

class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataPaths::SetPersistentDataPath((dir_ / "data").string());
    PlayerPrefs::Reset();
  }
  void TearDown() override {
    PlayerPrefs::Reset();
    DataPaths::Reset();
  }
  TempDir dir_;
};

TEST_F(PlayerPrefsTest, OpensLazilyInTheWritableDataFolder) {
  EXPECT_EQ(PlayerPrefs::path(), dir_ / "data" / "prefs.db");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "prefs.db"));
  PlayerPrefs::SetInt("level", 3);
  PlayerPrefs::SetString("name", "ann");
  EXPECT_EQ(PlayerPrefs::GetInt("level"), 3);
  EXPECT_TRUE(PlayerPrefs::HasKey("name"));
  EXPECT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::SetFloat("volume", 0.5f);
  PlayerPrefs::Close();  // saves

  // Read through a separate store, so the values must come from the file and not from memory;
  // volume was set after the last Save() and got there through Close().
  PrefsStore store(dir_ / "data" / "prefs.db");
  EXPECT_EQ(store.GetInt("level"), 3);
  EXPECT_EQ(store.GetFloat("volume"), 0.5f);
  store.Close();

  PlayerPrefs::UseFile(dir_ / "other.db");
  EXPECT_FALSE(PlayerPrefs::HasKey("level"));
  // Drops the UseFile choice, so the next call goes back to the default path and finds ann again.
  PlayerPrefs::Reset();
  EXPECT_EQ(PlayerPrefs::GetString("name"), "ann");
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("name"));
}

TEST_F(PlayerPrefsTest, UnopenableFileKeepsEntriesInMemoryAndSaveSaysSo) {
  std::filesystem::create_directories(dir_ / "blocked.db");
  PlayerPrefs::UseFile(dir_ / "blocked.db");
  LogCapture log;
  // The open is tried here and fails, since a folder has the name. The entry lives in memory, so
  // reading it works while Save() must return false.
  PlayerPrefs::SetInt("n", 1);
  EXPECT_EQ(PlayerPrefs::GetInt("n"), 1);
  EXPECT_FALSE(PlayerPrefs::Save());
  const auto errors = log.Errors();
  ASSERT_EQ(errors.size(), 2u);  // once when opening, once for the Save
  EXPECT_NE(errors[0].find((dir_ / "blocked.db").string()), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace engine
