/*
 * Turns the engine log's error stream into a short list of distinct texts. Awake makes the first
 * component the process-wide handler and subscribes OnLogMessage, which filters, counts, stores
 * and optionally writes each message under one mutex, then tells the subscribers after releasing
 * it. allExceptions and dealedCount take the same mutex, so they can be read while another thread
 * logs. OnDestroy ends the subscription and empties the slot, so a later component can take over.
 */
#include "host/boot/exception_handler.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "engine/base/clock.h"
#include "engine/base/date_time.h"
#include "engine/core/ref.h"
#include "engine/io/data_paths.h"
#include "host/core/instances.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
engine::Ref<ExceptionHandler>& HandlerSlot() {
  static engine::Ref<ExceptionHandler> ref;
  return ref;
}
void ResetHandlerSlot() { HandlerSlot().reset(); }

using Handler = engine::Log::MessageEvent::Handler;

std::string Stamp() { return engine::FormatDateTime(engine::LocalClock::Now(), "yyyy-MM-dd HH:mm:ss"); }

// Hours since the file was last written, on the same clock as the stamps.
double AgeHours(const std::filesystem::path& p, std::error_code& ec) {
  // On failure ec stays set and the returned 0 means nothing, so the caller has to test ec before
  // it uses the age.
  const auto written = std::filesystem::last_write_time(p, ec);
  if (ec) return 0;
  // The file clock's epoch need not be the Unix epoch, so the time is converted before it is
  // subtracted from Unix milliseconds.
  const auto sys = std::chrono::file_clock::to_sys(written);
  const auto written_ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  // 5,400,000 ms gives 1.5 hours; the division is done in double to keep the fraction.
  return static_cast<double>(engine::LocalClock::NowUnixMs() - written_ms) / 3'600'000.0;
}
}  // namespace

ExceptionHandler* ExceptionHandler::instance() { return HandlerSlot().get(); }

void ExceptionHandler::Awake() {
  if (instance()) {
    engine::Log::Error("ExceptionHandler should be single!");
    return;
  }
  HandlerSlot() = engine::Ref<ExceptionHandler>(this);
  Instances::Track(&HandlerSlot(), &ResetHandlerSlot);
  engine::Object::DontDestroyOnLoad(gameObject());
  engine::Log::messageReceived().Add(Handler::Bind(this, &ExceptionHandler::OnLogMessage));
  // Stays false on a second component, so its OnDestroy does not try to remove a subscription it
  // never made.
  listening_ = true;
}

void ExceptionHandler::OnDestroy() {
  if (listening_) engine::Log::messageReceived().Remove(Handler::Bind(this, &ExceptionHandler::OnLogMessage));
  listening_ = false;
  // A second component being destroyed must not empty the slot of the one that listens.
  if (HandlerSlot().get() == this) HandlerSlot().reset();
}

void ExceptionHandler::OnLogMessage(std::string_view text, std::string_view stack, engine::LogType type) {
  if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
  std::string collected;
  {
    std::lock_guard lock(mutex_);
    // Counting stops at the top of int: a game that logs an error every frame runs for months.
    if (dealed_count_ < std::numeric_limits<int>::max()) ++dealed_count_;
    // Repeats use up the limit too. With a limit of 2, the errors A, A, B count 1, 2, 3: the first
    // A is kept, the second is dropped as a duplicate, and B is already past the limit.
    if (dealed_count_ > m_collectMaxCount) return;
    collected.reserve(text.size() + 1 + stack.size());
    collected.append(text).append("\n").append(stack);
    // Text and stack are compared together, so one message raised from two places is kept twice.
    for (const auto& c : collect_list_)
      if (c == collected) return;
    collect_list_.push_back(collected);
    // Writing under the lock keeps the file in the order of the list and guards is_first_write_.
    if (m_isSaveToFile) WriteFile(collected);
  }
  // Outside the lock: a subscriber that logs an error comes back here.
  onExceptionCollect.InvokeEach([](std::exception_ptr) {}, collected);
}

std::string ExceptionHandler::FilePath() const {
  return (std::filesystem::path(engine::DataPaths::persistentDataPath()) / m_saveFileName).string();
}

void ExceptionHandler::WriteFile(const std::string& text) {
  // Any failure is swallowed: logging it would come straight back here.
  try {
    const std::filesystem::path path = FilePath();
    std::string out;
    auto mode = std::ios::binary | std::ios::app;
    if (is_first_write_) {
      // Cleared before the file is touched, so the age check and the start line happen once per
      // handler even if this write fails.
      is_first_write_ = false;
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) {
        const double age = AgeHours(path, ec);
        // With 24 hours, a file last written 25 hours ago is replaced and one written 3 hours ago
        // is continued. If the age can't be read, the file is continued.
        if (!ec && age > static_cast<double>(m_fileOutTimeHours)) mode = std::ios::binary | std::ios::trunc;
      }
      out = "---------------new start\n";
    }
    out.append(Stamp()).append("\n").append(text);
    std::ofstream f(path, mode);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
  } catch (...) {
  }
}

std::vector<std::string> ExceptionHandler::allExceptions() const {
  std::lock_guard lock(mutex_);
  return collect_list_;
}

int ExceptionHandler::dealedCount() const {
  std::lock_guard lock(mutex_);
  return dealed_count_;
}

// Reads the file, not the list, so the result can include texts of earlier runs that were appended
// to.
std::string ExceptionHandler::GetHistoryException() const {
  if (!m_isSaveToFile) return "";
  std::ifstream f(FilePath(), std::ios::binary);
  if (!f) return "";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(exception_handler) {
  using ostrel::ExceptionHandler;
  ostrel::lua::Class<ExceptionHandler>("ostrel", "ExceptionHandler")
      .Base<engine::Component>()
      .StaticProperty("instance", &ExceptionHandler::instance)
      .Event("onExceptionCollect", &ExceptionHandler::onExceptionCollect)
      .Property("allExceptions", &ExceptionHandler::allExceptions)
      .Property("dealedCount", &ExceptionHandler::dealedCount)
      .Method("GetHistoryException", &ExceptionHandler::GetHistoryException);
}
