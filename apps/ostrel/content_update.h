#pragma once
#include "apps/ostrel/run_options.h"

namespace ostrel::cli {

// Plugs the content update with the console view into the start-up
// sequence: when Main starts an update it runs against the version service
// with alerts answered as the options say. A run that cannot go on fails
// start-up with the view's message.
void InstallConsoleContentUpdate(const RunOptions& options);

}  // namespace ostrel::cli
