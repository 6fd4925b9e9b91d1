#pragma once
// The runtime switches a build ships with. One component in the first scene;
// scripts read and write every switch.
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"

namespace gameplay {

class DynamicConfig : public engine::Component {
 public:
  // Null until the component has been created.
  static DynamicConfig* instance();

  bool isDeleteAll = false;
  bool isDebugAD = true;
  bool isDebugCloud = true;
  bool isDebugMode = true;
  bool isDebugServer = false;
  bool isGmMode = true;
  bool isPrintLog = true;
  bool isGuideOpen = true;
  std::string testLanguageId;
  bool isConfigEncrypt = false;
  bool isChinaPublish = false;
  bool isServerTimeSync = false;
  bool enableABUpdate = false;
  std::string versionUrl;
  bool testABUpdate = false;
  // A development machine's version service; scenes override it.
  std::string testVersionUrl = "http://127.0.0.1:8080/GetClientVersion";
  bool canSkipUpdate = false;

  // Sets the switch `name` from text: "true"/"false" (any case) or "1"/"0"
  // for flags, the text itself for strings. ArgumentError, naming the switch
  // and the accepted values, for an unknown switch or a bad value.
  void SetSwitch(std::string_view name, std::string_view text);
  // The names of every switch, in declaration order.
  static std::vector<std::string> SwitchNames();

  // The first one becomes instance; a second logs "DynamicConfig should be
  // single!" and is ignored.
  void Awake() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(DynamicConfig, (),
                       (isDeleteAll, isDebugAD, isDebugCloud, isDebugMode, isDebugServer, isGmMode, isPrintLog,
                        isGuideOpen, testLanguageId, isConfigEncrypt, isChinaPublish, isServerTimeSync,
                        enableABUpdate, versionUrl, testABUpdate, testVersionUrl, canSkipUpdate),
                       (), ())
};

}  // namespace gameplay
