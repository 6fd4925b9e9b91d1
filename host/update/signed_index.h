#pragma once
// Signed content: beside a version's "files.txt" the content server has
// "files.txt.sig" (the Ed25519 signature of the index's exact bytes), and
// "files.sha256" (the version on line 1, then "path|sha256" per bundle) with
// its signature "files.sha256.sig". The index format itself is unchanged, so
// clients without a public key read it as before.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/crypto/content_signing.h"
#include "host/update/ab_index_info.h"

namespace ostrel {

struct SignedIndex {
  static constexpr const char* kIndexSignature = "files.txt.sig";
  static constexpr const char* kDigestList = "files.sha256";
  static constexpr const char* kDigestListSignature = "files.sha256.sig";

  // The digest list's text for a version and its bundles' SHA-256 digests, in
  // index order.
  static std::string DigestListText(const std::string& resVersion,
                                    const std::vector<std::pair<std::string, std::string>>& pathAndSha256);

  // Checks both signatures and that the digest list names the index's
  // version and a SHA-256 for every one of its bundles. Empty when all holds
  // (with `sha256ByPath` filled), else the first problem.
  static std::string Check(const ContentVerifier& verifier, std::string_view indexText, std::string_view indexSignature,
                           std::string_view digestListText, std::string_view digestListSignature,
                           const ABIndexInfo& index, std::unordered_map<std::string, std::string>& sha256ByPath);
};

}  // namespace ostrel
