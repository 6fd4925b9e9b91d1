#pragma once
// A version record: bundle version, the lowest client version it needs and
// the client version. Line form:
// "ab_version,ab_req_version,client_version <ab> <req> <client>".
// The resource manager keeps one (`versions`).
#include <string>
#include <string_view>

namespace ostrel {

class VersionInfo {
 public:
  int ab_version = 1;
  std::string require_client_version = "1.0.0";
  std::string client_version = "1.0.0";

  VersionInfo() = default;

  void ParseFrom(std::string_view line);
  std::string ToString() const;
  void CopyFrom(const VersionInfo& other);
  bool IsSameWith(const VersionInfo& other) const;
  bool IsClientVersionGreaterThan(const VersionInfo& other) const;

  // Compares dot-separated numbers from the left; when all compared parts are
  // equal, the text with more parts is the greater.
  static bool IsVersionGreaterThan(std::string_view v1, std::string_view v2);
};

}  // namespace ostrel
