#pragma once

namespace ostrel::cli {

// Plugs the resource set-up into the start-up sequence: the resource loader
// on bundles or built-in resources, the unload policies (the script bundle at
// once, the rest after 5 s) and no periodic sweep.
void InstallBootResources();

}  // namespace ostrel::cli
