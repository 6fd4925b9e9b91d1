#pragma once
// Runs a list of bundle downloads a few transfers at a time, refilled the
// moment a transfer ends (its checks and sync go on beside the next one), so
// the pace of an update does not depend on the frame rate. The main thread only collects
// what ended and reads the progress, once a frame.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/runtime/workers.h"
#include "host/update/download_req_info.h"

namespace ostrel {

class DownloadQueue : public std::enable_shared_from_this<DownloadQueue> {
 public:
  // Makes and starts one download (any thread), with the two calls it makes:
  // when it ended, and when its transfer ended (its slot is free then, while
  // its checks and sync still run). Returns it started.
  using Starter = std::function<std::shared_ptr<DownloadReqInfo>(std::size_t index, std::function<void()> onDone,
                                                                 std::function<void()> onTransferEnd)>;

  DownloadQueue(engine::Workers& workers, std::size_t count, std::size_t parallel, Starter start);

  // Main thread: the first downloads start on a worker.
  void Begin();
  // Main thread: the downloads that ended since the last call, in the order
  // they ended.
  std::vector<std::shared_ptr<DownloadReqInfo>> TakeFinished();
  // Bytes received so far by the downloads still running.
  std::int64_t RunningBytes() const;
  std::size_t running() const;
  // Nothing running and nothing more to start (all done, or stopped).
  bool idle() const;
  // Main thread: stops and ends the running downloads.
  void DisposeAll();

 private:
  void StartMore();
  void Ended(std::size_t index);
  void TransferEnded(std::size_t index);

  engine::Workers& workers_;
  const std::size_t count_;
  const std::size_t parallel_;
  Starter start_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;     // next index to start
  std::size_t starting_ = 0; // starts in progress (not yet in running_)
  bool stopped_ = false;  // no new starts: after the first failure, or once disposed
  bool disposed_ = false;  // DisposeAll ran: a start still in flight is disposed as it ends
  std::unordered_map<std::size_t, std::shared_ptr<DownloadReqInfo>> running_;
  std::unordered_set<std::size_t> ended_early_;  // ended before their start returned
  std::unordered_set<std::size_t> slots_;        // downloads whose transfer may still run
  std::vector<std::shared_ptr<DownloadReqInfo>> finished_;
};

}  // namespace ostrel
