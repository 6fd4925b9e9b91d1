#include "apps/ostrel/first_scene.h"

#include "engine/base/errors.h"

namespace ostrel::cli {

void LoadFirstScene(const std::string& scenePath) {
  throw engine::NotFoundError("scene loading is not wired yet: " + scenePath);
}

}  // namespace ostrel::cli
