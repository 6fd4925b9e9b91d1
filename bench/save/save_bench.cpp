// Saved data: flushing 1,000 dirty records of 1 KiB and one store save,
// beside the limit of writing the same stored bytes in one SQLite transaction
// directly; encrypted get/set rates; bit-array bulk operations beside a
// vector<bool> loop.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/io/player_prefs.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/save/bool_array.h"
#include "host/save/encrypt_player_prefs.h"
#include "host/save/saved_data.h"

namespace {

// Measures what saving game data costs, from whole records down to single encrypted values and
// packed bit arrays. Each storage benchmark works in its own temporary folder, held by a local
// declared first so that it is removed after everything else there. Those using the preferences
// store point the global store at a file in that folder and reset it before they return. The
// bit-array benchmarks touch no files and get repeatable input from fixed seeds.
struct Dir {
  std::filesystem::path path;
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "save-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so it needs a writable string, and
    // returns that same buffer.
    path = mkdtemp(pattern.data());
  }
  ~Dir() { std::filesystem::remove_all(path); }
};

class Quiet : public ostrel::ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(ostrel::LogLvl, std::string_view) override {}
};

// Two separate logs have to be quieted: the engine's by its minimum level, the host's by replacing
// its logger.
void Silence() {
  engine::Log::SetMinimum(engine::LogType::Error);
  ostrel::LogSystem::SetLogger(std::make_shared<Quiet>());
}

// A record of about 1 KiB. The describe macro lists the members that code walking the description
// can see, so a new field has to be added there too.
class Blob : public ostrel::PureData {
 public:
  int round = 0;
  std::string text;  // 1 KiB
  BOOST_DESCRIBE_CLASS(Blob, (ostrel::PureData), (round, text), (), ())
};

constexpr int kRecords = 1000;

void BM_FlushDirtyRecordsAndSave(benchmark::State& state) {
  Dir dir;
  Silence();
  engine::PlayerPrefs::UseFile(dir.path / "prefs.db");
  std::vector<std::unique_ptr<ostrel::SavedData>> nodes;
  // A second handle to each record, so the loop can change it after it was handed to its node.
  std::vector<std::shared_ptr<Blob>> data;
  for (int i = 0; i < kRecords; ++i) {
    nodes.push_back(std::make_unique<ostrel::SavedData>("record/" + std::to_string(i)));
    data.push_back(std::make_shared<Blob>());
    // Neighbouring records get different letters: record 27 is 1,024 times 'b'.
    data.back()->text.assign(1024, char('a' + i % 26));
    nodes.back()->SetData(data.back());
  }
  int round = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < kRecords; ++i) {
      // A new number each round, so the record differs from the one stored the round before. The
      // change has to come before the flush.
      data[i]->round = round;
      nodes[i]->SetDirty();
      nodes[i]->Flush();
    }
    // One save covers all 1,000 flushed records, matching the single transaction of the SQLite
    // benchmark.
    if (!ostrel::SavedData::Save()) state.SkipWithError("save failed");
  }
  // Adds up the stored sizes after the timing, looking each value up by its hashed key. The nodes
  // must still exist, as they supply the keys.
  for (int i = 0; i < kRecords; ++i)
    bytes += engine::PlayerPrefs::GetString(ostrel::EncryptPlayerPrefs::GetHash(nodes[i]->GetKey())).size();
  state.counters["stored_bytes_per_round"] = double(bytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
  // The nodes go before the store and the shared instances are reset.
  nodes.clear();
  engine::PlayerPrefs::Reset();
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_FlushDirtyRecordsAndSave)->Unit(benchmark::kMillisecond);

