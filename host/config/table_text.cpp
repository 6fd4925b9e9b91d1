/*
 * Fetches table text from bundles, decrypts it when the cipher is on, and holds the checks run on
 * tables by name. Both Open forms end in the same decrypt step, whose result must pass IsTableText
 * before a caller sees it. The check registry is shared state behind one mutex, filled by
 * RegisterTableCheck and read by CheckTable.
 */
#include "host/config/table_text.h"

#include <map>
#include <mutex>

#include <cstdint>

#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "host/config/file_line_reader.h"
#include "host/core/log_system.h"
#include "host/crypto/encrypt_util.h"
#include "host/resource/resource_manager.h"

namespace ostrel::table_text {

// Decrypting with the wrong key (zero padding cannot tell) gives random
// bytes, which fail this almost surely within the first block.
bool IsTableText(std::string_view s) {
  // Walks the bytes one character at a time; i always stands on a lead byte. Empty text passes.
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = std::uint8_t(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t n = 0;  // continuation bytes
    // The lead byte tells how many continuation bytes follow. 0x80 to 0xC1 and 0xF5 upwards cannot
    // start a valid UTF-8 character and are refused.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    // Refuses a character cut off by the end: with i = 1, n = 2 and size 3, the last byte needed
    // would be at index 3.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((std::uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string Open(std::string text, const TableCipher& cipher, const std::string& table) {
  if (!cipher.isEncrypt) return text;  // moved, not copied
  std::string plain;
  Open(text, cipher, table, plain);
  return plain;
}

// The result points into text or into plain, so the caller must keep both alive and unchanged
// while using it.
std::string_view Open(std::string_view text, const TableCipher& cipher, const std::string& table, std::string& plain) {
  if (!cipher.isEncrypt) return text;
  try {
    EncryptUtil::Decrypt(text, cipher.key, cipher.iv, plain);
  } catch (const std::exception& e) {
    throw engine::FormatError("table " + table + " could not be decrypted: " + e.what());
  }
  if (!IsTableText(plain)) {
    throw engine::FormatError("table " + table +
                              " did not decrypt to table text: the key or IV is wrong, or the cipher text is damaged");
  }
  return plain;
}

namespace {
// Built on first use, like the map below, so a check registered during static initialisation does
// not meet an unbuilt mutex.
std::mutex& ChecksMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TableCheck>& Checks() {
  static std::map<std::string, TableCheck> checks;
  return checks;
}
}  // namespace

void RegisterTableCheck(const std::string& name, TableCheck check) {
  std::lock_guard lock(ChecksMutex());
  // A later registration under the same name replaces the earlier one.
  Checks()[name] = check;
}

void CheckTable(const std::string& name, std::string_view text) {
  TableCheck check = nullptr;
  {
    // The lock covers only the lookup. Running the check under it would block other threads, and a
    // check that registered another would lock the same mutex twice.
    std::lock_guard lock(ChecksMutex());
    if (auto it = Checks().find(name); it != Checks().end()) check = it->second;
  }
  if (check) return check(text);
  std::string buffer;
  std::string_view plain = DecodeText(text, TextEncoding::UTF8, buffer);
  for (std::size_t at = 0; at < plain.size();) {
    std::size_t end = plain.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = plain.size();
    // Empty pieces, such as the one between '\r' and '\n', do not count as content; the first
    // non-empty line not starting with '#' is enough.
    if (end > at && plain[at] != '#') return;
    at = end + 1;
  }
  throw engine::FormatError("the table is empty: no line that is not a comment");
}

void LogParseFailure(const std::string& table, const std::exception& e) {
  engine::Log::Error(engine::Format("parse {0} failed! \n{1}", table, engine::DescribeException(e)));
}

std::optional<std::string> LoadFromBundle(const std::string& ab, const std::string& asset) {
  // ReadText gives the asset's hold back as soon as the text is copied.
  std::optional<std::string> text = ResourceManager::instance().ReadText(ab, asset);
  // A missing asset is logged here and returned as an empty optional; ScriptTable::Load turns that
  // into a NotFoundError.
  if (!text) LogSystem::Error("load text asset failed by filename " + ab + " " + asset);
  return text;
}

std::optional<engine::SharedBytes> BytesFromBundle(const std::string& ab, const std::string& asset) {
  std::optional<engine::SharedBytes> bytes = ResourceManager::instance().ReadBytes(ab, asset);
  if (!bytes) LogSystem::Error("load text asset failed by filename " + ab + " " + asset);
  return bytes;
}

}  // namespace ostrel::table_text
