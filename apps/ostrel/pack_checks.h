#pragma once

namespace ostrel::cli {

// What `ostrel pack` checks beyond the files themselves: the pieces start-up
// needs, and the game-wide tables against their record types.
void RegisterPackChecks();

}  // namespace ostrel::cli
