/*
 * Holds the help texts and turns the arguments of a run into a RunOptions value. ParseRunOptions
 * walks the arguments once, with small helpers that fetch an option's value and parse numbers
 * strictly. Any mistake is thrown as std::invalid_argument with a message for the user, which
 * RunCommand prints before it returns the usage status. Rules that involve several options are
 * checked after the walk, so options may come in any order.
 */
#include "apps/ostrel/run_options.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "engine/io/screen.h"

namespace ostrel::cli {

const char* const kMainHelp =
    "usage: ostrel COMMAND [ARGS]\n"
    "\n"
    "Runs games made of Lua scripts and content bundles, headless.\n"
    "\n"
    "commands:\n"
    "  new DIR        write the source folder of a new game (ostrel new --help)\n"
    "  run GAME_DIR   boot a packed game and run its frames (ostrel run --help)\n"
    "  pack SRC OUT   build a game folder from a source folder (ostrel pack --help)\n"
    "  keygen OUT     make a key pair for signing published content (ostrel keygen --help)\n"
    "  exec SCRIPT    run a Lua script inside the host (ostrel exec --help)\n"
    "  api [OUT]      print the reference of what scripts can reach (ostrel api --help)\n"
    "\n"
    "options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the program's version\n";

// The defaults, limits and exit statuses in this text are written out by hand. A change in the
// parser below or in RunCommand has to be repeated here.
const char* const kRunHelp =
    "usage: ostrel run GAME_DIR [options]\n"
    "\n"
    "Opens GAME_DIR (app.json, Resources/, StreamingAssets/), loads its first scene and runs\n"
    "frames at 60 a second until a limit is reached or the game quits. Log lines go to stderr;\n"
    "a summary is printed at the end.\n"
    "\n"
    "options:\n"
    "  --frames N             stop after N frames\n"
    "  --seconds S            stop after S seconds of running (wall-clock)\n"
    "  --frame-time S         advance the game's clocks by S seconds each frame, however long\n"
    "                         it took (frames are still paced): the same frames give the same\n"
    "                         screenshots, e.g. --frame-time 0.016667\n"
    "  --data-dir DIR         the writable data folder (default: $XDG_DATA_HOME/ostrel/<product>)\n"
    "  --set NAME=VALUE       set a runtime switch of the first scene (repeatable),\n"
    "                         e.g. --set isDebugMode=false\n"
    "  --version-url URL      check this version service for a content update\n"
    "                         (sets versionUrl and turns enableABUpdate on)\n"
    "  --on-alert retry|skip|fail\n"
    "                         how update alerts are answered, by pressing the loading\n"
    "                         screen's buttons (default: retry three times, then fail)\n"
    "  --language ID          show the language ID of the game's language tables for this run\n"
    "                         (the player's saved choice is kept)\n"
    "  --on-locked fail|wait  when another run is updating the same data folder: fail at once\n"
    "                         (the default) or wait until it has finished\n"
    "  --screenshot FILE.png  write what the screen shows to FILE.png at the end of the run,\n"
    "                         or at each --screenshot-at frame (FILE-FRAME.png when several)\n"
    "  --screenshot-at FRAME  take the screenshot after this frame (repeatable)\n"
    "  --screen WxH           the screen size in pixels (default: the device setting)\n"
    "  --safe-area L,T,R,B    the device's safe-area insets in pixels from the left, top, right\n"
    "                         and bottom edges (a notch or gesture bar; default: none)\n"
    "  --window               show the game in a window; mouse and touch reach the UI\n"
    "                         (screenshots and the window are drawn with OpenGL ES 3: Mesa's\n"
    "                         EGL, headless for screenshots; without a driver both fail)\n"
    "  --sdk-scenario FILE    how the simulated publisher SDK answers (JSON: login success,\n"
    "                         failure or cancel, ads loaded or failed, rewarded or aborted,\n"
    "                         delays in frames or real seconds; see host/platform/simulated_sdk.h);\n"
    "                         default: init, login and every ad succeed a frame after the call\n"
    "  --audio null|sdl       where sound goes: nowhere (null, the default) or the audio\n"
    "                         device through SDL2_mixer (sdl, the default with --window)\n"
    "  --strict               fail (status 5) when anything logged an error, a script error\n"
    "                         in Update included; for CI\n"
    "  --log-level LEVEL      debug, info, warn or error: leave out lines below LEVEL\n"
    "                         (default: debug, everything)\n"
    "  --verbose              also write the native stack after each error\n"
    "  -h, --help             show this help\n"
    "\n"
    "exit status: 0 ran to the end; 1 start-up or the game failed; 2 bad command line;\n"
    "3 the game folder or one of its files is missing or malformed; 4 the frame or time limit\n"
    "came before start-up finished (for example while the content update was still running);\n"
    "5 with --strict, the run logged errors.\n";

namespace {

// Moves i onto the value, so the caller's loop continues behind it. The error is thrown before i
// moves and therefore names the option. The result refers into args and is valid as long as args
// is. A value may begin with a dash: "--frames --strict" hands "--strict" to the number parser,
// which refuses it.
const std::string& Value(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
  return args[++i];
}

// from_chars ignores the locale and accepts neither leading spaces nor a plus sign. It stops at
// the first character that does not fit, so "12x" parses as 12 with p short of the end and is
// refused by the second test. Empty text and numbers too large for long long come back as an error
// code.
long long ParseCount(const std::string& opt, const std::string& text) {
  long long v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0)
    throw std::invalid_argument(opt + " takes a whole number of 0 or more, not '" + text + "'");
  return v;
}

// from_chars also reads "inf" and "nan" as numbers, so the isfinite test is needed besides the
// sign test; a NaN would slip through v < 0. Exponents such as "1e-3" are accepted.
double ParseSeconds(const std::string& opt, const std::string& text) {
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v) || v < 0)
    throw std::invalid_argument(opt + " takes a number of seconds of 0 or more, not '" + text + "'");
  return v;
}

}  // namespace

