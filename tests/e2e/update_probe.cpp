// Runs one content update the way `ostrel run --version-url` does, without
// the rest of the start-up: the end-to-end tests kill it mid-download.
//
//   update_probe --game GAME_DIR --data-dir DIR --version-url URL [--on-alert retry|skip|fail]
//                [--public-key PEM_FILE]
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
#include "host/core/console_logger.h"
#include "host/core/log_system.h"
#include "host/update/console_content_update.h"

int main(int argc, char** argv) {
  std::string game, data, url, key;
  ostrel::ConsoleUpdateViewOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--game") game = value;
    else if (opt == "--data-dir") data = value;
    else if (opt == "--version-url") url = value;
    else if (opt == "--public-key") {
      std::FILE* f = std::fopen(value.c_str(), "rb");
      if (!f) return 2;
      char buf[4096];
      const std::size_t n = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      key.assign(buf, n);
    }
    else if (opt == "--on-alert")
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
  // The driver's log lines go to stderr, as in `ostrel run`.
  ostrel::LogSystem::SetLogger(std::make_shared<ostrel::ConsoleLogger>(stderr));
  int code = -1;
  {
    engine::Application app;
    auto run = ostrel::ConsoleContentUpdate::Start(
        url, options, [&code] { code = 0; }, [&code](const std::string&) { code = 1; }, key);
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
