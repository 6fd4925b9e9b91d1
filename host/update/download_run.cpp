/*
 * Works out which remote bundles a run still has to fetch and, once they have arrived, moves them
 * into the writable folder and rewrites the indices there. Finish drives the helpers in a fixed
 * order: the journal yields the bundles to move, these yield the old paths blocking them, and both
 * lists steer the unlisting, clearing and renaming. The helpers signal failure by throwing, and
 * the one catch in Finish turns that into the result's error text. A finish cut short can be
 * repeated, because the journal is removed only after both indices are written.
 */
#include "host/update/download_run.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "engine/base/errors.h"
#include "host/crypto/md5_util.h"
#include "host/update/ab_updater.h"
#include "host/update/durable_file.h"
#include "host/update/file_util.h"
#include "host/update/safe_path.h"
#include "host/update/update_log.h"

namespace fs = std::filesystem;

namespace ostrel::download_run {

namespace {

std::string PathIn(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// A file that is missing or cannot be queried answers false instead of throwing.
bool HasSize(const fs::path& p, std::int64_t size) {
  std::error_code ec;
  const auto actual = fs::file_size(p, ec);
  return !ec && static_cast<std::int64_t>(actual) == size;
}

// 1. The journal's bundles of the remote index stay; the rest of the download
//    folder goes. Answers the bundles to move.
std::vector<ABFileInfo> KeepJournaled(const FinishInput& in) {
  ABIndexInfo journal;
  const std::string text = ValidJournalText(PathIn(in.downloadDir, in.journalName), in.downloadDir, in.persistDir);
  if (!text.empty()) journal.ParseText(text);
  std::vector<std::string> keep = {in.journalName};
  std::vector<ABFileInfo> to_move;
  for (const auto& e : journal.abFiles()) {
    if (!in.remote.Has(e)) continue;
    keep.push_back(e.file_path);
    std::error_code ec;
    // An entry may be valid because an earlier finish already moved its bundle; it then has no
    // file here and needs no second move.
    if (fs::exists(fs::path(in.downloadDir) / e.file_path, ec)) to_move.push_back(e);
  }
  FileUtil::Delete(in.downloadDir, keep, false);
  return to_move;
}

// Old bundles (or folders of them) where a moving bundle must go.
std::vector<std::string> InTheWay(const FinishInput& in, const std::vector<ABFileInfo>& to_move) {
  // "download" is left out because clearing it would remove the bundles still waiting to be moved.
  // Two bundles blocked by the same old file list it twice, which is harmless: removing a path
  // already gone is no error.
  std::vector<std::string> in_way;
  for (const auto& e : to_move)
    for (auto& b : FileUtil::InTheWay(in.persistDir, e.file_path))
      if (b != "download") in_way.push_back(std::move(b));
  return in_way;
}

// 2a. "files.txt" without the entries about to be replaced or cleared away.
void UnlistReplaced(const FinishInput& in, const std::vector<ABFileInfo>& to_move,
                    const std::vector<std::string>& in_way) {
  if (to_move.empty() || !in.oldPersist.isInited()) return;
  std::unordered_set<std::string> moving;
  for (const auto& e : to_move) moving.insert(e.file_path);
  auto goes = [&](const std::string& path) {
    if (moving.contains(path)) return true;
    // An old path covers itself and what lies below it: "a/b" matches "a/b" and "a/b/c", but not
    // "a/bc", whose character after the prefix is not a slash.
    for (const auto& b : in_way)
      if (path.starts_with(b) && (path.size() == b.size() || path[b.size()] == '/')) return true;
    return false;
  };
  std::vector<ABFileInfo> still;
  for (const auto& e : in.oldPersist.abFiles())
    if (!goes(e.file_path)) still.push_back(e);
  // The old version string is kept, since the new content is not complete yet. Without a dropped
  // entry the file on disk is already right.
  if (still.size() != in.oldPersist.abFiles().size())
    ABUpdater::WriteIndexFile(PathIn(in.persistDir, in.indexName), in.oldPersist.resVersion().ToString(), still);
}

// 2b.
void ClearTheWay(const FinishInput& in, const std::vector<std::string>& in_way) {
  for (const auto& b : in_way) {
    std::error_code ec;
    fs::remove_all(fs::path(in.persistDir) / b, ec);
    if (ec) throw engine::IOError("cannot clear the way for a bundle: " + b + ": " + ec.message());
  }
}

// 2c. By rename (the download folder is inside the writable folder), each
//     file synced first, each created folder synced into its parent, each
//     target folder synced after.
void MoveBundles(const FinishInput& in, const std::vector<ABFileInfo>& to_move) {
  std::unordered_set<std::string> dirs;
  for (const auto& e : to_move) {
    const fs::path target = fs::path(in.persistDir) / e.file_path;
    durable_file::CreateDirectories(target.parent_path(), in.dataRoot);
    // Its data was synced before it was journaled: the rename and the
    // folder sync below are all that is left to make durable.
    std::error_code ec;
    fs::rename(fs::path(in.downloadDir) / e.file_path, target, ec);
    if (ec) throw engine::IOError("cannot move " + e.file_path + ": " + ec.message());
    dirs.insert(target.parent_path().string());
  }
  // One sync per folder, after the last rename into it, however many bundles it received.
  for (const auto& d : dirs) durable_file::SyncDir(d);
}

// 3.
void CheckInPlace(const FinishInput& in, FinishResult& out) {
  for (const auto& e : in.remote.abFiles()) {
    // A packaged bundle is neither missing nor listed for the writable folder, so Prune later
    // removes a leftover copy of it there.
    if (in.streaming.Has(e)) continue;
    if (HasSize(fs::path(in.persistDir) / e.file_path, e.size))
      out.persistEntries.push_back(e);
    else
      out.missing.push_back(e.file_path);
  }
}

// 4.
void WriteIndices(const FinishInput& in, const FinishResult& out) {
  ABUpdater::WriteIndexFile(PathIn(in.persistDir, in.remoteIndexName), in.version, in.remote);
  ABUpdater::WriteIndexFile(PathIn(in.persistDir, in.indexName), in.version, out.persistEntries);
  std::error_code ec;
  // Up to here the journal is what lets a repeated run recognise bundles already moved. Failing to
  // delete it or the folder is ignored, but failing to create the folder anew throws.
  fs::remove(fs::path(in.downloadDir) / in.journalName, ec);
  fs::remove_all(in.downloadDir, ec);
  durable_file::CreateDirectories(in.downloadDir, in.dataRoot);
}

// 5.
void Prune(const FinishInput& in, const FinishResult& out) {
  // These three live in the writable folder without being listed as bundles, so they must be named
  // to survive.
  std::vector<std::string> keep = {in.indexName, in.remoteIndexName, "download"};
  for (const auto& e : out.persistEntries) keep.push_back(e.file_path);
  FileUtil::Delete(in.persistDir, keep, false);
}

void ReadPersistOnDisk(const FinishInput& in, FinishResult& out) {
  ABIndexInfo now;
  if (now.ParseFile(PathIn(in.persistDir, in.indexName))) out.persistOnDisk = std::move(now);
}

// Bundles listed as present that are not: unlisted, so the retry downloads
// them instead of trusting the list again.
void UnlistMissing(const FinishInput& in, FinishResult& out) {
  // Read from disk because UnlistReplaced may have rewritten the index, leaving in.oldPersist
  // outdated.
  ReadPersistOnDisk(in, out);
  if (!out.persistOnDisk) return;
  std::unordered_set<std::string> missing(out.missing.begin(), out.missing.end());
  std::vector<ABFileInfo> present;
  for (const auto& e : out.persistOnDisk->abFiles())
    if (!missing.contains(e.file_path)) present.push_back(e);
  // With a, b and c listed and b and d missing, a and c remain and the index is rewritten; with
  // only d missing, all three remain and no write is needed.
  if (present.size() == out.persistOnDisk->abFiles().size()) return;
  ABUpdater::WriteIndexFile(PathIn(in.persistDir, in.indexName), out.persistOnDisk->resVersion().ToString(), present);
  ReadPersistOnDisk(in, out);
}

}  // namespace

std::string ValidJournalText(const std::string& journalPath, const std::string& downloadDir,
                             const std::string& persistDir) {
  ABIndexInfo journal;
  if (!journal.ParseFile(journalPath) || journal.abFiles().empty()) return "";
  std::vector<ABFileInfo> kept;
  for (const auto& e : journal.abFiles()) {
    if (HasSize(fs::path(downloadDir) / e.file_path, e.size)) {
      kept.push_back(e);
      continue;
    }
    const fs::path placed = fs::path(persistDir) / e.file_path;
    // The cheap size test comes first; the digest then tells the new bundle from an old one of
    // equal size at the same path. A file that cannot be read counts as absent.
    if (HasSize(placed, e.size)) {
      try {
        if (DigestEquals(MD5Util::MD5file(placed), e.md5)) {
          kept.push_back(e);
          continue;
        }
      } catch (const std::exception&) {
      }
    }
    update_log::Warn("==============tmp: journal entry without its file: " + e.file_path);
  }
  return ABIndexInfo::ToText(journal.resVersion().ToString(), kept);
}

// With remote bundles a (10 bytes), b (20) and c (30), a in the writable folder and b journaled,
// totalSize is 50, downloadedSize is 20 and only c is left to download.
Plan MakePlan(const ABIndexInfo& remote, const ABIndexInfo& persist, const ABIndexInfo& streaming,
              const ABIndexInfo& journal) {
  Plan plan;
  for (const auto& entry : remote.abFiles()) {
    if (persist.Has(entry) || streaming.Has(entry)) continue;
    plan.totalSize += entry.size;
    if (journal.Has(entry)) {
      plan.downloadedSize += entry.size;
      plan.alreadyDownloaded.push_back(entry);
    } else {
      plan.toDownload.push_back(entry);
    }
  }
  return plan;
}

FinishResult Finish(const FinishInput& in) {
  FinishResult out;
  try {
    // A link planted since the run began sends nothing elsewhere.
    durable_file::RefuseLinks(in.downloadDir, in.dataRoot);
    const std::vector<ABFileInfo> to_move = KeepJournaled(in);
    const std::vector<std::string> in_way = InTheWay(in, to_move);
    UnlistReplaced(in, to_move, in_way);
    ClearTheWay(in, in_way);
    MoveBundles(in, to_move);
    CheckInPlace(in, out);
    if (!out.missing.empty()) {
      // The error text stays empty on this path, so a caller must look at `missing` as well. The
      // journal and the bundles already moved stay for the next run.
      UnlistMissing(in, out);
      return out;
    }
    WriteIndices(in, out);
    Prune(in, out);
  } catch (const std::exception& e) {
    out.error = e.what();
    ReadPersistOnDisk(in, out);
  }
  return out;
}

}  // namespace ostrel::download_run