// An option that holds one value may be repeated, and the last one wins; --set and --screenshot-at
// collect theirs in order.
RunOptions ParseRunOptions(const std::vector<std::string>& args) {
  RunOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A reference to the element, not to the position: after Value has moved i on, a still names
    // the option in messages.
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      // Parsing goes on after --help, so a mistake elsewhere on the line is still reported.
      o.help = true;
    } else if (a == "--frames") {
      o.frames = ParseCount(a, Value(args, i));
    } else if (a == "--seconds") {
      o.seconds = ParseSeconds(a, Value(args, i));
    } else if (a == "--frame-time") {
      o.frameTime = ParseSeconds(a, Value(args, i));
      // ParseSeconds lets 0 through, which would leave the game's clocks standing still, so the
      // lower bound is tightened here.
      if (*o.frameTime <= 0 || *o.frameTime > 1) throw std::invalid_argument("--frame-time takes seconds above 0, at most 1");
    } else if (a == "--data-dir") {
      o.dataDir = Value(args, i);
      if (o.dataDir.empty()) throw std::invalid_argument("--data-dir needs a folder");
    } else if (a == "--set") {
      const std::string& kv = Value(args, i);
      // The first '=' divides the two: "a=b=c" gives a the value "b=c", and "a=" gives it an empty
      // one. A missing name is refused.
      auto eq = kv.find('=');
      if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("--set takes NAME=VALUE, not '" + kv + "'");
      o.switches.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a == "--version-url") {
      o.versionUrl = Value(args, i);
      if (o.versionUrl.empty()) throw std::invalid_argument("--version-url needs an address");
    } else if (a == "--on-alert") {
      const std::string& v = Value(args, i);
      if (v == "retry") o.onAlert = OnAlert::Retry;
      else if (v == "skip") o.onAlert = OnAlert::Skip;
      else if (v == "fail") o.onAlert = OnAlert::Fail;
      else throw std::invalid_argument("--on-alert takes retry, skip or fail, not '" + v + "'");
    } else if (a == "--language") {
      o.language = Value(args, i);
      if (o.language.empty()) throw std::invalid_argument("--language needs a language id");
    } else if (a == "--on-locked") {
      const std::string& v = Value(args, i);
      if (v == "fail") o.onLocked = OnLocked::Fail;
      else if (v == "wait") o.onLocked = OnLocked::Wait;
      else throw std::invalid_argument("--on-locked takes fail or wait, not '" + v + "'");
    } else if (a == "--screenshot") {
      o.screenshot = Value(args, i);
      if (o.screenshot.empty()) throw std::invalid_argument("--screenshot needs a file name");
    } else if (a == "--screenshot-at") {
      o.screenshotAt.push_back(ParseCount(a, Value(args, i)));
    } else if (a == "--screen") {
      const std::string& v = Value(args, i);
      // Split at the first 'x'. In "1080x1920x3" the height is "1920x3", which ParseCount refuses.
      const auto x = v.find('x');
      long long w = 0, h = 0;
      try {
        // Caught just below, together with the errors of ParseCount, so that every malformed size
        // gets the same message with an example.
        if (x == std::string::npos) throw std::invalid_argument(v);
        w = ParseCount(a, v.substr(0, x));
        h = ParseCount(a, v.substr(x + 1));
      } catch (const std::invalid_argument&) {
        throw std::invalid_argument("--screen takes WIDTHxHEIGHT, for example 1080x1920, not '" + v + "'");
      }
      // The range is tested on the wide type, so the casts to int that follow cannot lose
      // anything.
      if (w < 1 || h < 1 || w > 16384 || h > 16384)
        throw std::invalid_argument("--screen takes a size from 1x1 to 16384x16384, not '" + v + "'");
      o.screen = std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
    } else if (a == "--safe-area") {
      const std::string& v = Value(args, i);
      std::array<int, 4> insets{};
      std::size_t start = 0;
      for (int k = 0; k < 4; ++k) {
        const std::size_t comma = v.find(',', start);
        // The first three insets must be followed by a comma and the fourth must not. "1,2,3"
        // fails at the third inset and "1,2,3,4,5" at the fourth.
        if ((k < 3) != (comma != std::string::npos))
          throw std::invalid_argument("--safe-area takes four insets L,T,R,B, for example 0,80,0,40, not '" + v + "'");
        // For "0,80,0,40" the commas are at 1, 4 and 6, which gives the parts "0", "80", "0" and
        // "40". An empty part is refused by ParseCount.
        const std::string part = v.substr(start, k < 3 ? comma - start : std::string::npos);
        long long n = 0;
        try {
          n = ParseCount(a, part);
        } catch (const std::invalid_argument&) {
          throw std::invalid_argument("--safe-area takes four insets of 0 or more pixels, not '" + v + "'");
        }
        // The cap also keeps the sums of opposite insets further down well within an int.
        if (n > 16384) throw std::invalid_argument("--safe-area takes insets up to 16384 pixels, not '" + v + "'");
        insets[k] = static_cast<int>(n);
        // After the fourth inset comma is npos and the sum wraps to 0, which does no harm because
        // the loop is over.
        start = comma + 1;
      }
      o.safeAreaInsets = insets;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--sdk-scenario") {
      o.sdkScenario = Value(args, i);
      if (o.sdkScenario.empty()) throw std::invalid_argument("--sdk-scenario needs a file name");
    } else if (a == "--audio") {
      const std::string& v = Value(args, i);
      if (v != "null" && v != "sdl") throw std::invalid_argument("--audio takes null or sdl, not '" + v + "'");
      // Left empty when the option is absent, which is how RunCommand tells an explicit "null"
      // from no choice at all.
      o.audio = v;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--log-level") {
      const std::string& v = Value(args, i);
      if (v != "debug" && v != "info" && v != "warn" && v != "error")
        throw std::invalid_argument("--log-level takes debug, info, warn or error, not '" + v + "'");
      o.logLevel = v;
    } else if (!a.empty() && a[0] == '-') {
      // Reached by a lone "-" as well, so it cannot stand for a game folder.
      throw std::invalid_argument("unknown option " + a);
    } else if (o.gameDir.empty()) {
      // An empty argument also lands here and leaves gameDir empty, so the check after the loop
      // still asks for a folder.
      o.gameDir = a;
    } else {
      throw std::invalid_argument("unexpected argument '" + a + "' (one game folder only)");
    }
  }
  // --help is good without a game folder; a run is not.
  if (!o.help && o.gameDir.empty()) throw std::invalid_argument("run needs a game folder");
  if (!o.screenshotAt.empty() && o.screenshot.empty())
    throw std::invalid_argument("--screenshot-at needs --screenshot FILE.png");
  // Checked last because --screen may follow --safe-area on the line. Without --screen the
  // engine's current screen size is the measure.
  if (o.safeAreaInsets) {
    const auto& s = *o.safeAreaInsets;
    const int w = o.screen ? o.screen->first : engine::Screen::width();
    const int h = o.screen ? o.screen->second : engine::Screen::height();
    // At least one pixel must remain each way. On a 1080x1920 screen, insets of 0,80,0,40 take 0
    // of the width and 120 of the height and pass, while 540 on both the left and the right add up
    // to 1080 and are refused.
    if (s[0] + s[2] >= w || s[1] + s[3] >= h)
      throw std::invalid_argument("--safe-area insets leave nothing of the " + std::to_string(w) + "x" +
                                  std::to_string(h) + " screen");
  }
  return o;
}

}  // namespace ostrel::cli
