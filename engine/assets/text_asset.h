#pragma once
// Raw bytes shipped with the game (tables, scripts, texts); the text is the
// bytes read as UTF-8.
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine {

class TextAsset : public Object {
 public:
  TextAsset(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  std::string_view text() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace engine
