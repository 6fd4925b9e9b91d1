#pragma once
// The analytics service client. On this build a simulation that records
// every call (thread-safe: exception reports arrive from any thread) and
// can write the records as JSON lines.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

class IAnalytics {
 public:
  virtual ~IAnalytics() = default;
  virtual void Start(const std::string& appKey, const std::string& channel) = 0;
  virtual void Event(const std::string& key) = 0;
  virtual void Event(const std::string& key, const std::string& label) = 0;
  virtual void Event(const std::string& key, const std::map<std::string, std::string>& attributes) = 0;
  virtual void StartLevel(const std::string& level) = 0;
  virtual void FailLevel(const std::string& level) = 0;
  virtual void FinishLevel(const std::string& level) = 0;
  virtual void SetUserLevel(std::int32_t level) = 0;
  virtual void Buy(const std::string& item, std::int32_t amount, double price) = 0;
  virtual void Use(const std::string& item, std::int32_t amount, double price) = 0;
};

struct AnalyticsRecord {
  // "start", "event", "level_start", "level_fail", "level_finish", "user_level", "buy", "use"
  std::string kind;
  std::string key;    // event key, level, item, or the app key's last characters for "start"
  std::string label;  // event label, or the channel for "start"
  std::map<std::string, std::string> attributes;
  std::int64_t amount = 0;  // item amount, user level
  double price = 0;
  // One JSON object, without a line break.
  std::string ToJson() const;
};

class SimulatedAnalytics : public IAnalytics {
 public:
  void Start(const std::string& appKey, const std::string& channel) override;
  void Event(const std::string& key) override;
  void Event(const std::string& key, const std::string& label) override;
  void Event(const std::string& key, const std::map<std::string, std::string>& attributes) override;
  void StartLevel(const std::string& level) override;
  void FailLevel(const std::string& level) override;
  void FinishLevel(const std::string& level) override;
  void SetUserLevel(std::int32_t level) override;
  void Buy(const std::string& item, std::int32_t amount, double price) override;
  void Use(const std::string& item, std::int32_t amount, double price) override;

  std::vector<AnalyticsRecord> records() const;
  void Clear();
  // Appends every record as a line of JSON; throws engine::IOError.
  void WriteJsonLines(const std::string& path) const;

 private:
  void Add(AnalyticsRecord r);
  mutable std::mutex mutex_;
  std::vector<AnalyticsRecord> records_;
};

// The client in use: the simulation, alive for the whole process (emptied
// by the test reset), so any thread may use it.
SimulatedAnalytics& Analytics();

}  // namespace ostrel
