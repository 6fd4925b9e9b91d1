/*
 * Stands in for an analytics service by keeping calls as records in memory. The reporting methods
 * each build one AnalyticsRecord and hand it to Add, which appends it under the mutex. Readers
 * work on a copy from records(), which WriteJsonLines turns into lines of a file. Analytics() owns
 * the one shared client and has the process reset empty it.
 */
#include "host/platform/analytics.h"

#include <fstream>

#include <boost/json.hpp>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"
#include "host/platform/log_text.h"

namespace ostrel {

// Leaves out what does not apply to the kind: an empty label or attribute map is skipped, and
// amount and price appear only where they carry meaning. A user level of 5 has an empty key and
// "amount":5, but no price.
std::string AnalyticsRecord::ToJson() const {
  boost::json::object o{{"kind", kind}, {"key", key}};
  if (!label.empty()) o["label"] = label;
  if (!attributes.empty()) {
    boost::json::object a;
    for (const auto& [k, v] : attributes) a[k] = v;
    o["attributes"] = std::move(a);
  }
  if (kind == "buy" || kind == "use" || kind == "user_level") o["amount"] = amount;
  if (kind == "buy" || kind == "use") o["price"] = price;
  return boost::json::serialize(o);
}

void SimulatedAnalytics::Add(AnalyticsRecord r) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(r));
}

// The key is masked before it is stored, so neither the records nor a written file hold it in
// full. The channel takes the label's place.
void SimulatedAnalytics::Start(const std::string& appKey, const std::string& channel) {
  Add({"start", Masked(appKey), channel, {}, 0, 0});
}
void SimulatedAnalytics::Event(const std::string& key) { Add({"event", key, {}, {}, 0, 0}); }
void SimulatedAnalytics::Event(const std::string& key, const std::string& label) { Add({"event", key, label, {}, 0, 0}); }
void SimulatedAnalytics::Event(const std::string& key, const std::map<std::string, std::string>& attributes) {
  Add({"event", key, {}, attributes, 0, 0});
}
void SimulatedAnalytics::StartLevel(const std::string& level) { Add({"level_start", level, {}, {}, 0, 0}); }
void SimulatedAnalytics::FailLevel(const std::string& level) { Add({"level_fail", level, {}, {}, 0, 0}); }
void SimulatedAnalytics::FinishLevel(const std::string& level) { Add({"level_finish", level, {}, {}, 0, 0}); }
void SimulatedAnalytics::SetUserLevel(std::int32_t level) { Add({"user_level", {}, {}, {}, level, 0}); }
void SimulatedAnalytics::Buy(const std::string& item, std::int32_t amount, double price) {
  Add({"buy", item, {}, {}, amount, price});
}
void SimulatedAnalytics::Use(const std::string& item, std::int32_t amount, double price) {
  Add({"use", item, {}, {}, amount, price});
}

// Returns a copy made under the lock, so the caller can walk it while other threads add records.
std::vector<AnalyticsRecord> SimulatedAnalytics::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void SimulatedAnalytics::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// Writing does not empty the list: a second call without Clear in between appends the earlier
// records again.
void SimulatedAnalytics::WriteJsonLines(const std::string& path) const {
  std::string text;
  for (const auto& r : records()) text += r.ToJson() + "\n";
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
  // Flushing first brings buffered write errors into the stream state, so the test below covers
  // them as well as a failed open.
  out.flush();
  if (!out) throw engine::IOError("cannot write the analytics records to " + path);
}

SimulatedAnalytics& Analytics() {
  static SimulatedAnalytics client;
  // A static initializer runs once even with several threads, so the hook is added a single time.
  static const bool hooked = [] {
    engine::ProcessReset::AddHook(&client, [] { client.Clear(); });
    return true;
  }();
  (void)hooked;
  return client;
}

}  // namespace ostrel
