/*
 * Keeps preferences in memory and mirrors them to one SQLite file. Opening inspects the file and
 * its log, loads the rows into `entries` and prepares the statements that saving uses. Reads are
 * answered from `entries` alone, while changes go to both `entries` and `pending`, and a save
 * replays `pending` in a transaction. Damage found while opening travels as a Damaged exception to
 * Impl::Open, which sets the file aside and tries once more. One mutex guards the maps and the
 * connection; methods ending in Locked, and CheckOpen, expect it to be held.
 */
#include "engine/io/prefs_store.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

using Value = std::variant<std::string, std::int32_t, float>;  // index == PrefsType

// Lets the maps be searched with a string_view without building a std::string for the lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class T>
using KeyMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

// The file is not ours to read: set it aside and start again.
struct Damaged {
  std::string reason;
};

// Extended result codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff
// is 11, SQLITE_CORRUPT.
bool IsDamageCode(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      if (IsDamageCode(rc)) throw Damaged{sqlite3_errmsg(db)};
      throw IOError(sqlite3_errmsg(db));
    }
  }
  Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  // The old statement moves into the temporary on the right and is finalized when that dies;
  // CloseDb relies on this to release statements.
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The local time of `unixMs` as the engine's one local clock sees it.
std::string Stamp(std::int64_t unixMs) { return FormatDateTime(LocalClock::At(unixMs), "yyyyMMdd-HHmmss"); }

// Looks at the link itself, so a dangling symbolic link still counts as a name in use.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A column's bytes; a zero-length value has no pointer.
std::string Bytes(sqlite3_stmt* s, int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
  const int n = sqlite3_column_bytes(s, column);
  return p && n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// Appends to the file name instead of adding a path component: "prefs.db" becomes "prefs.db-wal".
fs::path WithSuffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

}  // namespace

struct PrefsStore::Impl {
  fs::path path;
  Options options;
  fs::path damagedPath;
  fs::path damagedLogPath;

  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  Statement upsert, remove, removeAll, begin, commit, rollback;

  // What readers see: the loaded rows with the unsaved changes already applied.
  KeyMap<Value> entries;
  // Holds the last change per key, so setting a key ten times between saves writes one row.
  KeyMap<std::optional<Value>> pending;  // nullopt: delete
  // Set by DeleteAll; the next save empties the table before it writes `pending`.
  bool clearAll = false;

  std::string Where(std::string_view problem) const { return path.string() + ": " + std::string(problem); }

