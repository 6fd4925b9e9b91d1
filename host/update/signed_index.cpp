/*
 * Writes the digest list of a version and checks a received list together with its index. Both
 * signatures are verified over the raw text before any line is read; then the list is matched to
 * the index by version and by bundle path. `index` is not compared with `indexText` here, so the
 * caller must pass the one parsed from it.
 */
#include "host/update/signed_index.h"

#include "host/update/update_log.h"

namespace ostrel {

namespace {

bool IsSha256Text(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string SignedIndex::DigestListText(const std::string& resVersion,
                                        const std::vector<std::pair<std::string, std::string>>& pathAndSha256) {
  std::string out = resVersion + "\n";
  for (const auto& [path, sha] : pathAndSha256) out += path + "|" + sha + "\n";
  return out;
}

std::string SignedIndex::Check(const ContentVerifier& verifier, std::string_view indexText,
                               std::string_view indexSignature, std::string_view digestListText,
                               std::string_view digestListSignature, const ABIndexInfo& index,
                               std::unordered_map<std::string, std::string>& sha256ByPath) {
  // A later failure can leave this map partly filled; use it only when the result is empty.
  sha256ByPath.clear();
  if (!verifier.Verify(AsBytes(indexText), AsBytes(indexSignature)))
    return std::string("the signature of the index does not match (") + kIndexSignature + ")";
  if (!verifier.Verify(AsBytes(digestListText), AsBytes(digestListSignature)))
    return std::string("the signature of the digest list does not match (") + kDigestListSignature + ")";
  const std::vector<std::string> lines = ABIndexInfo::SplitLines(digestListText);
  // Two valid signatures don't prove that the texts belong together: a signed list of another
  // version stops here.
  if (lines.empty() || lines[0] != index.resVersion().ToString())
    return "the digest list is not for version " + index.resVersion().ToString();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    // The first bar splits the line and the rest must be 64 lowercase digits, so a path containing
    // "|" is malformed.
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos || !IsSha256Text(std::string_view(line).substr(bar + 1)))
      return "malformed digest list line " + std::to_string(i + 1) + ": \"" + update_log::Quote(line) + "\"";
    sha256ByPath[line.substr(0, bar)] = line.substr(bar + 1);
  }
  // Each bundle needs a digest, while extra paths in the list are let through.
  for (const auto& e : index.abFiles())
    if (!sha256ByPath.count(e.file_path)) return "the digest list has no SHA-256 for \"" + e.file_path + "\"";
  return "";
}

}  // namespace ostrel
