#include "host/core/tick_manager.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/base/errors.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"

namespace ostrel {

namespace {
template <class V>
typename V::iterator FindEqual(V& list, const Ticker& t) {
  return std::find(list.begin(), list.end(), t);
}
template <class V>
bool Has(const V& list, const Ticker& t) {
  return std::find(list.begin(), list.end(), t) != list.end();
}
// An entry of a destroyed target does not count as registered: a new object
// at the same address must be able to register the same method.
template <class V>
bool HasLive(const V& list, const Ticker& t) {
  for (const auto& e : list)
    if (e == t && e.IsAlive()) return true;
  return false;
}
}  // namespace

TickManager& TickManager::instance() { return InstanceSlot<TickManager>::Get(); }

void TickManager::Add(Ticker ticker) {
  if (!ticker) return;
  if (is_in_tick_) {
    // An add cancels a pending removal: a service that stops and starts again
    // inside one pass must stay registered.
    if (auto it = FindEqual(del_buffer_, ticker); it != del_buffer_.end()) {
      del_buffer_.erase(it);
      if (auto live = FindEqual(tickers_, ticker); live != tickers_.end() && live->IsAlive()) {
        const auto i = static_cast<std::size_t>(live - tickers_.begin());
        calls_[i] = tickers_[i].call();  // called again from now on
        return;
      }
    }
  }
  if (HasLive(tickers_, ticker) || HasLive(add_buffer_, ticker)) {
    LogSystem::Error("try add duplicate ticker.");
    return;
  }
  if (is_in_tick_) {
    std::erase_if(add_buffer_, [&](const Ticker& t) { return t == ticker; });  // only dead ones are left
    add_buffer_.push_back(std::move(ticker));
  } else {
    EraseDeadEqual(ticker);
    PushBack(std::move(ticker));
  }
}

void TickManager::EraseDeadEqual(const Ticker& ticker) {
  for (std::size_t i = 0; i < tickers_.size(); ++i)
    if (tickers_[i] == ticker && !tickers_[i].IsAlive()) {
      EraseAt(i);
      return;
    }
}

void TickManager::PushBack(Ticker t) {
  calls_.push_back(t.call());
  tickers_.push_back(std::move(t));
}

void TickManager::EraseAt(std::size_t i) {
  tickers_.erase(tickers_.begin() + static_cast<std::ptrdiff_t>(i));
  calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TickManager::Remove(const Ticker& ticker) {
  if (!ticker) return;
  if (is_in_tick_) {
    // A removal cancels a pending add.
    if (auto it = FindEqual(add_buffer_, ticker); it != add_buffer_.end()) {
      add_buffer_.erase(it);
      return;
    }
    if (!Has(del_buffer_, ticker)) del_buffer_.push_back(ticker);
    // Not called again in this pass: its target may be gone once Remove returns.
    if (auto it = FindEqual(tickers_, ticker); it != tickers_.end())
      calls_[static_cast<std::size_t>(it - tickers_.begin())].thunk = nullptr;
    return;
  }
  if (auto it = FindEqual(tickers_, ticker); it != tickers_.end()) EraseAt(static_cast<std::size_t>(it - tickers_.begin()));
}

void TickManager::Tick() {
  if (is_in_tick_) {
    LogSystem::Error("tick error: TickManager.Tick called from inside a ticker");
    return;
  }
  is_in_tick_ = true;
  const std::size_t n = tickers_.size();
  bool saw_dead = false;
  // The list keeps its length during the pass: Add and Remove fill the
  // buffers, and a removal blanks its entry's call so it is skipped. A ticker
  // whose target was destroyed is skipped and dropped after the pass. One
  // that throws is logged and the others still run.
  const Ticker::Call* calls = calls_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const Ticker::Call& c = calls[i];
    if (!c.thunk) continue;
    if (c.hasLife && !tickers_[i].IsAlive()) {
      saw_dead = true;
      continue;
    }
    try {
      c();
    } catch (...) {
      LogSystem::Error("tick error: {0}", DescribeError(std::current_exception()));
    }
  }
  is_in_tick_ = false;
  ApplyBuffers();
  if (saw_dead) {
    std::erase_if(tickers_, [](const Ticker& t) { return !t.IsAlive(); });
    calls_.clear();
    for (const auto& t : tickers_) calls_.push_back(t.call());
  }
}

void TickManager::ApplyBuffers() {
  if (!add_buffer_.empty()) {
    for (auto& t : add_buffer_) {
      if (HasLive(tickers_, t)) continue;
      EraseDeadEqual(t);
      PushBack(std::move(t));
    }
    add_buffer_.clear();
  }
  if (!del_buffer_.empty()) {
    for (const auto& t : del_buffer_)
      if (auto it = FindEqual(tickers_, t); it != tickers_.end())
        EraseAt(static_cast<std::size_t>(it - tickers_.begin()));
    del_buffer_.clear();
  }
}

bool TickManager::IsRegistered(const Ticker& ticker) const {
  if (Has(del_buffer_, ticker)) return false;
  return HasLive(tickers_, ticker) || HasLive(add_buffer_, ticker);
}

}  // namespace ostrel
