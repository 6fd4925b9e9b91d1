/*
 * Sums durations by name within a frame and logs the slowest. Nothing marks the end of a frame:
 * Add notices that the frame count has changed, reports the finished frame if needed and then
 * resets the totals. Both reports collect entries in infos_ and leave sorting and output to Print.
 */
#include "host/core/action_time_recorder.h"

#include <algorithm>

#include "engine/base/format.h"
#include "engine/base/log.h"
#include "engine/runtime/time.h"

namespace ostrel {

ActionTimeRecorder::ActionTimeRecorder(float reportMs) : report_ms_(reportMs) {}

void ActionTimeRecorder::Add(std::string_view nodeName, float ms) {
  const int frame = engine::Time::frameCount();
  if (frame != last_frame_) {
    if (total_ms_ > report_ms_) {
      // Copies are taken before the loop below zeroes the entries; a count of 0 marks a name from
      // an earlier frame.
      for (const auto& [_, info] : node_info_dict_)
        if (info.count > 0) infos_.push_back(info);
      Print(5);
    }
    for (auto& [_, info] : node_info_dict_) {
      info.count = 0;
      info.totalMs = 0.0f;
    }
    total_ms_ = 0.0f;
    last_frame_ = frame;
  }
  total_ms_ += ms;
  auto it = node_info_dict_.find(nodeName);
  if (it == node_info_dict_.end()) it = node_info_dict_.emplace(std::string(nodeName), NodeInfo{std::string(nodeName)}).first;
  it->second.totalMs += ms;
  ++it->second.count;
}

// Resets no totals, so Add goes on summing the same frame afterwards.
void ActionTimeRecorder::Report(float minMs) {
  for (const auto& [_, info] : node_info_dict_)
    if (info.count > 0 && info.totalMs > minMs) infos_.push_back(info);
  Print(10);
}

void ActionTimeRecorder::Print(std::size_t max) {
  std::stable_sort(infos_.begin(), infos_.end(),
                   [](const NodeInfo& a, const NodeInfo& b) { return a.totalMs > b.totalMs; });
  const std::size_t n = std::min(max, infos_.size());
  if (n > 0) {
    std::string block;
    const int frame = engine::Time::frameCount();
    for (std::size_t i = 0; i < n; ++i) {
      const NodeInfo& e = infos_[i];
      engine::FormatTo(block, "{3}-[{4}/{5}] {0,-20} {1,-10} {2,-10}\n", e.name, e.totalMs, e.count, frame,
                       i + 1, infos_.size());
    }
    engine::Log::Warning(block);
  }
  // Emptied even when nothing was printed, or the next report would list these entries again.
  infos_.clear();
}

}  // namespace ostrel
