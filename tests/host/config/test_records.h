#pragma once
// Record types the table tests (and the fuzz target) read into: one field of
// each kind; and small helpers the tests share.
#include <boost/describe.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "host/config/config.h"
#include "host/config/config_parser.h"
#include "host/config/weight_table.h"
#include "host/save/e_int32.h"

namespace ostrel::testing {

enum class Color { Red = 1, Green = 2, Blue = 4 };
BOOST_DESCRIBE_ENUM(Color, Red, Green, Blue)

struct Row : Config {
  std::optional<std::string> Name;
  std::string Plain;
  int Order = 0;
  std::int8_t Small = 0;
  std::uint32_t Mask = 0;
  std::int64_t Big = 0;
  float Speed = 0;
  double Rate = 0;
  bool On = false;
  char Letter = 0;
  Color Tint = Color::Red;
  EInt32 Gold;
  std::vector<int> Ids;
  std::vector<float> Floats;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> Vars;
  WeightTable<int> IntWeights;
  WeightTable<std::string> Weights;
  ABAsset Icon;
};
BOOST_DESCRIBE_STRUCT(Row, (Config),
                      (Name, Plain, Order, Small, Mask, Big, Speed, Rate, On, Letter, Tint, Gold, Ids, Floats, Tags,
                       Vars, IntWeights, Weights, Icon))

// A one-record table.
struct Settings {
  static inline bool IS_DEBUG_MODE = false;
  int Level = 0;
  bool Enabled = false;
  float Scale = 0;
  std::optional<std::string> Title;
  std::vector<int> Ids;
  std::vector<std::string> Names;
  int Filled = 0;
  std::string Pair;
};
BOOST_DESCRIBE_STRUCT(Settings, (), (IS_DEBUG_MODE, Level, Enabled, Scale, Title, Ids, Names, Filled, Pair))

// The error a load throws, or "" when it loads.
inline std::string ErrorOf(IConfigParser& p, const std::string& text) {
  try {
    p.LoadString(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Collects what reaches the engine log at error level, from any thread.
class ErrorLog {
 public:
  void Install() {
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) {
      std::lock_guard lock(mutex_);
      if (type >= engine::LogType::Error) errors_.emplace_back(text);
    });
  }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

}  // namespace ostrel::testing
