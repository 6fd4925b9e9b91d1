#pragma once
// Raw bytes shipped with the game (tables, scripts, texts); the text is the
// bytes read as UTF-8. A large stored bundle entry is a view into the mapped
// bundle file, which the asset keeps mapped for as long as it lives.
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/shared_bytes.h"
#include "engine/core/object.h"

namespace engine {

class TextAsset : public Object {
 public:
  TextAsset(std::string name, SharedBytes bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}

  std::string_view bytes() const { return bytes_.view(); }
  std::string_view text() const { return bytes_.view(); }
  std::size_t size() const { return bytes_.size(); }
  const SharedBytes& storage() const { return bytes_; }

 private:
  SharedBytes bytes_;
};

}  // namespace engine