  // Damaged is caught in Open, so this is for the opening steps; saving reports through Step
  // instead.
  [[noreturn]] void Fail(int rc, std::string_view what) {
    std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (IsDamageCode(rc)) throw Damaged{msg};
    throw IOError(Where(msg));
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      // The message is copied before sqlite3_free releases SQLite's buffer.
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      if (IsDamageCode(rc)) throw Damaged{msg};
      throw IOError(Where(msg));
    }
  }

  // Runs a statement that yields rows of one text column.
  std::vector<std::string> Column(const char* sql) {
    Statement st(db, sql);
    std::vector<std::string> rows;
    for (;;) {
      const int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(rc, sql);
      const auto* text = sqlite3_column_text(st.get(), 0);
      rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0)));
    }
    return rows;
  }

  // Statements go first, because sqlite3_close_v2 keeps a connection alive while any of its
  // statements remain. Harmless when nothing is open, so the error paths can call it at any stage.
  void CloseDb() noexcept {
    for (Statement* st : {&upsert, &remove, &removeAll, &begin, &commit, &rollback}) *st = Statement();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  void OpenDb(int flags) {
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite may hand back a handle even when opening fails. It stays in `db` to supply the
    // message, and Open's handlers close it.
    if (rc != SQLITE_OK) Fail(rc, "cannot open");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
  }

  // Looks at an existing file without writing to it, so that a file which is
  // not ours is set aside exactly as it was found.
  void Inspect() {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return;  // absent: a new store
    if (size == 0) {
      // A store we wrote has its first page on disk before its first save,
      // so an empty file was cut short. With no log beside it, it is set
      // aside as damaged. A log beside it keeps the store opening, but
      // SQLite deletes a log beside an empty file, saves and all: a log
      // holding any frame is copied aside and reported first.
      const fs::path wal = WithSuffix(path, "-wal");
      if (!Exists(wal)) throw Damaged{"the file is empty and has no log beside it"};
      const auto logSize = fs::file_size(wal, ec);
      // The log header takes 32 bytes, so a log no longer than that holds no frame worth copying.
      if (!ec && logSize > 32)
        CopyLogAside(wal, "the preferences file beside it is empty, so SQLite would drop the log unread",
                     "the store starts empty");
      else
        Log::Warning(Where("the preferences file is empty; starting a new store"));
      return;
    }
    {
      char header[16] = {};
      std::FILE* f = std::fopen(path.c_str(), "rb");
      if (!f) throw IOError(Where(std::string("cannot read: ") + std::strerror(errno)));
      const std::size_t n = std::fread(header, 1, sizeof header, f);
      std::fclose(f);
      // The 16 bytes compared include the string's terminating zero, which is part of the SQLite
      // header. A file shorter than 16 bytes fails as well.
      if (n != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)
        throw Damaged{"not a database file"};
    }
    OpenDb(SQLITE_OPEN_READONLY);
    const auto check = Column("PRAGMA integrity_check");
    // A sound database answers with the single row "ok"; otherwise the rows describe problems, and
    // the first one becomes the reason.
    if (check.size() != 1 || check[0] != "ok")
      throw Damaged{"integrity check failed: " + (check.empty() ? std::string("no answer") : check[0])};
    const auto columns = Column("SELECT name FROM pragma_table_info('prefs') ORDER BY cid");
    // No columns means there is no prefs table yet, which is accepted because OpenOnce creates it.
    if (!columns.empty() && columns != std::vector<std::string>{"k", "type", "v"})
      throw Damaged{"its prefs table has other columns"};
    CloseDb();
  }

  // The order matters: Inspect and CheckLog must run before the read-write open, which may create,
  // replay or reset files.
  void OpenOnce() {
    std::error_code ec;
    // An error here is ignored, since opening the database in a missing folder then fails and is
    // reported.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    Inspect();
    CheckLog();
    OpenDb(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

    const auto mode = Column("PRAGMA journal_mode=WAL");
    // A ":memory:" database cannot use a write-ahead log and answers "memory", which is expected
    // and gives no warning.
    if (mode.empty() || (mode[0] != "wal" && mode[0] != "memory"))
      Log::Warning(Where("write-ahead log not available; journal mode is " +
                         (mode.empty() ? std::string("unknown") : mode[0])));
    // In WAL mode, FULL syncs the log at each commit; with NORMAL a power cut could undo a save
    // that had already returned.
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS prefs(k TEXT PRIMARY KEY, type INTEGER NOT NULL, v BLOB) WITHOUT ROWID");
    Load();

    // Prepared after the table is created, because preparing a statement against a missing table
    // fails.
    upsert = Statement(db,
                       "INSERT INTO prefs(k, type, v) VALUES(?1, ?2, ?3) "
                       "ON CONFLICT(k) DO UPDATE SET type = excluded.type, v = excluded.v");
    remove = Statement(db, "DELETE FROM prefs WHERE k = ?1");
    removeAll = Statement(db, "DELETE FROM prefs");
    // IMMEDIATE takes the write lock at the start, so a save competing with another writer waits
    // or fails here and not halfway through its rows.
    begin = Statement(db, "BEGIN IMMEDIATE");
    commit = Statement(db, "COMMIT");
    rollback = Statement(db, "ROLLBACK");
  }

  // A row is accepted when its type number and its SQLite storage class agree. An Int row holding
  // 3000000000 is skipped, for instance, as it does not fit in 32 bits.
  void Load() {
    Statement st(db, "SELECT k, type, v FROM prefs");
    std::size_t skipped = 0;
    for (;;) {
      const int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(rc, "cannot read entries");
      sqlite3_stmt* s = st.get();
      std::string key = Bytes(s, 0);
      const auto type = sqlite3_column_int64(s, 1);
      // Read before the value is fetched, since SQLite leaves the column type undefined after a
      // conversion.
      const int vtype = sqlite3_column_type(s, 2);
      if (type == static_cast<int>(PrefsType::String) && (vtype == SQLITE_TEXT || vtype == SQLITE_BLOB)) {
        entries.insert_or_assign(std::move(key), Value(Bytes(s, 2)));
      } else if (type == static_cast<int>(PrefsType::Int) && vtype == SQLITE_INTEGER &&
                 sqlite3_column_int64(s, 2) >= INT32_MIN && sqlite3_column_int64(s, 2) <= INT32_MAX) {
        entries.insert_or_assign(std::move(key), Value(static_cast<std::int32_t>(sqlite3_column_int64(s, 2))));
      } else if (type == static_cast<int>(PrefsType::Float) && (vtype == SQLITE_FLOAT || vtype == SQLITE_INTEGER)) {
        entries.insert_or_assign(std::move(key), Value(static_cast<float>(sqlite3_column_double(s, 2))));
      } else if (type == static_cast<int>(PrefsType::Float) && vtype == SQLITE_TEXT && Bytes(s, 2) == "NaN") {
        entries.insert_or_assign(std::move(key), Value(std::numeric_limits<float>::quiet_NaN()));
      } else {
        // Such a key reads as absent, yet setting or deleting it still replaces or removes its row
        // at the next save.
        ++skipped;  // left in the file untouched
      }
    }
    if (skipped)
      Log::Warning(Where("skipped " + std::to_string(skipped) + " entries of an unknown type"));
  }

  fs::path FreeDamagedName() const {
    using namespace std::chrono;
    const std::int64_t now = options.now ? duration_cast<milliseconds>(options.now().time_since_epoch()).count()
                                         : LocalClock::NowUnixMs();
    const std::string base = path.string() + ".damaged-" + Stamp(now);
    fs::path candidate = base;
    // Tries the plain name, then "-2", "-3" and so on. The "-wal" name is tested too because
    // CopyLogAside may have left a log there with no main file.
    for (int n = 2; Exists(candidate) || Exists(WithSuffix(candidate, "-wal")); ++n)
      candidate = base + "-" + std::to_string(n);
    return candidate;
  }

  // SQLite reads a write-ahead log up to its first damaged frame and then
  // resets it, so damage there silently drops every save after it. A log
  // with a committed frame of its own generation past a damaged one is
  // copied aside and reported before SQLite sees it.
  void CheckLog() {
    const fs::path wal = WithSuffix(path, "-wal");
    std::error_code ec;
    const auto size = fs::file_size(wal, ec);
    // The log is read whole into memory, so one above 256 MiB is not examined. One of 32 bytes or
    // less has no frames.
    if (ec || size <= 32 || size > (std::uint64_t(256) << 20)) return;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    {
      std::FILE* f = std::fopen(wal.c_str(), "rb");
      if (!f) return;
      const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      if (n != bytes.size()) return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto be32 = [](const unsigned char* p) {
      return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    // The two accepted values differ in the lowest bit, which tells whether the checksum reads its
    // words as big-endian.
    const std::uint32_t magic = be32(b);
    if (magic != 0x377f0682u && magic != 0x377f0683u) return;
    const bool bigWords = magic & 1;
    // These run on from the header through the frames, so each checksum depends on all the bytes
    // summed before it. Past a damaged frame nothing can be verified this way, which is why the
    // later search compares salts alone.
    std::uint32_t s0 = 0, s1 = 0;
    // Works on pairs of 32-bit words with intended wraparound. From 0, 0 the words 1, 2 give s0 =
    // 1 and s1 = 3; the words 3, 4 then give s0 = 1 + 3 + 3 = 7 and s1 = 3 + 4 + 7 = 14.
    auto sum = [&](const unsigned char* p, std::size_t n) {
      for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint32_t x0, x1;
        if (bigWords) {
          x0 = be32(p + i);
          x1 = be32(p + i + 4);
        } else {
          std::memcpy(&x0, p + i, 4);
          std::memcpy(&x1, p + i + 4, 4);
        }
        s0 += x0 + s1;
        s1 += x1 + s0;
      }
    };
    const std::uint32_t pageSize = be32(b + 8);
    // The last test requires a power of two: 4096 & 4095 is 0, while 5000 & 4999 is not.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1))) return;
    sum(b, 24);
    const bool headerOk = s0 == be32(b + 24) && s1 == be32(b + 28);
    // Each frame is a 24-byte header and one page. With 4096-byte pages that is 4120 bytes, so a
    // 41232-byte log holds (41232 - 32) / 4120 = 10 frames; a partial frame at the end is not
    // counted.
    const std::size_t frame = 24 + std::size_t(pageSize);
    const std::size_t frames = (bytes.size() - 32) / frame;
    std::size_t bad = frames;  // the first frame SQLite will not read
    for (std::size_t i = 0; headerOk && i < frames; ++i) {
      const unsigned char* h = b + 32 + i * frame;
      // Bytes 8 to 15 of a frame repeat the salts of the log header. Other salts mark a frame left
      // from an earlier use of the log, where reading stops.
      if (std::memcmp(h + 8, b + 16, 8) != 0) {
        bad = i;
        break;
      }
      // The checksum covers the first 8 header bytes and the page, leaving out the salts and the
      // checksum itself. Summing anything else would spoil all later frames.
      sum(h, 8);
      sum(h + 24, pageSize);
      if (s0 != be32(h + 16) || s1 != be32(h + 20)) {
        bad = i;
        break;
      }
    }
    if (!headerOk) bad = 0;
    std::size_t lost = 0;  // committed frames of this log past the damage
    // With a good header the search starts after the bad frame, and does not run if none was bad.
    // With a bad header it starts at frame 0, as the whole log would go unread.
    for (std::size_t i = headerOk ? bad + 1 : 0; i < frames; ++i) {
      const unsigned char* h = b + 32 + i * frame;
      // A non-zero word at offset 4 marks the last frame of a commit. With 10 frames, index 3
      // damaged and commits at 5 and 9, `lost` is 2 and the message names frame 4 of 10.
      if (std::memcmp(h + 8, b + 16, 8) == 0 && be32(h + 4) != 0) ++lost;
    }
    if (lost == 0) return;  // at most an unfinished last save, which never returned
    CopyLogAside(wal,
                 !headerOk ? "its header is damaged"
                           : "frame " + std::to_string(bad + 1) + " of " + std::to_string(frames) +
                                 " is damaged, hiding " + std::to_string(lost) + " later saves",
                 "the saves before the damage are kept");
  }

  // Copies the log as found beside the name of a damaged file, and says so.
  void CopyLogAside(const fs::path& wal, const std::string& reason, const std::string& kept) {
    std::error_code ec;
    const fs::path copy = WithSuffix(FreeDamagedName(), "-wal");
    // copy_options::none makes an existing target an error, so an earlier copy is not overwritten.
    // A failed copy is logged and opening goes on.
    fs::copy_file(wal, copy, fs::copy_options::none, ec);
    if (ec) {
      Log::Error("Preferences log " + wal.string() + " is damaged (" + reason + ") and cannot be copied to " +
                 copy.string() + ": " + ec.message() + "; " + kept);
      return;
    }
    damagedLogPath = copy;
    Log::Error("Preferences log " + wal.string() + " is damaged (" + reason + "); copied it to " + copy.string() +
               "; " + kept);
  }

  // Moves the file and its log aside under one new name; never deletes.
  fs::path SetAside(const std::string& reason) {
    const fs::path target = FreeDamagedName();
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec)
      throw IOError(Where("damaged (" + reason + ") and cannot be moved to " + target.string() + ": " + ec.message()));
    // The log must follow its database: left behind, it would sit beside the new store under that
    // store's own log name. Using the new base name keeps the moved files a matching set.
    for (const char* suffix : {"-wal", "-shm"}) {
      const fs::path from = WithSuffix(path, suffix);
      if (!Exists(from)) continue;
      fs::rename(from, WithSuffix(target, suffix), ec);
      if (ec)
        throw IOError(Where("damaged; moved to " + target.string() + " but cannot move " + from.string() + ": " +
                            ec.message()));
    }
    Log::Error("Preferences file " + path.string() + " is damaged (" + reason + "); moved it to " +
               target.string() + " and started a new one");
    return target;
  }

  void Open() {
    try {
      OpenOnce();
      return;
    } catch (const Damaged& d) {
      // Load may have added some rows before it met the damage, and they must not leak into the
      // new store.
      entries.clear();
      // The connection is closed before its files are renamed.
      CloseDb();
      damagedPath = SetAside(d.reason);
    } catch (...) {
      CloseDb();
      throw;
    }
    // Second and last try. Damage now becomes an IOError, so opening cannot loop.
    try {
      OpenOnce();
    } catch (const Damaged& d) {
      CloseDb();
      throw IOError(Where("a new store is damaged too: " + d.reason));
    } catch (...) {
      CloseDb();
      throw;
    }
  }

  void CheckOpen() const {
    if (!db) throw InvalidOperationError(Where("preferences store is closed"));
  }

  // Updates both maps under one lock, copying into `entries` first because the value is then moved
  // into `pending`. A waiting delete of the same key is replaced by the new value.
  void Put(std::string_view key, Value value) {
    std::lock_guard lock(mutex);
    CheckOpen();
    if (auto it = entries.find(key); it != entries.end())
      it->second = value;
    else
      entries.emplace(std::string(key), value);
    if (auto it = pending.find(key); it != pending.end())
      it->second = std::move(value);
    else
      pending.emplace(std::string(key), std::move(value));
  }

  // Types are not converted: a key stored as Int 3 and read as float gives the fallback.
  template <class T>
  T Get(std::string_view key, T fallback) const {
    std::lock_guard lock(mutex);
    CheckOpen();
    auto it = entries.find(key);
    if (it == entries.end()) return fallback;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return fallback;
  }

  void Step(const Statement& st, const char* what) {
    const int rc = sqlite3_step(st.get());
    // Resets even after a failure, so the statement can run again at the next save; the connection
    // still holds the error text afterwards.
    sqlite3_reset(st.get());
    if (rc != SQLITE_DONE) throw IOError(Where(std::string(what) + ": " + sqlite3_errmsg(db)));
  }

  // SQLITE_STATIC means SQLite does not copy the bytes, so key and value must stay put until Step
  // returns; SaveLocked passes references into `pending`, which is unchanged meanwhile.
  void WriteOne(const std::string& key, const std::optional<Value>& value) {
    if (!value) {
      sqlite3_bind_text(remove.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      Step(remove, "cannot delete an entry");
      return;
    }
    sqlite3_stmt* s = upsert.get();
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    // The variant's index is what the file stores, so reordering the alternatives of Value would
    // misread existing files.
    sqlite3_bind_int(s, 2, static_cast<int>(value->index()));
    if (const auto* str = std::get_if<std::string>(&*value))
      sqlite3_bind_text(s, 3, str->data(), static_cast<int>(str->size()), SQLITE_STATIC);
    else if (const auto* i = std::get_if<std::int32_t>(&*value))
      sqlite3_bind_int(s, 3, *i);
    else if (const float f = std::get<float>(*value); std::isnan(f))
      sqlite3_bind_text(s, 3, "NaN", 3, SQLITE_STATIC);  // SQLite would store a NaN REAL as NULL
    else
      sqlite3_bind_double(s, 3, static_cast<double>(f));
    Step(upsert, "cannot write an entry");
  }

  void SaveLocked() {
    CheckOpen();
    if (pending.empty() && !clearAll) return;
    Step(begin, "cannot start saving");
    try {
      // The wipe comes first: after DeleteAll and then setting "a", the table is emptied and "a"
      // is written. The other order would lose "a".
      if (clearAll) Step(removeAll, "cannot delete all entries");
      for (const auto& [key, value] : pending) WriteOne(key, value);
      Step(commit, "cannot commit");
    } catch (...) {
      // SQLite rolls back by itself on some errors, and a ROLLBACK with no transaction open would
      // fail. The rollback's own result is ignored so that the first error is the one rethrown.
      if (!sqlite3_get_autocommit(db)) {
        sqlite3_step(rollback.get());
        sqlite3_reset(rollback.get());
      }
      throw;
    }
    // Reached only after the commit succeeded; until then the changes stay queued for another try.
    pending.clear();
    clearAll = false;
  }

  void CloseLocked() {
    if (!db) return;
    try {
      SaveLocked();
    } catch (...) {
      // The connection is closed even though saving failed, so the store ends up closed while
      // hasUnsavedChanges stays true.
      CloseDb();
      throw;
    }
    int logFrames = 0, done = 0;
    // Copies the log into the main file and cuts the log to zero length. BUSY means another
    // connection is using the file; the saves then remain in the log, so it is no cause for a
    // warning.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
      Log::Warning(Where(std::string("checkpoint failed: ") + sqlite3_errmsg(db)));
    CloseDb();
  }
};

PrefsStore::PrefsStore(fs::path path) : PrefsStore(std::move(path), Options{}) {}

PrefsStore::PrefsStore(fs::path path, Options options) : impl_(std::make_unique<Impl>()) {
  // A write past `ulimit -f` must fail as an error the caller reports, not
  // end the process.
  static std::once_flag ignored;
  // The signal setting belongs to the whole process and stays in force after the store is gone.
  std::call_once(ignored, [] { std::signal(SIGXFSZ, SIG_IGN); });
  impl_->path = std::move(path);
  impl_->options = std::move(options);
  // If this throws, the destructor does not run, which is why Open closes the connection itself on
  // failure.
  impl_->Open();
}

// Close can throw when the last save fails, and an exception leaving a destructor would end the
// process.
PrefsStore::~PrefsStore() {
  try {
    Close();
  } catch (const std::exception& e) {
    Log::Error(std::string("Preferences not saved on close: ") + e.what());
  }
}

void PrefsStore::SetString(std::string_view key, std::string_view value) { impl_->Put(key, Value(std::string(value))); }
void PrefsStore::SetInt(std::string_view key, std::int32_t value) { impl_->Put(key, Value(value)); }
void PrefsStore::SetFloat(std::string_view key, float value) { impl_->Put(key, Value(value)); }

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) const {
  std::lock_guard lock(impl_->mutex);
  impl_->CheckOpen();
  auto it = impl_->entries.find(key);
  if (it != impl_->entries.end())
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
  // Reached both for a missing key and for one of another type.
  return std::string(defaultValue);
}

std::int32_t PrefsStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  return impl_->Get<std::int32_t>(key, defaultValue);
}

