// A child process saves records in a loop and is killed with SIGKILL at
// random moments; after every kill each record reads back complete, all of
// them from the same save, never older than what was seen before, and the
// file passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/base/log.h"
#include "engine/io/player_prefs.h"
#include "host/core/log_system.h"
#include "host/core/testing/clean_state.h"
#include "host/save/encrypt_player_prefs.h"
#include "host/save/saved_data.h"
#include "tests/host/crypto/test_support.h"

namespace {

using ostrel::SavedData;

constexpr int kRecords = 20;

class Counter : public ostrel::PureData {
 public:
  int gen = 0;
  std::string fill;  // derived from gen and the record's index: a torn record shows
  BOOST_DESCRIBE_CLASS(Counter, (ostrel::PureData), (gen, fill), (), ())
};

std::string Fill(int gen, int index) {
  std::string s;
  for (int i = 0; s.size() < 300; ++i) s += std::to_string(gen * 131 + index * 7 + i);
  return s;
}

class Quiet : public ostrel::ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(ostrel::LogLvl, std::string_view) override {}
};

[[noreturn]] void RunChild(const std::filesystem::path& file, int startGen, int notifyFd) {
  engine::Log::SetMinimum(engine::LogType::Exception);
  ostrel::LogSystem::SetLogger(std::make_shared<Quiet>());
  engine::PlayerPrefs::UseFile(file);
  std::vector<std::unique_ptr<SavedData>> nodes;
  std::vector<std::shared_ptr<Counter>> data;
  for (int i = 0; i < kRecords; ++i) {
    nodes.push_back(std::make_unique<SavedData>("rec" + std::to_string(i)));
    data.push_back(std::make_shared<Counter>());
    nodes.back()->SetData(data.back());
  }
  for (int gen = startGen;; ++gen) {
    for (int i = 0; i < kRecords; ++i) {
      data[i]->gen = gen;
      data[i]->fill = Fill(gen, i);
      nodes[i]->SetDirty();
      nodes[i]->Flush();
    }
    if (!SavedData::Save()) ::_exit(3);
    const char one = 1;
    if (::write(notifyFd, &one, 1) != 1) ::_exit(4);
  }
}

std::string IntegrityCheck(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
      out = std::string("cannot check: ") + sqlite3_errmsg(db);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return out;
}

using CrashSafety = ostrel::testing::CleanState;

TEST_F(CrashSafety, EveryRecordIsItsPreviousOrNewValueAfterASigkill) {
  test_support::TempDir tmp;
  const auto file = tmp / "prefs.db";
  std::mt19937 rng(std::random_device{}());
  int seen = 0;  // the generation every record held at the last check
  int advanced = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    engine::PlayerPrefs::Close();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunChild(file, seen + 1, fds[1]);
    }
    ::close(fds[1]);
    // Odd rounds let at least one save finish first; even ones may kill during start-up.
    if (round % 2 == 1) {
      char c;
      ASSERT_EQ(::read(fds[0], &c, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    if (!std::filesystem::exists(file)) {
      // Killed before the store was created: nothing can have been saved.
      EXPECT_EQ(seen, 0) << "the store vanished";
      continue;
    }
    // The store's own reopen recovers what the kill left in the log; the
    // check runs beside it.
    engine::PlayerPrefs::UseFile(file);
    ASSERT_EQ(IntegrityCheck(file), "ok");
    int gen = -1;
    for (int i = 0; i < kRecords; ++i) {
      const std::string key = "rec" + std::to_string(i);
      if (!ostrel::EncryptPlayerPrefs::HasKey(key)) {
        EXPECT_EQ(seen, 0) << key << " vanished";
        EXPECT_EQ(gen, -1) << key << " missing beside saved records";
        continue;
      }
      Counter c;
      engine::ReadOverJson(ostrel::EncryptPlayerPrefs::GetString(key, ""), c);
      EXPECT_EQ(c.fill, Fill(c.gen, i)) << key << " is torn";
      if (gen == -1) gen = c.gen;
      EXPECT_EQ(c.gen, gen) << key << " comes from another save";
    }
    if (gen != -1) {
      EXPECT_GE(gen, seen);
      if (gen > seen) ++advanced;
      seen = gen;
    }
  }
  engine::PlayerPrefs::Reset();
  EXPECT_GE(advanced, 10);  // every round that waited for a save saw it
}

}  // namespace
