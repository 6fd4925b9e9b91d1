#pragma once
// Where the newest copy of each bundle lies: the packaged data folder when the
// packaged entry is the same bundle, else the writable folder.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/update/ab_index_info.h"

namespace ostrel {

class ABLocator {
 public:
  // Fills the map from the last remote index; without one (never read), every
  // packaged bundle maps to the packaged folder. Replaces an earlier fill.
  void Init(const ABIndexInfo& remoteIndex, const ABIndexInfo& streamingIndex, const ABIndexInfo& persistABs,
            const std::string& persistDir);
  // The full path, or "" with an error logged.
  std::string GetABPath(std::string_view abName) const;
  // One log line per mapped bundle.
  void PrintAllAB() const;

  bool isInited() const { return is_inited_; }
  std::size_t size() const { return ab_path_dict_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> ab_path_dict_;
  std::vector<std::string> order_;
  bool is_inited_ = false;
};

}  // namespace ostrel