float PrefsStore::GetFloat(std::string_view key, float defaultValue) const {
  return impl_->Get<float>(key, defaultValue);
}

bool PrefsStore::HasKey(std::string_view key) const {
  std::lock_guard lock(impl_->mutex);
  impl_->CheckOpen();
  return impl_->entries.find(key) != impl_->entries.end();
}

void PrefsStore::DeleteKey(std::string_view key) {
  std::lock_guard lock(impl_->mutex);
  impl_->CheckOpen();
  if (auto it = impl_->entries.find(key); it != impl_->entries.end()) impl_->entries.erase(it);
  // The delete is queued even when `entries` lacks the key, because the file may hold a row that
  // Load skipped.
  if (auto it = impl_->pending.find(key); it != impl_->pending.end())
    it->second.reset();
  else
    impl_->pending.emplace(std::string(key), std::nullopt);
}

void PrefsStore::DeleteAll() {
  std::lock_guard lock(impl_->mutex);
  impl_->CheckOpen();
  impl_->entries.clear();
  // Changes queued earlier are overtaken by the wipe, so they are dropped; later ones are written
  // after it.
  impl_->pending.clear();
  impl_->clearAll = true;
}

void PrefsStore::Save() {
  std::lock_guard lock(impl_->mutex);
  impl_->SaveLocked();
}

void PrefsStore::Close() {
  std::lock_guard lock(impl_->mutex);
  impl_->CloseLocked();
}

bool PrefsStore::isOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->db != nullptr;
}

bool PrefsStore::hasUnsavedChanges() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->pending.empty() || impl_->clearAll;
}

std::size_t PrefsStore::count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->entries.size();
}

// These three take no lock: the paths are set while the store is being constructed and not changed
// afterwards, so the references last as long as the store.
const fs::path& PrefsStore::path() const { return impl_->path; }
const fs::path& PrefsStore::damagedPath() const { return impl_->damagedPath; }
const fs::path& PrefsStore::damagedLogPath() const { return impl_->damagedLogPath; }

}  // namespace engine
