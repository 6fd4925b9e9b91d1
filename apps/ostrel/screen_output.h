#pragma once
// What `ostrel run` shows of the screen: screenshots at chosen frames and a
// live window.
#include "apps/ostrel/run_options.h"

namespace engine {
class Application;
}

namespace ostrel::cli {

// Sets the screen size and adds the screenshot and window systems the
// options ask for. Throws engine::IOError when the window cannot open.
void InstallScreenOutput(engine::Application& app, const RunOptions& options);
// The end-of-run screenshot when no frame was named; throws engine::IOError
// when a picture cannot be written.
void FinishScreenOutput(engine::Application& app);

}  // namespace ostrel::cli
