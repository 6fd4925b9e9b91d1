#pragma once
// Late binding of sprite atlases. A sprite packed in an atlas shows only
// once its atlas is bound. When something shows a sprite whose atlas is not
// bound, the engine raises atlasRequested (atlas name, callback); whoever
// answers passes the atlas to the callback, which binds it. Binding raises
// atlasRegistered once per atlas object. An atlas loaded from a bundle or the
// built-in resources is bound at once while autoRegisterOnLoad is on (the
// default); tests turn it off to see the request path alone. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/asset_types.h"
#include "engine/base/delegate.h"

namespace engine {

class SpriteAtlasManager {
 public:
  using AtlasCallback = std::function<void(std::shared_ptr<SpriteAtlas>)>;

  static Event<const std::string&, const AtlasCallback&>& atlasRequested();
  static Event<SpriteAtlas*>& atlasRegistered();

  // Binds the atlas under its name (letter case ignored); raises
  // atlasRegistered unless this atlas object was bound already.
  static void Register(const std::shared_ptr<SpriteAtlas>& atlas);
  static bool IsBound(std::string_view atlasName);
  // The bound atlas of that name, or null.
  static std::shared_ptr<SpriteAtlas> Bound(std::string_view atlasName);
  // Raises atlasRequested unless the atlas is bound; the callback handed to
  // the listeners binds the atlas it receives. `then` (optional) gets the
  // atlas or null.
  static void RequestAtlas(const std::string& atlasName, AtlasCallback then = {});

  static void SetAutoRegisterOnLoad(bool on);
  static bool autoRegisterOnLoad();
  // Called by the loaders when they built an atlas.
  static void OnAtlasLoaded(const std::shared_ptr<SpriteAtlas>& atlas);

  // Forgets every binding and listener (tests).
  static void Reset();
};

}  // namespace engine
