#pragma once
#include <string>

namespace ostrel::cli {

// Loads the game's first scene from its built-in resources and makes it the
// active scene. Throws engine::Error naming the file and the problem.
void LoadFirstScene(const std::string& scenePath);

}  // namespace ostrel::cli
