/*
 * Loads a game's app.json, checks it and puts its values into the process-wide settings. Read only
 * parses and validates, throwing at the first problem; Apply does the writing to DataPaths,
 * ApplicationInfo, LayerMask and Tags. Open runs them in that order, so a bad file leaves the
 * current settings untouched. File access problems throw IOError and content problems throw
 * FormatError, both naming the file.
 */
#include "engine/io/game_folder.h"

#include <boost/json.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"

namespace engine {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr std::uintmax_t kMaxSize = 1 << 20;  // an app.json is a few hundred bytes

[[noreturn]] void Bad(const fs::path& file, const std::string& problem) {
  throw FormatError(file.string() + ": " + problem);
}

std::string ReadFile(const fs::path& file) {
  // The error_code overloads keep filesystem exceptions out, so callers see IOError with a uniform
  // message.
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) throw IOError(file.string() + ": file not found");
  if (!fs::is_regular_file(status)) throw IOError(file.string() + ": not a regular file");
  const auto size = fs::file_size(file, ec);
  // The size is checked before reading, so an oversized file is not loaded into memory. If the
  // size cannot be had, the read goes ahead.
  if (!ec && size > kMaxSize) throw IOError(file.string() + ": file too large (" + std::to_string(size) + " bytes)");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw IOError(file.string() + ": cannot be read");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IOError(file.string() + ": cannot be read");
  return text;
}

// "line L, column C" of a byte offset.
std::string Position(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

json::object Parse(const fs::path& file, const std::string& text) {
  json::stream_parser parser;
  std::error_code ec;
  std::size_t used = parser.write_some(text.data(), text.size(), ec);
  // The parser may stop after one complete value without an error, so leftover text has to be
  // turned into one here.
  if (!ec && used < text.size()) ec = json::error::extra_data;
  // finish reports input that ends too early, such as an unclosed object. By then used equals the
  // text size, so the message points at the end of the file.
  if (!ec) parser.finish(ec);
  if (ec) Bad(file, "invalid JSON at " + Position(text, used) + ": " + ec.message());
  json::value root = parser.release();
  if (!root.is_object()) Bad(file, "the top level must be an object");
  // as_object returns a reference into root, so the move avoids copying the whole object.
  return std::move(root.as_object());
}

// Rejects empty strings as well as missing ones. IsResourcePath relies on this, since it reads the
// first character unchecked.
std::string Field(const fs::path& file, const json::object& root, std::string_view name) {
  const json::value* v = root.if_contains(name);
  if (!v) Bad(file, "missing field \"" + std::string(name) + "\"");
  if (!v->is_string()) Bad(file, "field \"" + std::string(name) + "\" must be a string");
  std::string s(v->as_string());
  if (s.empty()) Bad(file, "field \"" + std::string(name) + "\" must not be empty");
  return s;
}

// Two to four dot-separated decimal numbers: 1.0, 1.2.3, 1.2.3.4.
bool IsVersion(std::string_view s) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    // When no dot is left, min turns npos into the size, so the last part needs no special case.
    // "1." fails on its empty last part, and "1" fails on the count of parts.
    const std::size_t dot = std::min(s.find('.', start), s.size());
    const std::string_view part = s.substr(start, dot - start);
    // Nine digits at most keep each number within a 32-bit int.
    if (part.empty() || part.size() > 9) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    ++parts;
    if (dot == s.size()) break;
    start = dot + 1;
  }
  return parts >= 2 && parts <= 4;
}

// One plain folder name: it becomes part of the writable data folder's path.
bool IsFolderName(std::string_view s) {
  if (s == "." || s == "..") return false;
  for (char c : s)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// A relative "/"-separated path that stays inside the resources folder.
bool IsResourcePath(std::string_view s) {
  if (s.front() == '/' || s.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = std::min(s.find('/', start), s.size());
    const std::string_view part = s.substr(start, slash - start);
    // Refusing empty parts rules out "a//b" and a trailing slash, and refusing ".." keeps the path
    // from climbing out.
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20) return false;
    if (slash == s.size()) return true;
    start = slash + 1;
  }
}

}  // namespace

