// Bundle index text and the version answer from outside. An index that parses
// without a problem must write back to text that parses to the same index;
// a version record must survive its own line form.
//
// Input: byte 0 picks the reader (low bit); the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/base/log.h"
#include "host/core/log_system.h"
#include "host/resource/version_info.h"
#include "host/update/ab_index_info.h"

using namespace ostrel;

namespace {
class NullLogger : public ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(LogLvl, std::string_view) override {}
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  LogSystem::SetLogger(std::make_shared<NullLogger>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    VersionInfo a;
    a.ParseFrom(text);
    const std::string line = a.ToString();
    VersionInfo b;
    b.ParseFrom(line);
    if (!b.IsSameWith(a) || b.ToString() != line) std::abort();
    VersionInfo::IsVersionGreaterThan(text.substr(0, text.size() / 2), text.substr(text.size() / 2));
    return 0;
  }
  ABIndexInfo index;
  index.ParseText(text);
  for (const auto& e : index.abFiles()) index.Has(e);
  if (!index.parseError().empty()) return 0;
  const std::string written = index.ToText();
  ABIndexInfo again;
  again.ParseText(written);
  if (!again.parseError().empty() || again.ToText() != written || again.abFiles().size() != index.abFiles().size())
    std::abort();
  for (const auto& e : index.abFiles())
    if (!again.Has(e)) std::abort();
  return 0;
}