// The limit: the same number of rows of the same stored size (hashed key,
// Base64 of the encrypted ~1.1 KiB JSON) upserted in one transaction with the
// store's settings (WAL, synchronous=FULL).
void BM_SqliteOneTransactionLimit(benchmark::State& state) {
  Dir dir;
  sqlite3* db = nullptr;
  sqlite3_open((dir.path / "limit.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE prefs(k TEXT PRIMARY KEY, type INTEGER NOT NULL, v BLOB) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  // Prepared once, so parsing the SQL is not timed. The first round inserts the rows; later rounds
  // hit the conflict clause and update them.
  sqlite3_stmt* up = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO prefs(k, type, v) VALUES(?1, 0, ?2) "
                     "ON CONFLICT(k) DO UPDATE SET type = excluded.type, v = excluded.v",
                     -1, &up, nullptr);
  std::vector<std::string> keys;
  for (int i = 0; i < kRecords; ++i) keys.push_back(ostrel::EncryptPlayerPrefs::GetHash("record/" + std::to_string(i)));
  // Every byte changes from one round to the next, as cipher text does (SQLite
  // skips rewriting overflow pages whose bytes did not change).
  std::string values[2] = {std::string(1408, 'v'), std::string(1408, 'w')};  // the stored size of one record
  // Steps through the capitals by 7: A, H, O, V, C. The other value is all lower-case w, so the
  // two differ in every byte.
  for (std::size_t i = 0; i < values[0].size(); ++i) values[0][i] = char('A' + (i * 7) % 26);
  int round = 0;
  for (auto _ : state) {
    const std::string& value = values[++round % 2];
    // One transaction around all rows means one commit to make durable instead of 1,000.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& k : keys) {
      // SQLITE_STATIC means SQLite makes no copy, so the keys and values must stay unchanged while
      // bound; both outlive the loop.
      sqlite3_bind_text(up, 1, k.data(), int(k.size()), SQLITE_STATIC);
      sqlite3_bind_text(up, 2, value.data(), int(value.size()), SQLITE_STATIC);
      sqlite3_step(up);
      // A statement that has been stepped must be reset before it can be bound again.
      sqlite3_reset(up);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one open.
  sqlite3_finalize(up);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteOneTransactionLimit)->Unit(benchmark::kMillisecond);

void BM_EncryptedSetInt(benchmark::State& state) {
  Dir dir;
  Silence();
  engine::PlayerPrefs::UseFile(dir.path / "prefs.db");
  int i = 0;
  // Counts up, so each call stores a value different from the last.
  for (auto _ : state) ostrel::EncryptPlayerPrefs::SetInt("player.level", i++);
  state.SetItemsProcessed(state.iterations());
  engine::PlayerPrefs::Reset();
}
BENCHMARK(BM_EncryptedSetInt);

void BM_EncryptedGetInt(benchmark::State& state) {
  Dir dir;
  Silence();
  engine::PlayerPrefs::UseFile(dir.path / "prefs.db");
  // Stored beforehand, so the reads find a value instead of falling back to the default 0.
  ostrel::EncryptPlayerPrefs::SetInt("player.level", 12345);
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptPlayerPrefs::GetInt("player.level", 0));
  state.SetItemsProcessed(state.iterations());
  engine::PlayerPrefs::Reset();
}
BENCHMARK(BM_EncryptedGetInt);

// 1,048,576 bits, that is 32,768 words of 32 bits or 131,072 bytes.
constexpr int kMbit = 1 << 20;

ostrel::BoolArray RandomBits(unsigned seed) {
  std::vector<std::uint32_t> words(kMbit / 32);
  // A linear congruential generator that relies on unsigned wrap-around; each word is also the
  // next seed. Seed 1 gives 1015568748 as its first word.
  for (auto& w : words) w = seed = seed * 1664525u + 1013904223u;
  return ostrel::BoolArray(std::span<const std::uint32_t>(words));
}

void BM_BoolArrayXor1Mbit(benchmark::State& state) {
  ostrel::BoolArray a = RandomBits(1), b = RandomBits(2);
  for (auto _ : state) {
    // Works in place, so a second pass restores the original bits; the amount of work is the same
    // either way.
    a.Xor(b, 0);
    benchmark::DoNotOptimize(a.words().data());
  }
  state.SetBytesProcessed(state.iterations() * kMbit / 8);
}
BENCHMARK(BM_BoolArrayXor1Mbit);

// Peer: the same Xor one bit at a time over vector<bool>.
void BM_VectorBoolXor1Mbit(benchmark::State& state) {
  std::vector<bool> a = RandomBits(1).ToArray(), b = RandomBits(2).ToArray();
  for (auto _ : state) {
    // On bools, != is the exclusive or.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = a[i] != b[i];
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(state.iterations() * kMbit / 8);
}
BENCHMARK(BM_VectorBoolXor1Mbit);

void BM_BoolArrayXorUnaligned1Mbit(benchmark::State& state) {
  // 13 is not a multiple of 32, so the words of the two arrays do not line up. Taking 100 bits off
  // b lets it end inside a: 1,048,476 + 13 is below 1,048,576.
  ostrel::BoolArray a = RandomBits(1), b = RandomBits(2).GetBits(0, kMbit - 100);
  for (auto _ : state) {
    a.Xor(b, 13);
    benchmark::DoNotOptimize(a.words().data());
  }
  state.SetBytesProcessed(state.iterations() * kMbit / 8);
}
BENCHMARK(BM_BoolArrayXorUnaligned1Mbit);

void BM_BoolArrayToHexString1Mbit(benchmark::State& state) {
  const ostrel::BoolArray a = RandomBits(3);
  for (auto _ : state) benchmark::DoNotOptimize(a.ToHexString());
  state.SetBytesProcessed(state.iterations() * kMbit / 8);
}
BENCHMARK(BM_BoolArrayToHexString1Mbit);

}  // namespace

BENCHMARK_MAIN();
