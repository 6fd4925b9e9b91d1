/*
 * Turns the command line of a pack run into settings, runs the packer and maps the outcome to an
 * exit status. Arguments are read in one pass, and rules that span several options are checked
 * after it, so their order does not matter. Component types and pack steps are registered next,
 * since pack::Pack relies on both. Problems with the content come back as one PackError whose text
 * holds a line for each.
 */
#include "apps/ostrel/pack_command.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "apps/ostrel/pack_checks.h"
#include "apps/ostrel/run_options.h"
#include "engine/base/format.h"
#include "host/platform/sdk_boot.h"
#include "host/boot/boot_types.h"
#include "host/audio/audio_system.h"
#include "host/resource/resource_types.h"
#include "host/ui/popup_mask.h"
#include "host/script/script_pack.h"
#include "host/config/pack/config_pack_step.h"
#include "tools/pack/navmesh_bake.h"
#include "tools/pack/pack.h"

namespace ostrel::cli {

const char* const kPackHelp =
    "usage: ostrel pack SRC_DIR OUT_DIR [options]\n"
    "\n"
    "Builds a game folder that `ostrel run OUT_DIR` opens from the source folder SRC_DIR:\n"
    "app.json and Resources/ are copied, every folder under bundles/ that holds files becomes\n"
    "the bundle named by its path, Lua/ (the scripts' file mode) is copied, and StreamingAssets/\n"
    "gets the bundles, their dependency\n"
    "manifest \"Android\" and the index \"files.txt\" (digests and sizes). The same input always\n"
    "gives the same bytes. A sprite atlas that names its page (\"page\": \"Common.png\", a PNG\n"
    "beside it) is stored with the page inside it, as a sprite's border and pixels per unit are\n"
    "from NAME.png.json beside its picture; glTF files (.gltf, .glb) become meshes; materials,\n"
    "scenes and templates are checked (shader names, fields, value kinds, asset references).\n"
    "OUT_DIR must be new, empty or an earlier game\n"
    "folder; its app.json, Resources/, StreamingAssets/ and Lua/ are replaced. The layout is in\n"
    "docs/content-format.md.\n"
    "\n"
    "options:\n"
    "  --res-version V      version of the content (default 1.0.0), first line of files.txt\n"
    "  --publish DIR        also write the content-server tree: DIR/android/V/ with the bundles\n"
    "                       and files.txt, and DIR/version.txt, the version service's answer\n"
    "  --base-url URL       where DIR will be served from (http or https); needed with --publish\n"
    "  --sign KEY.pem       with --publish: sign the published index and a SHA-256 list of its\n"
    "                       bundles with this Ed25519 private key (made by ostrel keygen)\n"
    "  --option NAME=VALUE  a setting for a build step (may be repeated)\n"
    "  -h, --help           show this help\n";

int PackCommand(const std::vector<std::string>& args) {
  pack::PackSettings settings;
  std::vector<std::string> positional;
  // Prints the complaint and hands back the status, so a caller can report and leave in one return
  // statement.
  auto usage = [](const std::string& what) {
    std::fprintf(stderr, "ostrel pack: %s (see ostrel pack --help)\n", what.c_str());
    return kExitUsage;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so the loop does not read a value as an option.
    // It fails when the option is the last argument. A value is taken as it stands, even with a
    // leading dash.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kPackHelp, stdout);
      return kExitOk;
    } else if (a == "--res-version") {
      if (!value(settings.resVersion)) return usage("--res-version needs a version");
    } else if (a == "--publish") {
      std::string dir;
      if (!value(dir)) return usage("--publish needs a folder");
      settings.publishDir = dir;
    } else if (a == "--sign") {
      std::string file;
      if (!value(file)) return usage("--sign needs a private key file");
      // Read in binary so the key's bytes arrive unchanged. A file that does not open leaves the
      // stream failed, which the test after the copy catches.
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) {
        std::fprintf(stderr, "ostrel pack: --sign: cannot read %s\n", file.c_str());
        // The command line itself was well formed, so this is a plain failure and not a usage
        // error.
        return kExitFailed;
      }
      settings.signingKeyPem = text.str();
    } else if (a == "--base-url") {
      if (!value(settings.baseUrl)) return usage("--base-url needs an address");
    } else if (a == "--option") {
      std::string kv;
      // The first '=' divides name from value: "a=b=c" sets a to "b=c", and "a=" sets it to
      // nothing. An empty argument has no '=' and is refused before front() could touch it.
      if (!value(kv) || kv.find('=') == std::string::npos || kv.front() == '=') return usage("--option needs NAME=VALUE");
      settings.options[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    } else if (!a.empty() && a[0] == '-') {
      // An empty argument has no first character to test and counts as a folder name.
      return usage("unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usage("needs SRC_DIR and OUT_DIR");
  // Checked after the loop, so --sign may stand before or after --publish.
  if (!settings.signingKeyPem.empty() && settings.publishDir.empty())
    return usage("--sign goes with --publish: only published content is signed");
  if (!settings.publishDir.empty() && settings.baseUrl.empty())
    return usage("--publish needs --base-url, the address DIR will be served from");

  // Templates and scenes are checked against the registered components.
  gameplay::RegisterBootTypes();
  gameplay::RegisterPlatformTypes();
  RegisterResourceTypes();
  ostrel::RegisterAudioTypes();
  ostrel::RegisterUITypes();
  // Steps of other subsystems go here, before the built-in ones, so that
  // they run first and can claim the files they consume.
  RegisterPackChecks();
  RegisterScriptPackStep();
  RegisterConfigPackStep();
  pack::RegisterNavMeshBake();
  pack::RegisterBuiltinSteps();
  try {
    pack::PackResult r = pack::Pack(positional[0], positional[1], settings);
    // The byte count is printed as a string, which spares matching a printf format to its integer
    // type.
    std::printf("packed %zu bundles (%s bytes) into %s\n", r.bundles.size(), std::to_string(r.bytes).c_str(),
                positional[1].c_str());
    // Empty unless the pack also wrote a content-server tree.
    if (!r.publishedTo.empty()) std::printf("published to %s\n", r.publishedTo.string().c_str());
    return kExitOk;
  } catch (const pack::PackError& e) {
    // One problem a line, each starting with its file (and line and column),
    // so editors and CI can jump to it.
    const std::string all = e.what();
    // Problems are parted by line breaks with none at the end, so "a\nb" has one break and counts
    // as two. A single problem gets the command's prefix; several are printed under a heading,
    // with their lines untouched.
    const auto lines = std::count(all.begin(), all.end(), '\n') + 1;
    if (lines == 1)
      std::fprintf(stderr, "ostrel pack: %s\n", all.c_str());
    else
      std::fprintf(stderr, "ostrel pack: %ld problems, the game folder is incomplete:\n%s\n", long(lines), all.c_str());
    return kExitBadGame;
  }
}

}  // namespace ostrel::cli
