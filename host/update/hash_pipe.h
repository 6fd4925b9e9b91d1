#pragma once
// Hashing beside receiving: the I/O thread hands each received block to the
// pipe, which copies it into a bounded queue; a worker folds the queue into
// the digest while the next blocks arrive. The receiver waits only when the
// queue is full (hashing is then the slower side anyway).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/workers.h"
#include "host/crypto/md5_stream.h"

namespace ostrel {

class HashPipe : public std::enable_shared_from_this<HashPipe> {
 public:
  // `digest` may already hold bytes (the part of a resumed file).
  HashPipe(engine::Workers& workers, std::shared_ptr<Md5Stream> digest, std::size_t maxQueuedBytes = 8u << 20);

  // Receiving thread: queues a copy of the block.
  void Push(const std::uint8_t* data, std::size_t length);
  // Drops what is queued and starts the digest again with no bytes.
  void Reset();
  // After the last Push: hashes what is still queued, here, and answers the
  // digest's hex and the number of bytes it covers (the digest is reset).
  std::string Finish(std::size_t& hashedBytes);

 private:
  void Drain();  // worker
  // With the lock held: hashes the queue until it is empty, releasing the
  // lock while hashing.
  void DrainLocked(std::unique_lock<std::mutex>& lock);

  engine::Workers& workers_;
  std::shared_ptr<Md5Stream> digest_;
  std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;  // emptied buffers, reused
  std::size_t queued_ = 0;
  bool scheduled_ = false;  // a drain job is posted and has not begun
  bool draining_ = false;   // a thread is hashing the queue
};

}  // namespace ostrel
