#pragma once
// The content builder behind `ostrel pack SRC OUT`: turns a game's source
// folder into a game folder that `ostrel run` opens (app.json, Resources/,
// StreamingAssets/ with the bundles, the manifest bundle "Android" and
// "files.txt"), and optionally the content-server tree of one version.
//
// Pack runs a list of steps. Each step reads what it owns from the source
// folder and writes bundles through PackContext::bundles; pack then writes
// the manifest and "files.txt" over everything written. Subsystems add their
// own steps with RegisterPackStep (see docs/content-format.md).
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/bundle_writer.h"

namespace ostrel::pack {

// A bad source file or an output that cannot be written: one line naming
// the file and the problem.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackSettings {
  // Version of the content ("files.txt" first line, and the published folder).
  std::string resVersion = "1.0.0";
  // When set, the content-server tree is written there too.
  std::filesystem::path publishDir;
  // Where publishDir will be served from (the version answer names it).
  std::string baseUrl;
  // Ed25519 private key (PEM): with publishDir, the published index and the
  // SHA-256 list of its bundles are signed ("files.txt.sig", "files.sha256",
  // "files.sha256.sig").
  std::string signingKeyPem;
  // Free options for steps ("name=value" from --option).
  std::map<std::string, std::string> options;
};

// Bundles written into StreamingAssets, with their direct dependencies.
class BundleOutput {
 public:
  explicit BundleOutput(std::filesystem::path streamingDir) : dir_(std::move(streamingDir)) {}
  // Writes the bundle under its (lower-case) name. A name written twice, or
  // one that is not a relative path of lower-case parts, is a PackError.
  void Write(const engine::BundleWriter& bundle, std::vector<std::string> dependencies = {});
  bool Has(const std::string& name) const { return deps_.count(name) != 0; }
  const std::map<std::string, std::vector<std::string>>& bundles() const { return deps_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::vector<std::string>> deps_;
};

struct PackContext {
  std::filesystem::path source;  // the source folder
  std::filesystem::path out;     // the game folder being written
  const PackSettings& settings;
  BundleOutput& bundles;
  // Source paths a step has taken care of (relative to source, '/'), so
  // that the bundle-folder step leaves them alone.
  std::set<std::string>& claimed;
  // Problems found so far; pack goes on to find the others and fails at the
  // end with every one of them.
  std::vector<std::string>* problems = nullptr;

  // One problem ("FILE:LINE:COLUMN: problem" or "FILE: problem"); the step
  // may go on with the next file. A step that throws PackError reports one.
  void Report(std::string problem) const {
    if (problems) problems->push_back(std::move(problem));
    else throw PackError(problem);
  }
};

using PackStep = std::function<void(PackContext&)>;

// Steps run in registration order; registering a name again replaces its step.
void RegisterPackStep(const std::string& name, PackStep step);
std::vector<std::string> PackStepNames();
// The steps of the engine's own content: "resources" (Resources/ copied),
// "bundles" (every folder under bundles/ holding files is a bundle) and
// "script-folder" (Lua/ copied, for the scripts' file mode).
void RegisterBuiltinSteps();

// Rewrites a template or scene as it is packed, before it is checked (the
// navigation bake stores a scene's mesh in it). Called for every "GameObject"
// and "SceneAsset" file, in Resources/ and in bundles, in registration order;
// returns the bytes to store (the same bytes when it has nothing to do).
// Throws PackError (or any exception, reported with the file).
using AssetFilter = std::function<std::string(const std::string& type, std::string bytes, const std::filesystem::path& file)>;
void RegisterAssetFilter(const std::string& name, AssetFilter filter);

struct PackResult {
  std::vector<std::string> bundles;  // in name order
  std::uint64_t bytes = 0;           // of the bundles
  std::filesystem::path publishedTo;
};

// Throws PackError, whose message lists every problem found, one a line.
PackResult Pack(const std::filesystem::path& source, const std::filesystem::path& out, const PackSettings& settings);

// Helpers for steps.
std::string ReadSourceFile(const std::filesystem::path& file);
// Files under `dir`, relative '/' paths in name order (no hidden files).
std::vector<std::string> ListFiles(const std::filesystem::path& dir);

}  // namespace ostrel::pack
