#pragma once
// Per-frame totals of named actions; a frame whose total passed the
// threshold is reported (its five slowest actions) when the next frame's
// first Add arrives.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

struct NodeInfo {
  std::string name;
  int count = 0;
  float totalMs = 0.0f;
};

class ActionTimeRecorder {
 public:
  explicit ActionTimeRecorder(float reportMs);

  void Add(std::string_view nodeName, float ms);
  // The current frame's actions above minMs, slowest first, at most ten.
  void Report(float minMs);

  float totalMs() const { return total_ms_; }

 private:
  void Print(std::size_t max);

  float report_ms_;
  float total_ms_ = 0.0f;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Entries stay between frames (count 0 means unused this frame), so a
  // steady set of names allocates nothing per frame.
  std::unordered_map<std::string, NodeInfo, NameHash, std::equal_to<>> node_info_dict_;
  std::vector<NodeInfo> infos_;
  int last_frame_ = -1;
};

}  // namespace ostrel
