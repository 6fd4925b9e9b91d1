#pragma once
// Command-line options of `ostrel run`.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::cli {

enum class OnAlert { Retry, Skip, Fail };
enum class OnLocked { Fail, Wait };

struct RunOptions {
  std::string gameDir;
  std::optional<long long> frames;
  std::optional<double> seconds;
  std::optional<double> frameTime;  // --frame-time S
  std::string dataDir;
  std::vector<std::pair<std::string, std::string>> switches;  // --set name=value, in order
  std::string versionUrl;
  std::string language;  // --language ID
  OnAlert onAlert = OnAlert::Retry;
  int alertRetries = 3;
  OnLocked onLocked = OnLocked::Fail;
  bool help = false;
  std::string screenshot;                 // --screenshot FILE.png
  std::vector<long long> screenshotAt;    // --screenshot-at FRAME, in order given
  std::optional<std::pair<int, int>> screen;  // --screen WxH
  std::optional<std::array<int, 4>> safeAreaInsets;  // --safe-area L,T,R,B
  bool window = false;
  std::string sdkScenario;  // --sdk-scenario FILE
  std::string audio;  // --audio null|sdl; empty: sdl with --window, else null
  bool strict = false;    // --strict: any error logged fails the run
  std::string logLevel;   // --log-level debug|info|warn|error; empty: everything
  bool verbose = false;   // --verbose: native stacks after errors
};

// Parses the words after "run". Throws std::invalid_argument with a message
// fit for the user on bad input.
RunOptions ParseRunOptions(const std::vector<std::string>& args);

extern const char* const kRunHelp;
extern const char* const kMainHelp;

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,   // start-up or the game failed
  kExitUsage = 2,    // bad command line
  kExitBadGame = 3,  // the game folder or one of its files is missing or malformed
  kExitUnfinished = 4,  // a frame or time limit came before start-up finished
  kExitErrorsLogged = 5,  // --strict: the run logged errors
};

}  // namespace ostrel::cli
