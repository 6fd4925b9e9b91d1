// Runs one content update the way `ostrel run --version-url` does, without
// the rest of the start-up: the end-to-end tests kill it mid-download.
//
//   update_probe --game GAME_DIR --data-dir DIR --version-url URL [--on-alert retry|skip|fail]
//
// Exit status: 0 the update completed, 1 it failed, 2 bad command line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/base/errors.h"
#include "engine/io/data_paths.h"
#include "engine/io/game_folder.h"
#include "engine/runtime/application.h"
#include "host/update/console_content_update.h"

int main(int argc, char** argv) {
  std::string game, data, url;
  ostrel::ConsoleUpdateViewOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--game") game = value;
    else if (key == "--data-dir") data = value;
    else if (key == "--version-url") url = value;
    else if (key == "--on-alert")
      options.onAlert = value == "skip" ? ostrel::ConsoleAlertPolicy::Skip
                        : value == "fail" ? ostrel::ConsoleAlertPolicy::Fail
                                          : ostrel::ConsoleAlertPolicy::Retry;
  }
  if (game.empty() || data.empty() || url.empty()) {
    std::fprintf(stderr, "usage: update_probe --game DIR --data-dir DIR --version-url URL\n");
    return 2;
  }
  try {
    engine::GameFolder::Open(game);
  } catch (const engine::Error& e) {
    std::fprintf(stderr, "update_probe: %s\n", e.what());
    return 2;
  }
  engine::DataPaths::SetPersistentDataPath(data);
  int code = -1;
  {
    engine::Application app;
    auto run = ostrel::ConsoleContentUpdate::Start(
        url, options, [&code] { code = 0; }, [&code](const std::string&) { code = 1; });
    auto last = std::chrono::steady_clock::now();
    while (code < 0) {
      const auto now = std::chrono::steady_clock::now();
      app.Step(std::chrono::duration<float>(now - last).count());
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return code;
}
