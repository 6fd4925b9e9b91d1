#pragma once
// Registers the animation components (Animation, ...) by name for scenes,
// templates and scripts.

namespace engine {

void RegisterAnimComponents();

}  // namespace engine
