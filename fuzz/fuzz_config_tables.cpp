// Table text from outside: both parser kinds over the tests' records (every
// kind of field) and the standard parse functions, plus the cell helpers. Thrown
// errors are expected refusals; only crashes and memory errors are findings.
//
// Input: byte 0 picks the reader, byte 1 the separator (low two bits) and
// the vertical table's shape; the rest is the text.
#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "host/config/config_parser.h"
#include "host/config/config_utils.h"
#include "host/config/format_maper.h"
#include "host/config/vertical_config_parser.h"
#include "host/core/log_system.h"
#include "tests/host/config/test_records.h"

using namespace ostrel;

namespace {

using testing::Row;
using testing::Settings;

class NullLogger : public ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(LogLvl, std::string_view) override {}
};

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  LogSystem::SetLogger(std::make_shared<NullLogger>());
  auto& r = ParseFuncRegistry::instance();
  r.AddLineFunc<Settings>("ParseIntList", +[](std::string_view s) { return ConfigUtils::ParseIntList(s, '*'); });
  r.AddLineFunc<Settings>("Pair", +[](std::string_view a, std::string_view b) { return std::string(a) + std::string(b); });
  r.AddRecordLineFunc<Settings>("ParseNamesList", [](Settings& s, std::string_view a) {
    s.Names = ConfigUtils::ParseStringList(a, ',', false);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  static const char kSeparators[] = {'\t', ',', '|', ';'};
  const char sep = kSeparators[data[1] & 3];
  const int shape = data[1] >> 2;  // the vertical parser's skipped lines and columns
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  switch (mode % 4) {
    case 0: {
      ConfigParser<Row> p;
      p.set_spliter(sep);
      Try([&] { p.LoadString(text); });
      for (const auto& [id, row] : p.GetDatas()) {
        row->Weights.GetRandom();
        row->IntWeights.GetRandom();
      }
      // A second load without Clear continues the line count.
      Try([&] { p.LoadString(text); });
      break;
    }
    case 1: {
      auto s = std::make_shared<Settings>();
      VerticalConfigParser<Settings> p(s, shape % 3, sep);
      p.SetColumn(shape & 1, 2 + (shape & 1), 3 + (shape >> 1) % 3);
      Try([&] { p.LoadString(text); });
      break;
    }
    case 2: {
      ParseParms parms{std::string(text.substr(0, 2))};
      Try([&] { Config::ParseIntList(text, parms); });
      Try([&] { Config::ParseSerialIntList(text.substr(0, 64), parms); });
      Try([&] { Config::ParseFloatList(text, parms); });
      Try([&] { Config::ParseStringList(text, {parms[0], "true"}); });
      Try([&] { Config::ParseMapVariables(text, parms); });
      Try([&] { Config::ParseIntWeightTable(text, parms).GetRandom(); });
      Try([&] { Config::ParseStringWeightTable(text, parms).GetRandom(); });
      Try([&] { ConfigUtils::ParseVector3List(text, '|', sep); });
      Try([&] { ConfigUtils::ParseVector2(text, sep); });
      break;
    }
    case 3: {
      FormatMaper m;
      m.AddKey("@@");
      m.AddKey(std::string(1, sep));
      m.ReadText(text);
      Header<Row> h;
      h.Name = "Ids";
      Try([&] { h.ParseSpecialMap(text); });
      break;
    }
  }
  return 0;
}
