#pragma once
// The per-frame ticker list. Additions and removals made while Tick runs are
// buffered and applied after the pass.
#include <cstddef>
#include <vector>

#include "host/core/ticker.h"

namespace ostrel {

class TickManager {
 public:
  static TickManager& instance();

  void Add(Ticker ticker);
  void Remove(const Ticker& ticker);
  // Runs every registered ticker once, in registration order.
  void Tick();

  // Registered after the buffers are applied.
  bool IsRegistered(const Ticker& ticker) const;
  std::size_t count() const { return tickers_.size(); }
  bool isInTick() const { return is_in_tick_; }

  TickManager() = default;
  TickManager(const TickManager&) = delete;
  TickManager& operator=(const TickManager&) = delete;

 private:
  void ApplyBuffers();
  void PushBack(Ticker t);
  void EraseAt(std::size_t i);
  // Drops an equal entry whose target was destroyed.
  void EraseDeadEqual(const Ticker& ticker);

  bool is_in_tick_ = false;
  std::vector<Ticker> tickers_;
  // tickers_[i].call(), kept in step with tickers_ so the pass reads one dense array.
  std::vector<Ticker::Call> calls_;
  std::vector<Ticker> add_buffer_;
  std::vector<Ticker> del_buffer_;
};

}  // namespace ostrel
