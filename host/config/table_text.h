#pragma once
// Fetching and opening table texts for the loaders.
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/shared_bytes.h"

namespace ostrel {

// The key material of encrypted tables: Base64 texts of 16 bytes. Never
// logged.
struct TableCipher {
  bool isEncrypt = false;
  std::string key;
  std::string iv;

  // Only a switch to true replaces the key and IV; switching off keeps them
  // for a later switch back on.
  void Set(bool encrypt, const std::string& k, const std::string& i) {
    isEncrypt = encrypt;
    if (encrypt) {
      key = k;
      iv = i;
    }
  }
};

namespace table_text {

// The text asset `asset` of bundle `ab`, read through the resource manager;
// the hold taken for it is released once the text is copied. Null (after
// logging "load text asset failed by filename <ab> <asset>") when there is
// no such asset.
std::optional<std::string> LoadFromBundle(const std::string& ab, const std::string& asset);
// As LoadFromBundle without the copy: the bytes stay in the asset, which the
// result keeps alive. Call on the main thread, and drop the result there.
std::optional<engine::SharedBytes> BytesFromBundle(const std::string& ab, const std::string& asset);

// The plain table text of an asset's text: decrypted when the cipher says
// so. A text that does not decrypt to table text (wrong key, damaged or not
// encrypted at all) throws engine::FormatError naming the table, never the
// key or the decrypted bytes.
std::string Open(std::string text, const TableCipher& cipher, const std::string& table);
// The same without taking `text`: the plain text is `text` itself when the
// cipher is off, else the decrypted text, which `plain` receives. Nothing
// is copied or freed here, so any thread may open a text it only borrows.
std::string_view Open(std::string_view text, const TableCipher& cipher, const std::string& table, std::string& plain);

// UTF-8 without control characters other than tab and line ends.
bool IsTableText(std::string_view text);

// "parse {0} failed! \n{1}" through the engine log.
void LogParseFailure(const std::string& table, const std::exception& e);

// The content builder checks each table it packs with the check registered
// under the table's name (the parse the game will run, throwing on a fault),
// so a table that would fail at start-up fails the build first. Tables
// without a check must at least hold a line that is no comment.
using TableCheck = void (*)(std::string_view text);
void RegisterTableCheck(const std::string& name, TableCheck check);
void CheckTable(const std::string& name, std::string_view text);

}  // namespace table_text

}  // namespace ostrel
