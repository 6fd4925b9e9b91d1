#pragma once
// A row of the window table "UIConfig".
#include <string>

#include "host/config/config.h"

namespace ostrel {

struct UIConfig : Config {
  std::string KeyName;  // symbolic name of the window
  std::string Name;     // display name
  std::string ABName;   // bundle of the window's object template
  std::string Prefab;   // the template in that bundle
  int Order = 0;        // drawing order; one open window per order
  bool IsFullOcclusion = false;
  bool IsReleaseAfterClose = false;
  bool IsSupportRelease = false;
};
BOOST_DESCRIBE_STRUCT(UIConfig, (Config),
                      (KeyName, Name, ABName, Prefab, Order, IsFullOcclusion, IsReleaseAfterClose, IsSupportRelease))

}  // namespace ostrel
