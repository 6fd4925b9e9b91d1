#pragma once
// What the player sees of a content update: the first loading screen in the
// game, a console view in `ostrel run`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

class Progress;

enum class EnumUpdateAlertType {
  CHECK_ALERT = 0,
  GET_SIZE_ALERT = 1,
  SIZE_NOTICE = 2,
  DOWNLOAD_ALERT = 3,
  NEED_UPDATE_CLIENT = 4,
};

const char* ToString(EnumUpdateAlertType type);

using UpdateAlertArg = std::variant<std::int64_t, std::string>;

class IResUpdateView {
 public:
  virtual ~IResUpdateView() = default;
  // Versions are being checked.
  virtual void ShowChecking() = 0;
  // The application itself is too old; the update goes no further.
  virtual void ShowNeedUpdateApp() = 0;
  // An alert; `callback` is what its confirming button does. SIZE_NOTICE
  // carries the total size in bytes.
  virtual void ShowAlert(std::function<void()> callback, EnumUpdateAlertType msgType,
                         std::vector<UpdateAlertArg> msgArgs) = 0;
  // A download run of `size` bytes starts; `progress` follows it.
  virtual void ShowDownload(std::int64_t size, std::shared_ptr<Progress> progress) = 0;
  virtual void UpdateComplete() = 0;
};

class IResUpdater {
 public:
  virtual ~IResUpdater() = default;
  virtual void UpdateAsync(std::shared_ptr<IResUpdateView> view, std::function<void()> completeCb) = 0;
};

}  // namespace ostrel