GameFolder GameFolder::Read(const fs::path& dir) {
  const fs::path file = dir / "app.json";
  const std::string text = ReadFile(file);
  const json::object root = Parse(file, text);

  GameFolder game;
  game.dir = dir;
  game.productName = Field(file, root, "productName");
  if (!IsFolderName(game.productName))
    Bad(file, "field \"productName\" must not hold \"/\", \"\\\" or control characters, nor be \".\" or \"..\"");
  game.version = Field(file, root, "version");
  if (!IsVersion(game.version))
    Bad(file, "field \"version\" must be a version such as 1.0 or 1.2.3, not \"" + game.version + "\"");
  game.platform = Field(file, root, "platform");
  if (game.platform != "android" && game.platform != "ios")
    Bad(file, "field \"platform\" must be \"android\" or \"ios\", not \"" + game.platform + "\"");
  game.firstScene = Field(file, root, "firstScene");
  if (!IsResourcePath(game.firstScene))
    Bad(file, "field \"firstScene\" must be a relative path inside Resources, not \"" + game.firstScene + "\"");
  // Layers and tags are optional, unlike the fields above, but when present they must be well
  // formed.
  if (const json::value* l = root.if_contains("layers")) {
    if (!l->is_object()) Bad(file, "field \"layers\" must be an object of layer numbers to names");
    for (const auto& kv : l->get_object()) {
      const std::string key(kv.key());
      int index = -1;
      // Two digits at most mean stoi cannot overflow or throw. Keys such as "-1", "x" or "100"
      // leave index at -1 and fail the range check below.
      if (!key.empty() && key.size() <= 2 && key.find_first_not_of("0123456789") == std::string::npos)
        index = std::stoi(key);
      if (index < 0 || index >= LayerMask::kLayerCount)
        Bad(file, "field \"layers\": \"" + key + "\" is not a layer number (0-31)");
      if (!kv.value().is_string()) Bad(file, "field \"layers\": layer " + key + " must be named by a string");
      std::string name(kv.value().get_string());
      // Empty names may repeat; only a non-empty name must belong to a single layer.
      for (const auto& [i, n] : game.layers)
        if (n == name && !name.empty()) Bad(file, "field \"layers\": \"" + name + "\" names two layers");
      game.layers.emplace_back(index, std::move(name));
    }
  }
  if (const json::value* t = root.if_contains("tags")) {
    if (!t->is_array()) Bad(file, "field \"tags\" must be a list of strings");
    for (const auto& v : t->get_array()) {
      if (!v.is_string() || v.get_string().empty()) Bad(file, "field \"tags\" must hold non-empty strings");
      game.tags.emplace_back(v.get_string());
    }
  }
  return game;
}

GameFolder GameFolder::Open(const fs::path& dir) {
  GameFolder game = Read(dir);
  game.Apply();
  return game;
}

void GameFolder::Apply() const {
  std::error_code ec;
  // An absolute path keeps the data folder fixed if the working directory changes later. If that
  // conversion fails, the folder is used as given.
  fs::path absolute = fs::absolute(dir, ec);
  // Normalizing is purely textual: "a/./b/../c" becomes "a/c" without looking at the disk, so
  // symbolic links are not resolved.
  fs::path folder = (ec ? dir : absolute).lexically_normal();
  // For "/" the parent path is "/" again, so the root folder survives this step.
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();  // "a/b/" -> "a/b"
  DataPaths::SetDataPath(folder.string());
  ApplicationInfo::SetProductName(productName);
  ApplicationInfo::SetVersion(version);
  ApplicationInfo::SetPlatform(platform);
  ApplicationInfo::SetFirstScene(firstScene);
  ApplyLayersAndTags();
}

void GameFolder::ApplyLayersAndTags() const {
  // Resetting first drops the names and tags of a game applied earlier, so only the built-in ones
  // and this game's remain.
  LayerMask::ResetNames();
  Tags::Reset();
  // Names first cleared, so a built-in name moved to another index is no clash.
  for (const auto& [index, name] : layers) LayerMask::SetLayerName(index, "");
  for (const auto& [index, name] : layers) LayerMask::SetLayerName(index, name);
  for (const auto& t : tags) Tags::Add(t);
}

}  // namespace engine
