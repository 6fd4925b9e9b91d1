#pragma once

namespace ostrel::cli {

// Plugs the game archive into the start-up sequence: loaded early in the
// start-up routine, ticked every frame, flushed and saved on pause and quit.
void InstallSavedData();

}  // namespace ostrel::cli
