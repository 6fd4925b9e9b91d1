#pragma once
// Collects the first error or exception texts of a run from the engine log,
// optionally keeps them in "Error.log" in the writable data folder, and hands
// each to its subscribers. The engine log may call it from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/base/delegate.h"
#include "engine/base/log.h"
#include "engine/core/component.h"

namespace ostrel {

class ExceptionHandler : public engine::Component {
 public:
  // The first handler created; null before that or once it was destroyed.
  static ExceptionHandler* instance();

  // Receives each collected text; add and remove from any thread. Handlers
  // run outside the handler's lock, on the thread that logged the error.
  engine::Event<const std::string&> onExceptionCollect;

  // Scene data.
  int m_collectMaxCount = 2;
  bool m_isSaveToFile = false;
  std::string m_saveFileName = "Error.log";
  int m_fileOutTimeHours = 24;

  // The collected texts, in order, without duplicates.
  std::vector<std::string> allExceptions() const;
  // The file's whole text; "" when saving is off or there is no file.
  std::string GetHistoryException() const;
  int dealedCount() const;

  // Only the first handler listens; a second logs an error and stays idle.
  void Awake() override;
  void OnDestroy() override;

  // The log-message handler.
  void OnLogMessage(std::string_view text, std::string_view stack, engine::LogType type);

  BOOST_DESCRIBE_CLASS(ExceptionHandler, (),
                       (m_collectMaxCount, m_isSaveToFile, m_saveFileName, m_fileOutTimeHours), (), ())

 private:
  std::string FilePath() const;
  void WriteFile(const std::string& text);

  mutable std::mutex mutex_;
  std::vector<std::string> collect_list_;
  int dealed_count_ = 0;
  bool is_first_write_ = true;
  bool listening_ = false;
};

}  // namespace ostrel
