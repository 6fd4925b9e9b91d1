#pragma once
// A row of the audio table "AudioConfig": one sound by id.
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/weight_table.h"

namespace ostrel {

struct AudioConfig : Config {
  std::string KeyName;
  std::string Name;
  std::string ABName;                // bundle holding the clips
  WeightTable<std::string> Prefabs;  // clip names with weights ("ParseFunc=ParseStringWeightTable")
  bool IsAsyncLoad = false;
  bool IsLoop = false;
  bool IsMusic = false;
  int Max = 0;            // most copies at once; 0 or less: no limit
  float MinInterval = 0;  // least game time between two starts, seconds
  int Group = 0;
  std::vector<int> ExclusiveAudios;  // sounds stopped when this one starts ("ParseFunc=ParseIntList")
  int CacheSec = 0;                  // 0: dropped at once when silent; below 0: never
};
BOOST_DESCRIBE_STRUCT(AudioConfig, (Config),
                      (KeyName, Name, ABName, Prefabs, IsAsyncLoad, IsLoop, IsMusic, Max, MinInterval, Group,
                       ExclusiveAudios, CacheSec))

}  // namespace ostrel
