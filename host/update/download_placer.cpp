#include "host/update/download_placer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include "host/update/durable_file.h"
#include "host/update/update_log.h"

namespace fs = std::filesystem;

namespace ostrel {

DownloadPlacer::DownloadPlacer(std::string journalPath)
    : journal_path_(std::move(journalPath)), thread_([this] { Loop(); }) {}

DownloadPlacer::~DownloadPlacer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DownloadPlacer::Place(std::string tmpFile, std::string targetFile, ABFileInfo info) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(tmpFile), std::move(targetFile), std::move(info)});
    ++asked_;
  }
  wake_.notify_one();
}

std::vector<std::string> DownloadPlacer::Drain() {
  std::unique_lock lock(mutex_);
  const std::size_t target = asked_;
  idle_.wait(lock, [&] { return done_ >= target; });
  return std::exchange(errors_, {});
}

void DownloadPlacer::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::vector<Job> batch = std::exchange(queue_, {});
    lock.unlock();

    const fs::path root = fs::path(journal_path_).parent_path();
    std::vector<std::string> errors;
    std::set<std::string> dirs;
    std::string lines;
    // Bundles that arrive while a pass moves files join it, for a short
    // while: one round of folder syncs and one journal sync serve them all.
    const auto pass_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    std::size_t taken = batch.size();
    while (true) {
      for (const Job& job : batch) {
        try {
          // The data was synced by the download (one sync per bundle).
          std::error_code ec;
          if (fs::exists(fs::symlink_status(job.target, ec))) {
            update_log::Info("==============tmp: delete old file");
            fs::remove(job.target, ec);
          }
          fs::rename(job.tmp, job.target, ec);
          if (ec) throw std::runtime_error("cannot move " + job.tmp + " to " + job.target + ": " + ec.message());
          // Every folder from the bundle's up to the download folder, so one
          // created for it is on disk before its line is journaled.
          for (fs::path d = fs::path(job.target).parent_path(); !d.empty(); d = d.parent_path()) {
            dirs.insert(d.string());
            if (d == root || d == d.parent_path()) break;
          }
          lines += job.info.file_path + "|" + job.info.md5 + "|" + std::to_string(job.info.size) + "\n";
        } catch (const std::exception& e) {
          errors.push_back(e.what());
        }
      }
      lock.lock();
      const bool more = !queue_.empty() && !stop_ && std::chrono::steady_clock::now() < pass_end;
      batch = more ? std::exchange(queue_, {}) : std::vector<Job>{};
      lock.unlock();
      if (batch.empty()) break;
      taken += batch.size();
    }
    // Deepest first; a failed sync records nothing of the pass as in place.
    std::vector<std::string> order(dirs.begin(), dirs.end());
    std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    try {
      for (const auto& d : order) durable_file::SyncDir(d);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
      lines.clear();
    }
    if (!lines.empty()) {
      try {
        durable_file::Append(journal_path_, lines);
      } catch (const std::exception& e) {
        errors.push_back(e.what());
      }
    }

    lock.lock();
    for (auto& e : errors) errors_.push_back(std::move(e));
    done_ += taken;
    idle_.notify_all();
  }
}

}  // namespace ostrel
