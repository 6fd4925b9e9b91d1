/*
 * Queues received bytes and hashes them in arrival order, with one thread draining at a time. The
 * mutex guards the queue and its counters, while draining_ reserves the digest when the lock is
 * released for hashing. Finish drains what is left on the calling thread, so it need not wait for
 * a posted job to start.
 */
#include "host/update/hash_pipe.h"

namespace ostrel {

HashPipe::HashPipe(engine::Workers& workers, std::shared_ptr<Md5Stream> digest, std::size_t maxQueuedBytes)
    : workers_(workers), digest_(std::move(digest)), max_queued_(maxQueuedBytes) {}

void HashPipe::Push(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  std::unique_lock lock(mutex_);
  // A block larger than the limit is let in once nothing is queued; otherwise it would wait
  // forever.
  changed_.wait(lock, [&] { return queued_ == 0 || queued_ + length <= max_queued_; });
  std::vector<std::uint8_t> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  block.assign(data, data + length);
  queue_.push_back(std::move(block));
  queued_ += length;
  if (!scheduled_ && !draining_) {
    scheduled_ = true;
    workers_.Post([self = shared_from_this()] { self->Drain(); });
  }
}

void HashPipe::Drain() {
  std::unique_lock lock(mutex_);
  scheduled_ = false;
  if (draining_) return;  // the one draining takes this block too
  DrainLocked(lock);
}

void HashPipe::DrainLocked(std::unique_lock<std::mutex>& lock) {
  draining_ = true;
  while (!queue_.empty()) {
    std::vector<std::uint8_t> block = std::move(queue_.front());
    queue_.pop_front();
    // Push can add blocks during hashing. This block's bytes stay counted in queued_ until they
    // are hashed, so the limit covers them too.
    lock.unlock();
    digest_->Update(block.data(), block.size());
    lock.lock();
    queued_ -= block.size();
    if (spare_.size() < 4) spare_.push_back(std::move(block));
    changed_.notify_all();
  }
  draining_ = false;
  changed_.notify_all();
}

void HashPipe::Reset() {
  std::unique_lock lock(mutex_);
  // The digest is used outside the lock, so it must not be reset while a thread is draining.
  changed_.wait(lock, [&] { return !draining_; });
  queue_.clear();
  queued_ = 0;
  digest_->Reset();
  changed_.notify_all();
}

std::string HashPipe::Finish(std::size_t& hashedBytes) {
  std::unique_lock lock(mutex_);
  // Only wait for a thread that is hashing now; a job still queued behind
  // this one finds nothing left.
  changed_.wait(lock, [&] { return !draining_; });
  DrainLocked(lock);
  hashedBytes = digest_->size();
  return digest_->Finish();
}

}  // namespace ostrel
