/*
 * Decides for each bundle name which folder its file is read from, and answers lookups from that
 * map. Init takes the names from one index and tests them against the packaged and the written
 * one. GetABPath needs Init to have run and turns a failure into an empty string.
 */
#include "host/update/ab_locator.h"

#include "engine/base/log.h"
#include "host/update/engine_path_util.h"
#include "host/update/update_log.h"

namespace ostrel {

namespace {
std::string Join(const std::string& dir, const std::string& rel) {
  if (dir.empty() || dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}
}  // namespace

void ABLocator::Init(const ABIndexInfo& remoteIndex, const ABIndexInfo& streamingIndex,
                     const ABIndexInfo& persistABs, const std::string& persistDir) {
  ab_path_dict_.clear();
  order_.clear();
  is_inited_ = true;
  const std::string streaming_dir = EnginePathUtil::GenerateABPath();
  auto map = [this](const std::string& name, std::string path) {
    // insert_or_assign reports true for a new name, so order_ gets a name once and PrintAllAB
    // finds every one of its names in the map.
    if (ab_path_dict_.insert_or_assign(name, std::move(path)).second) order_.push_back(name);
  };
  if (remoteIndex.isInited()) {
    for (const auto& entry : remoteIndex.abFiles()) {
      // The packaged copy wins when both folders hold the bundle. An entry found in neither stays
      // unmapped, and GetABPath then gives "" for it.
      if (streamingIndex.Has(entry)) {
        map(entry.file_path, Join(streaming_dir, entry.file_path));
      } else if (persistABs.Has(entry)) {
        map(entry.file_path, Join(persistDir, entry.file_path));
      } else {
        update_log::Error("not find ab(version:" + remoteIndex.resVersion().ToString() +
                          " abName:" + entry.file_path + ") in persist dir or streaming dir.");
      }
    }
  } else {
    for (const auto& entry : streamingIndex.abFiles()) map(entry.file_path, Join(streaming_dir, entry.file_path));
    update_log::Info("==============tmp: all ab use streaming dir.");
  }
}

std::string ABLocator::GetABPath(std::string_view abName) const {
  if (!is_inited_) {
    update_log::Error("ab locator not init yet.");
    return "";
  }
  auto it = ab_path_dict_.find(abName);
  if (it != ab_path_dict_.end()) return it->second;
  update_log::Error("not find ab path by " + std::string(abName));
  return "";
}

void ABLocator::PrintAllAB() const {
  for (const auto& name : order_)
    engine::Log::Info("==============tmp: " + name + " : " + ab_path_dict_.find(name)->second);
}

}  // namespace ostrel
