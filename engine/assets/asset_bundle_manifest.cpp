/*
 * Turns a JSON table of bundles and their direct dependencies into an index that answers
 * dependency queries by bundle name. Parse checks the text and hands the list to SetBundles, which
 * lower-cases names, indexes them and has Compute work out each bundle's full dependency list and
 * first problem. Queries then only look up these stored results. Malformed input throws
 * FormatError, while a cycle or an unlisted dependency is kept as text for Problem to return.
 */
#include "engine/assets/asset_bundle_manifest.h"
#include "engine/reflect/reflect.h"

#include <boost/json.hpp>
#include <deque>
#include <unordered_set>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"

namespace engine {

namespace {

// The getters return references, so the answers for an unknown bundle need storage that outlives
// the call.
const std::vector<std::string> kNone;
const std::string kNoProblem;

}  // namespace

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view json, std::string_view source,
                                                                std::string assetName) {
  boost::json::value v;
  try {
    v = ParseJson(json);
  } catch (const std::exception& e) {
    throw FormatError(std::string(source) + ": " + e.what());
  }
  // Throws on every call, so the code after each check can rely on what was checked.
  auto fail = [&](const std::string& what) { throw FormatError(std::string(source) + ": " + what); };
  if (!v.is_object()) fail("expected an object with \"bundles\"");
  const auto* list = v.get_object().if_contains("bundles");
  if (!list || !list->is_array()) fail("expected an array \"bundles\"");
  std::vector<Bundle> bundles;
  std::unordered_set<std::string> seen;
  for (const auto& b : list->get_array()) {
    if (!b.is_object()) fail("each bundle is an object with \"name\" and \"dependencies\"");
    const auto* name = b.get_object().if_contains("name");
    if (!name || !name->is_string() || name->get_string().empty()) fail("a bundle without a \"name\"");
    Bundle bundle;
    bundle.name = ToLowerAscii(std::string_view(name->get_string()));
    // Compared after lower-casing, so "UI" and "ui" count as the same bundle.
    if (!seen.insert(bundle.name).second) fail("bundle '" + bundle.name + "' is listed twice");
    // A bundle without "dependencies" is accepted and has none.
    if (const auto* deps = b.get_object().if_contains("dependencies")) {
      if (!deps->is_array()) fail("bundle '" + bundle.name + "': \"dependencies\" is not an array");
      for (const auto& d : deps->get_array()) {
        if (!d.is_string()) fail("bundle '" + bundle.name + "': a dependency is not a text");
        bundle.dependencies.push_back(ToLowerAscii(std::string_view(d.get_string())));
      }
    }
    bundles.push_back(std::move(bundle));
  }
  auto manifest = std::make_shared<AssetBundleManifest>(std::move(assetName));
  manifest->SetBundles(std::move(bundles));
  return manifest;
}

// Replaces the whole table, which ends the life of references handed out earlier by the dependency
// and problem getters.
void AssetBundleManifest::SetBundles(std::vector<Bundle> bundles) {
  infos_.clear();
  index_.clear();
  for (auto& b : bundles) {
    b.name = ToLowerAscii(b.name);
    for (auto& d : b.dependencies) d = ToLowerAscii(d);
    // Must run before the push: the current size is the new element's position, and b.name is
    // moved from on the next line.
    index_.emplace(b.name, infos_.size());
    infos_.push_back(Info{std::move(b), {}, {}});
  }
  // Runs after the loop because a bundle may depend on one listed later.
  Compute();
}

// Walks breadth first from the direct dependencies: with a -> b, c and b -> d, the list for a is
// b, c, d.
void AssetBundleManifest::Compute() {
  for (Info& info : infos_) {
    std::unordered_set<std::string> seen;
    std::deque<std::string> queue(info.bundle.dependencies.begin(), info.bundle.dependencies.end());
    while (!queue.empty()) {
      std::string next = std::move(queue.front());
      queue.pop_front();
      // Drops repeats, which also ends the walk when dependencies form a loop that does not
      // include this bundle.
      if (!seen.insert(next).second) continue;
      if (next == info.bundle.name) {
        if (info.problem.empty())
          info.problem = "bundle '" + info.bundle.name + "': its dependencies lead back to itself (a cycle)";
        continue;
      }
      // Added before the lookup, so an unlisted dependency still appears in the full list.
      info.all.push_back(next);
      const Info* dep = Find(next);
      if (!dep) {
        if (info.problem.empty())
          info.problem = "bundle '" + info.bundle.name + "': depends on '" + next + "', which the manifest does not list";
        continue;
      }
      for (const auto& d : dep->bundle.dependencies) queue.push_back(d);
    }
  }
}

// Writes direct dependencies only; the full lists and problems are computed again when the text is
// parsed.
std::string AssetBundleManifest::ToJson() const {
  boost::json::array list;
  for (const Info& info : infos_) {
    boost::json::array deps;
    for (const auto& d : info.bundle.dependencies) deps.emplace_back(d);
    list.emplace_back(boost::json::object{{"name", info.bundle.name}, {"dependencies", std::move(deps)}});
  }
  return boost::json::serialize(boost::json::object{{"bundles", std::move(list)}});
}

const AssetBundleManifest::Info* AssetBundleManifest::Find(std::string_view bundle) const {
  auto it = index_.find(std::string(bundle));
  // Lower-cases only when the exact spelling misses, since the stored keys are lower case.
  if (it == index_.end()) it = index_.find(ToLowerAscii(bundle));
  return it == index_.end() ? nullptr : &infos_[it->second];
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(infos_.size());
  for (const Info& i : infos_) out.push_back(i.bundle.name);
  return out;
}

const std::vector<std::string>& AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
  const Info* i = Find(bundle);
  return i ? i->bundle.dependencies : kNone;
}

const std::vector<std::string>& AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  const Info* i = Find(bundle);
  return i ? i->all : kNone;
}

bool AssetBundleManifest::Contains(std::string_view bundle) const { return Find(bundle) != nullptr; }

const std::string& AssetBundleManifest::Problem(std::string_view bundle) const {
  const Info* i = Find(bundle);
  return i ? i->problem : kNoProblem;
}

}  // namespace engine
