/*
 * Reads, writes and compares version records. ParseFrom and ToString are counterparts on the same
 * one-line text form, and both parsing and comparison rest on the Split and ParseInt helpers.
 * Unreadable numbers are logged rather than thrown.
 */
#include "host/resource/version_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "host/core/log_system.h"

namespace ostrel {

namespace {

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part, so
// the result is never empty. The parts are views and must not outlive the text.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A 32-bit integer, surrounding white space and a sign allowed.
bool ParseInt(std::string_view text, int& out) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // from_chars accepts a minus sign but not a plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters such as "12a", and ec reports numbers out of range.
  // On failure out is left as it was, which IsVersionGreaterThan relies on.
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

void LogUnreadable(std::string_view what) {
  LogSystem::Error("input string was not in a correct format: \"" + QuoteForLog(what) + "\"");
}

}  // namespace

void VersionInfo::ParseFrom(std::string_view line) {
  auto fields = Split(line, ' ');
  // The first field is a label and is skipped, so four are needed. A shorter line is ignored
  // without a log entry, and fields after the fourth are not read.
  if (fields.size() <= 3) return;
  int ab = 0;
  if (!ParseInt(fields[1], ab)) {
    LogUnreadable(fields[1]);
    return;
  }
  // Assigned only after the number has parsed, so a bad line leaves the whole record unchanged.
  ab_version = ab;
  require_client_version = std::string(fields[2]);
  client_version = std::string(fields[3]);
}

std::string VersionInfo::ToString() const {
  return "ab_version,ab_req_version,client_version " + std::to_string(ab_version) + " " +
         require_client_version + " " + client_version;
}

void VersionInfo::CopyFrom(const VersionInfo& other) {
  ab_version = other.ab_version;
  require_client_version = other.require_client_version;
  client_version = other.client_version;
}

bool VersionInfo::IsSameWith(const VersionInfo& other) const {
  return ab_version == other.ab_version && require_client_version == other.require_client_version &&
         client_version == other.client_version;
}

bool VersionInfo::IsClientVersionGreaterThan(const VersionInfo& other) const {
  // Equal texts are settled without parsing, so their unreadable parts are not logged.
  if (client_version == other.client_version) return false;
  return IsVersionGreaterThan(client_version, other.client_version);
}

// Parts compare as numbers, not as text: "1.10" is greater than "1.9" because 10 > 9.
bool VersionInfo::IsVersionGreaterThan(std::string_view v1, std::string_view v2) {
  auto a = Split(v1, '.');
  auto b = Split(v2, '.');
  int first = 0;
  int second = 0;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // An unreadable part keeps the previous numbers for this step.
    if (!ParseInt(a[i], first)) {
      LogUnreadable(a[i]);
    } else if (!ParseInt(b[i], second)) {
      LogUnreadable(b[i]);
    }
    if (first > second) return true;
    if (first < second) return false;
  }
  // "1.2.0" is greater than "1.2" here, with three parts against two, even though the extra part
  // is zero.
  return a.size() > b.size();
}

}  // namespace ostrel
