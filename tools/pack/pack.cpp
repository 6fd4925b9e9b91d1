/*
 * Builds a game folder from a source folder and, on request, a published tree of its bundles. Pack
 * checks its input, clears the output and runs the registered steps in order under one
 * ReferenceCheck, which resolves asset references against the source and notes which bundle refers
 * to which. The steps write files and bundles and collect problems; any problem ends the run
 * before the manifest is made. Then come the manifest, made from the dependencies BundleOutput
 * recorded, and the index of everything in StreamingAssets. Publishing copies by that index, signs
 * if a key is given, and writes version.txt last.
 */
#include "tools/pack/pack.h"

#include "tools/pack/gltf_import.h"

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/asset_reference.h"
#include "engine/assets/object_json.h"
#include "engine/assets/settings_asset.h"
#include "engine/assets/resources.h"
#include "engine/assets/asset_types.h"
#include "engine/base/errors.h"
#include "engine/io/game_folder.h"
#include "engine/reflect/reflect.h"
#include "engine/reflect/json.h"
#include "host/crypto/content_signing.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/md5_util.h"
#include "host/update/ab_file_info.h"
#include "host/update/ab_index_info.h"
#include "host/update/path_util.h"
#include "host/update/signed_index.h"
#include "host/update/version.h"

namespace ostrel::pack {

namespace fs = std::filesystem;

namespace {

struct Registered {
  std::string name;
  PackStep step;
};

// A static inside a function exists from its first use on, so registration also works from another
// file's static initializers. The order of the vector is the order in which the steps run.
std::vector<Registered>& Steps() {
  static std::vector<Registered> steps;
  return steps;
}

std::vector<std::pair<std::string, AssetFilter>>& Filters() {
  static std::vector<std::pair<std::string, AssetFilter>> filters;
  return filters;
}

// Filters form a chain: each gets the bytes the one before it returned, in order of registration.
// Other asset types pass through without being offered to a filter.
std::string Filtered(const std::string& type, std::string bytes, const fs::path& file) {
  if (type != "GameObject" && type != "SceneAsset") return bytes;
  for (const auto& [name, filter] : Filters()) bytes = filter(type, std::move(bytes), file);
  return bytes;
}

// "ui/common" passes; "UI", "ui//common", "/ui" and "ui/../x" do not. Names are joined to folder
// paths later, so a part that is empty or made of dots must not get through.
bool IsLowerBundleName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  // For the last part `slash` is set to the length, which moves `start` one past it and ends the
  // loop.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Missing parent folders are created, and an existing target is replaced.
void Copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) throw PackError(to.parent_path().string() + ": cannot create the folder: " + ec.message());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw PackError(to.string() + ": cannot write: " + ec.message());
}

void WriteBytes(const fs::path& to, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) throw PackError(to.parent_path().string() + ": cannot create the folder: " + ec.message());
  try {
    engine::WriteFileAtomically(to, bytes);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
}

// Bytes of already compressed kinds are stored as they are.
bool Compressible(const std::string& file) {
  for (const char* ext : {".png", ".jpg", ".wav", ".ogg", ".mp3", ".ttf", ".otf", ".bytes"}) {
    std::string e(ext);
    if (file.size() >= e.size() && engine::EqualsIgnoreCase(std::string_view(file).substr(file.size() - e.size()), e))
      return false;
  }
  return true;
}

// While packing, asset references in templates and scenes resolve against the
// source folder, and one that names nothing stops the build. A bundle whose
// data references another bundle's assets depends on that bundle.
class ReferenceCheck {
 public:
  // Switches process-wide settings of the engine for the time of its life. The old Resources root
  // is saved in the initializer list, before SetRoot replaces it. The static `current_` holds one
  // instance, so two must not be alive together.
  explicit ReferenceCheck(const fs::path& source) : source_(source), resources_root_(engine::Resources::root()) {
    current_ = this;
    engine::Resources::SetRoot(source / "Resources");
    engine::AssetReferences::SetFailOnBadReference(true);
    engine::SetUnknownFieldsAreErrors(true);
    // The former resolver is kept for the destructor. The lambda holds `this`, so this object has
    // to stay where it is while the resolver is installed.
    previous_ = engine::AssetReferences::SetResolver(
        [this](const std::string& ab, const std::string& asset, const engine::AssetType& type, std::string_view from,
               std::string& error) { return Resolve(ab, asset, type, from, error); });
  }
  // The root and the resolver go back to what they were; the two flags are simply turned off.
  ~ReferenceCheck() {
    engine::AssetReferences::SetResolver(std::move(previous_));
    engine::AssetReferences::SetFailOnBadReference(false);
    engine::SetUnknownFieldsAreErrors(false);
    engine::Resources::SetRoot(resources_root_);
    current_ = nullptr;
  }
  // A copy would run the destructor twice, and the installed resolver would still point at the
  // first object.
  ReferenceCheck(const ReferenceCheck&) = delete;
  ReferenceCheck& operator=(const ReferenceCheck&) = delete;

  // The bundles the data of `bundle` referenced, besides itself.
  static std::set<std::string> ReferencedBy(const std::string& bundle) {
    // Outside a pack run there is no instance, and the answer is an empty set. The entries appear
    // while a bundle's assets are checked, so ask after that.
    if (!current_) return {};
    auto it = current_->referenced_.find(bundle);
    return it == current_->referenced_.end() ? std::set<std::string>{} : it->second;
  }

 private:
  // An empty `ab` means an asset under Resources, any other value a bundle folder of the source.
  // `from` is the bundle whose data holds the reference. On failure the result is empty and
  // `error` says why.
  engine::AssetReferences::Resolved Resolve(const std::string& ab, const std::string& asset,
                                            const engine::AssetType& type, std::string_view from, std::string& error) {
    if (ab.empty()) {
      // A glTF under Resources/ is read as the mesh pack makes of it.
      if (type.Accepts("Mesh")) {
        // When nothing is found, or the file is not a glTF, the default resolver further down
        // takes over.
        const fs::path file = engine::Resources::Locate(asset, engine::ResourceKind::Asset, "Mesh");
        if (!file.empty() && IsGltfFile(file.filename().string())) {
          // The reference stays good while building adds more entries, because std::map does not
          // move its elements. A failed build leaves the entry null, so the next reference tries
          // again.
          std::shared_ptr<engine::Object>& built = built_[file.string()];
          try {
            if (!built)
              built = engine::BuildAsset("Mesh", GltfToStoredMesh(ReadSourceFile(file), file), file.string(),
                                         engine::AssetNameForFile(file.filename().string()));
          } catch (const std::exception& e) {
            error = e.what();
            return {};
          }
          engine::AssetReferences::Resolved r;
          r.asset = built;
          return r;
        }
      }
      return engine::AssetReferences::DefaultResolve(ab, asset, type, error);
    }
    const fs::path dir = source_ / "bundles" / ab;
    if (!fs::is_directory(dir)) {
      error = "no bundle \"" + ab + "\" among the source's bundles";
      return {};
    }
    for (const std::string& f : ListFiles(dir)) {
      // ListFiles also descends into subfolders, whose files do not belong to this bundle, hence
      // the test for a slash. Names match without regard to case.
      if (f.find('/') != std::string::npos || !engine::EqualsIgnoreCase(engine::AssetNameForFile(f), asset)) continue;
      const std::string fileType = engine::AssetTypeForFile(f);
      if (!type.Accepts(fileType)) continue;
      // Noted before the cache is looked at, so a second bundle that refers to an already built
      // asset gets its dependency too. References within the same bundle are left out.
      if (!from.empty() && from != ab) referenced_[std::string(from)].insert(ab);
      // Built from the source as the engine would read it, once per file.
      engine::AssetReferences::Resolved r;
      std::shared_ptr<engine::Object>& built = built_[(dir / f).string()];
      try {
        if (!built)
          built = engine::BuildAsset(fileType, ReadSourceFile(dir / f), (dir / f).string(), engine::AssetNameForFile(f));
      } catch (const std::exception& e) {
        error = e.what();
        return {};
      }
      r.asset = built;
      return r;
    }
    error = "no " + type.name() + " \"" + asset + "\" in the bundle \"" + ab + "\"";
    return {};
  }

  fs::path source_;
  fs::path resources_root_;
  engine::AssetReferences::Resolver previous_;
  // From a bundle's name to the other bundles its data refers to.
  std::map<std::string, std::set<std::string>> referenced_;
  // Keyed by source path. References to the same file share one object, and the file is read and
  // built once if that succeeds.
  std::map<std::string, std::shared_ptr<engine::Object>> built_;
  static inline ReferenceCheck* current_ = nullptr;
};

std::vector<std::string> ReadDependencies(const fs::path& info) {
  std::vector<std::string> deps;
  boost::json::value v;
  try {
    v = engine::ParseJson(ReadSourceFile(info));
  } catch (const PackError&) {
    throw;
  } catch (const std::exception& e) {
    throw PackError(info.string() + ": " + e.what());
  }
  const auto* list = v.is_object() ? v.get_object().if_contains("dependencies") : nullptr;
  // An empty object counts as no dependencies. An object with other keys but no "dependencies" is
  // refused, which catches a misspelled key.
  if (!v.is_object() || (v.get_object().size() && !list) || (list && !list->is_array()))
    throw PackError(info.string() + ": expected {\"dependencies\": [\"bundle\", ...]}");
  if (list)
    for (const auto& d : list->get_array()) {
      // The names follow the same rule as bundle folders.
      if (!d.is_string() || !IsLowerBundleName(std::string(d.get_string())))
        throw PackError(info.string() + ": a dependency is not a lower-case bundle name");
      deps.emplace_back(d.get_string());
    }
  return deps;
}

// An atlas may name its page, a PNG beside it: {"page": "Common.png",
// "sprites": [...]}. It is stored as the page carrying the atlas's table
// (engine::PackSpriteAtlas), and the page is no asset of its own. Returns
// the page's file name, empty for an atlas without one; `bytes` becomes the
// stored form.
std::string PagedAtlas(const fs::path& file, std::string& bytes) {
  boost::json::value v;
  try {
    v = engine::ParseJson(bytes);
  } catch (const std::exception&) {
    return {};  // the asset check reports it
  }
  const auto* page = v.is_object() ? v.get_object().if_contains("page") : nullptr;
  if (!page) return {};
  const std::string name = page->is_string() ? std::string(page->get_string()) : std::string();
  const auto lower = engine::ToLowerAscii(name);
  // Five characters are the least for a name before ".png". Slashes are refused so that the page
  // lies in the atlas's own folder; the callers build its relative path on that assumption.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      lower.size() < 5 || lower.compare(lower.size() - 4, 4, ".png") != 0)
    throw PackError(file.string() + ": \"page\" names a PNG file beside the atlas (\"Common.png\")");
  const fs::path pageFile = file.parent_path() / name;
  if (!fs::is_regular_file(pageFile)) throw PackError(file.string() + ": the page " + pageFile.string() + " is missing");
  try {
    // If packing throws, the assignment does not happen and `bytes` keeps the atlas text.
    bytes = engine::PackSpriteAtlas(bytes, ReadSourceFile(pageFile), file.string());
  } catch (const PackError&) {
    throw;
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
  return name;
}

bool IsAtlasFile(const std::string& rel) { return engine::AssetTypeForFile(rel) == "SpriteAtlas"; }

// Sprite data beside a picture, "Button.png.json" ({"border": [l, b, r, t],
// "pixelsPerUnit": 100}), goes into the stored sprite and is no asset of
// its own.
bool IsSpriteDataFile(std::string_view rel) {
  constexpr std::string_view kSuffix = ".png.json";
  // The size must exceed the suffix, so a file called just ".png.json" is not sprite data.
  return rel.size() > kSuffix.size() && engine::EqualsIgnoreCase(rel.substr(rel.size() - kSuffix.size()), kSuffix);
}

// Reports sprite data beside no sprite picture; answers whether `rel` is
// sprite data (which the steps then leave out).
bool SkipSpriteData(PackContext& ctx, const std::string& rel, const std::set<std::string>& files, const fs::path& file) {
  if (!IsSpriteDataFile(rel)) return false;
  // Cuts the five characters of ".json": "Button.png.json" belongs to "Button.png".
  const std::string picture = rel.substr(0, rel.size() - 5);
  if (!files.count(picture) || engine::AssetTypeForFile(picture) != "Sprite")
    ctx.Report(file.string() + ": sprite data (a border, pixels per unit) beside no sprite picture \"" +
               fs::path(picture).filename().string() + "\" (textures and atlas pages take none)");
  // True even after a report, so the caller leaves the file out in both cases.
  return true;
}

// A sprite's stored bytes: the picture, with the data beside it inside.
std::string WithSpriteData(const fs::path& picture, std::string bytes) {
  const fs::path data = picture.string() + ".json";
  if (!fs::is_regular_file(data)) return bytes;
  try {
    // The picture is checked on its own first, so that a broken picture is reported under its own
    // name and not under that of the data file.
    engine::CheckAssetBytes("Sprite", bytes, picture.string());
    return engine::PackSprite(ReadSourceFile(data), bytes, data.string());
  } catch (const PackError&) {
    throw;
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
}

// The folder part of a relative path, with its slash ("a/b/" for "a/b/c"), or "".
std::string FolderOf(const std::string& rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
}

// The buffer files the folder's glTF files read (as paths relative to `dir`):
// they are inside the meshes made of them, not assets of their own.
std::set<std::string> GltfBuffers(const fs::path& dir, const std::vector<std::string>& files,
                                  const std::string& claimedPrefix, const PackContext& ctx) {
  std::set<std::string> out;
  for (const std::string& rel : files) {
    // Claimed files are left to the step that claimed them and are not even read here.
    if (!IsGltfFile(rel) || ctx.claimed.count(claimedPrefix + rel)) continue;
    // Uris are relative to the glTF's folder: "a.bin" in "models/a.gltf" becomes "models/a.bin",
    // the form in which the file list has it.
    for (const std::string& uri : GltfBufferFiles(ReadSourceFile(dir / rel), rel)) out.insert(FolderOf(rel) + uri);
  }
  return out;
}

// Works in two passes. Atlases and glTF files are read first to learn which files are pages or
// buffers, because the list is sorted by name and such a file may come before the one that uses
// it. The second pass writes each remaining file as stored bytes or as a plain copy.
void ResourcesStep(PackContext& ctx) {
  fs::path dir = ctx.source / "Resources";
  if (!fs::is_directory(dir)) return;
  const std::vector<std::string> files = ListFiles(dir);
  std::set<std::string> pages;
  std::map<std::string, std::string> atlases;  // stored bytes of atlases with a page
  for (const std::string& rel : files) {
    // Claims are paths relative to the source folder, so the folder's name is put in front.
    if (ctx.claimed.count("Resources/" + rel) || !IsAtlasFile(rel)) continue;
    std::string bytes = ReadSourceFile(dir / rel);
    if (std::string page = PagedAtlas(dir / rel, bytes); !page.empty()) {
      pages.insert(FolderOf(rel) + page);
      atlases[rel] = std::move(bytes);
    }
  }
  const std::set<std::string> present(files.begin(), files.end());
  const std::set<std::string> buffers = GltfBuffers(dir, files, "Resources/", ctx);
  for (const std::string& rel : files) {
    if (ctx.claimed.count("Resources/" + rel) || pages.count(rel) || buffers.count(rel)) continue;
    fs::path file = dir / rel;
    // The page and its table are written under the atlas's name; the page itself was skipped
    // above.
    if (auto a = atlases.find(rel); a != atlases.end()) {
      WriteBytes(ctx.out / "Resources" / rel, a->second);
      continue;
    }
    if (SkipSpriteData(ctx, rel, present, file)) continue;
    std::string type = engine::AssetTypeForFile(rel);
    try {
      if (type == "Sprite" && present.count(rel + ".json")) {
        WriteBytes(ctx.out / "Resources" / rel, WithSpriteData(file, ReadSourceFile(file)));
        continue;
      }
      // A glTF becomes the stored mesh form ("Tri.gltf" -> "Tri.mesh").
      if (IsGltfFile(rel)) {
        const std::string stored = FolderOf(rel) + engine::AssetNameForFile(fs::path(rel).filename().string()) + ".mesh";
        // "Tri.gltf" is stored as "Tri.mesh". A "Tri.mesh" in the source would go to the same
        // output path, and one would overwrite the other.
        if (present.count(stored)) throw PackError(file.string() + ": " + stored + " beside it would be the same mesh");
        std::string bytes = GltfToStoredMesh(ReadSourceFile(file), file);
        engine::CheckAssetBytes("Mesh", bytes, file.string());
        WriteBytes(ctx.out / "Resources" / stored, bytes);
        continue;
      }
    } catch (const std::exception& e) {
      // Reported instead of thrown, so one run shows the problems of many files.
      ctx.Report(e.what());
      continue;
    }
    // Settings assets are read by their file's name ("ABSettings.json").
    const fs::path leaf(rel);
    // The registered name takes the place of the type found from the file name, so that the check
    // below treats the file as that settings asset. Only the last part of the path counts, so it
    // may lie in a subfolder.
    if (leaf.extension() == ".json" && engine::SettingsRegistry::Find(leaf.stem().string())) type = leaf.stem().string();
    // Materials, meshes and the other kinds are checked as in bundles.
    if (type != "TextAsset") {
      try {
        const std::string source = ReadSourceFile(file);
        std::string bytes = Filtered(type, source, file);
        engine::CheckAssetBytes(type, bytes, file.string());
        // Unchanged bytes go on to the plain copy; changed ones have to be written from memory.
        if (bytes != source) {
          WriteBytes(ctx.out / "Resources" / rel, bytes);
          continue;
        }
      } catch (const std::exception& e) {
        ctx.Report(e.what());
      }
    }
    Copy(file, ctx.out / "Resources" / rel);
  }
}

// The source's "lua/" also becomes the game folder's "Lua/", which file mode
// reads (a development form; the script step packs the same scripts into
// their bundle).
void ScriptFolderStep(PackContext& ctx) {
  fs::path dir = ctx.source / "lua";
  if (!fs::is_directory(dir)) return;
  // Claims are not looked at here, so scripts claimed for a bundle are still copied into this
  // folder.
  for (const std::string& rel : ListFiles(dir)) Copy(dir / rel, ctx.out / "Lua" / rel);
}

// Groups files by folder, checks the folder names, and then writes one bundle per folder. Faults
// in the layout and doubled names throw and end the step; a fault in a single asset is reported
// and the remaining files are still looked at.
void BundlesStep(PackContext& ctx) {
  fs::path root = ctx.source / "bundles";
  if (!fs::is_directory(root)) return;
  std::map<std::string, std::vector<std::string>> byFolder;  // bundle -> files
  for (const std::string& rel : ListFiles(root)) {
    if (ctx.claimed.count("bundles/" + rel)) continue;
    std::size_t slash = rel.rfind('/');
    if (slash == std::string::npos)
      throw PackError((root / rel).string() + ": files go into a bundle folder below bundles/, not bundles/ itself");
    // "ui/common/a.png" goes to bundle "ui/common" as "a.png", so the file names below hold no
    // slash.
    byFolder[rel.substr(0, slash)].push_back(rel.substr(slash + 1));
  }
  for (auto it = byFolder.begin(); it != byFolder.end(); ++it) {
    const std::string& name = it->first;
    if (!IsLowerBundleName(name))
      throw PackError((root / name).string() + ": a bundle folder's path is its name: lower-case letters, digits, '_', '-', '.'");
    auto next = std::next(it);
    if (next != byFolder.end() && next->first.rfind(name + "/", 0) == 0)
      throw PackError((root / next->first).string() + ": lies inside the bundle folder " + (root / name).string() +
                      " (a bundle cannot hold another)");
  }
  for (const auto& [name, files] : byFolder) {
    engine::BundleWriter writer(name);
    std::vector<std::string> deps;
    // Keyed by lower-case name and type. A sprite and a text may share a name, but "Button" and
    // "button" of one type may not, since references ignore case.
    std::set<std::pair<std::string, std::string>> seen;
    std::set<std::string> pages;
    std::map<std::string, std::string> atlases;  // stored bytes of atlases with a page
    for (const std::string& f : files) {
      // Pages must be known before the main loop, which may meet a page ahead of its atlas.
      if (!IsAtlasFile(f)) continue;
      std::string bytes = ReadSourceFile(root / name / f);
      if (std::string page = PagedAtlas(root / name / f, bytes); !page.empty()) {
        pages.insert(page);
        atlases[f] = std::move(bytes);
      }
    }
    const std::set<std::string> present(files.begin(), files.end());
    const std::set<std::string> buffers = GltfBuffers(root / name, files, "bundles/" + name + "/", ctx);
    for (const std::string& f : files) {
      fs::path file = root / name / f;
      // Describes the bundle and does not go into it as an asset.
      if (f == "bundle-info.json") {
        deps = ReadDependencies(file);
        continue;
      }
      if (pages.count(f) || buffers.count(f) || SkipSpriteData(ctx, f, present, file)) continue;
      std::string type = engine::AssetTypeForFile(f);
      std::string asset = engine::AssetNameForFile(f);
      std::string lower = asset;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (!seen.emplace(lower, type).second)
        throw PackError(file.string() + ": another " + type + " named '" + asset + "' is in this bundle");
      auto atlas = atlases.find(f);
      const bool paged = atlas != atlases.end();
      // The bytes can be moved out of the map because each file comes up once in this loop.
      std::string bytes = paged ? std::move(atlas->second) : ReadSourceFile(file);
      try {
        if (IsGltfFile(f)) bytes = GltfToStoredMesh(bytes, file);
        if (type == "Sprite" && present.count(f + ".json")) bytes = WithSpriteData(file, std::move(bytes));
        // Names this bundle as the origin while filters and the check run, so that references they
        // resolve are counted as its dependencies.
        engine::BundleOriginScope origin(name);
        if (!paged) bytes = Filtered(type, std::move(bytes), file);
        engine::CheckAssetBytes(type, bytes, file.string());
      } catch (const std::exception& e) {
        ctx.Report(e.what());
        continue;
      }
      // An atlas with a page holds a PNG, which is compressed already, so it is stored as it is.
      writer.Add(asset, type, std::move(bytes), "assets/" + f, !paged && Compressible(f));
    }
    // Complete only now, after every asset of the bundle has been checked. Dependencies from
    // bundle-info.json come first, followed by referenced bundles not listed there.
    for (const std::string& ref : ReferenceCheck::ReferencedBy(name))
      if (std::find(deps.begin(), deps.end(), ref) == deps.end()) deps.push_back(ref);
    ctx.bundles.Write(writer, std::move(deps));
  }
}

}  // namespace

void BundleOutput::Write(const engine::BundleWriter& bundle, std::vector<std::string> dependencies) {
  const std::string& name = bundle.name();
  if (!IsLowerBundleName(name)) throw PackError("bundle '" + name + "': not a lower-case relative bundle name");
  // The manifest is written as "Android" in the same folder; where file names ignore case, a
  // bundle "android" would be the same file.
  if (name == "android" || name == "files.txt")
    throw PackError("bundle '" + name + "': the name is taken by the manifest or the index");
  // emplace does not replace an entry, so a second bundle of that name is caught here, before it
  // could overwrite the first one's file.
  if (!deps_.emplace(name, std::move(dependencies)).second)
    throw PackError("bundle '" + name + "': written twice (two sources make a bundle of that name)");
  try {
    bundle.Write(dir_ / name);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
}

// A known name gets the new filter in its old place in the chain; a new name goes to the end.
void RegisterAssetFilter(const std::string& name, AssetFilter filter) {
  for (auto& [n, f] : Filters())
    if (n == name) {
      f = std::move(filter);
      return;
    }
  Filters().emplace_back(name, std::move(filter));
}

// Replacing a step keeps its position, so the order of the run does not change. New steps run
// last.
void RegisterPackStep(const std::string& name, PackStep step) {
  for (auto& r : Steps())
    if (r.name == name) {
      r.step = std::move(step);
      return;
    }
  Steps().push_back({name, std::move(step)});
}

std::vector<std::string> PackStepNames() {
  std::vector<std::string> out;
  for (const auto& r : Steps()) out.push_back(r.name);
  return out;
}

// The resources and bundles steps look at claims when they run, so a step that claims files has to
// be registered before them. Calling this twice replaces the steps and adds none.
void RegisterBuiltinSteps() {
  RegisterPackStep("resources", &ResourcesStep);
  RegisterPackStep("bundles", &BundlesStep);
  RegisterPackStep("script-folder", &ScriptFolderStep);
}

std::string ReadSourceFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackError(file.string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file comes back as an empty string: inserting nothing sets the fail state of `s`, not
  // of `in`, and is therefore no error here.
  if (in.bad()) throw PackError(file.string() + ": cannot be read");
  return std::move(s).str();
}

// Gives paths relative to `dir`, with '/' on every platform, sorted so that the result does not
// depend on the order in which the file system lists them.
std::vector<std::string> ListFiles(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string leaf = it->path().filename().string();
    // Names with a leading dot are left out. For a folder the pending descent is cancelled too, or
    // its contents would still be listed.
    if (!leaf.empty() && leaf[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).generic_string());
  }
  // An error ends the loop early, and the partial list is thrown away instead of being packed.
  if (ec) throw PackError(dir.string() + ": cannot be listed: " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The output folder is replaced only when it is missing, empty or a game
// folder (holds app.json): pack never empties a folder of something else.
void PrepareOut(const fs::path& out) {
  std::error_code ec;
  if (fs::exists(out, ec)) {
    if (!fs::is_directory(out)) throw PackError(out.string() + ": exists and is not a folder");
    bool empty = fs::is_empty(out, ec);
    if (!empty && !fs::exists(out / "app.json"))
      throw PackError(out.string() + ": is not empty and holds no app.json; choose a new or a game folder");
    // Just these parts are removed, so that nothing of an earlier pack remains in them. Other
    // files in the folder stay.
    for (const char* part : {"app.json", "Resources", "StreamingAssets", "Lua"}) fs::remove_all(out / part, ec);
  }
  fs::create_directories(out / "StreamingAssets", ec);
  if (ec) throw PackError(out.string() + ": cannot create the folder: " + ec.message());
}

std::vector<ABFileInfo> IndexFiles(const fs::path& dir) {
  std::vector<ABFileInfo> infos;
  for (const std::string& rel : ListFiles(dir)) {
    // The index cannot list itself, since its own hash would change its content.
    if (rel == "files.txt") continue;
    fs::path file = dir / rel;
    infos.emplace_back(rel, MD5Util::MD5file(file), static_cast<std::int64_t>(fs::file_size(file)));
  }
  return infos;
}

// Declared ahead because SignPublished uses it before its definition.
void WriteText(const fs::path& file, const std::string& text);

// Signs the published index's exact bytes and a list of its bundles' SHA-256.
void SignPublished(const fs::path& tree, const std::string& version, const std::vector<ABFileInfo>& index,
                   const std::string& keyPem) {
  // The digests are taken from the copies in the published tree, so they describe the files that
  // will be served.
  std::vector<std::pair<std::string, std::string>> digests;
  for (const auto& f : index) digests.emplace_back(f.file_path, Sha256Stream::OfFile((tree / f.file_path).string()));
  const std::string list = SignedIndex::DigestListText(version, digests);
  // Read back from the tree instead of built again, so the signature covers the very bytes that
  // were published.
  const std::string text = ReadSourceFile(tree / "files.txt");
  try {
    WriteText(tree / SignedIndex::kIndexSignature, std::string(AsText(ContentSigning::Sign(keyPem, AsBytes(text)))));
    WriteText(tree / SignedIndex::kDigestList, list);
    WriteText(tree / SignedIndex::kDigestListSignature,
              std::string(AsText(ContentSigning::Sign(keyPem, AsBytes(list)))));
  } catch (const CryptographicError& e) {
    throw PackError(std::string("--sign: ") + e.what());
  }
}

void WriteText(const fs::path& file, const std::string& text) {
  try {
    engine::WriteFileAtomically(file, text);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
}

}  // namespace

PackResult Pack(const fs::path& source, const fs::path& out, const PackSettings& settings) {
  if (!fs::is_directory(source)) throw PackError(source.string() + ": is not a folder");
  auto version = Version::Parse(settings.resVersion);
  if (!version) throw PackError("--res-version " + settings.resVersion + ": not a version (numbers joined by '.')");
  engine::GameFolder game;
  try {
    game = engine::GameFolder::Read(source);
    // Has to come before the steps, which build objects that use these names.
    game.ApplyLayersAndTags();  // scenes and templates name them
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
  std::error_code ec;
  // weakly_canonical also accepts an output that does not exist yet, and it resolves dots and
  // links before the comparison.
  if (fs::weakly_canonical(out, ec) == fs::weakly_canonical(source, ec))
    throw PackError(out.string() + ": the output cannot be the source folder");
  // From here on the old output is gone. The checks of source, version and game files come first,
  // so that a mistake in them leaves the earlier result in place.
  PrepareOut(out);
  Copy(source / "app.json", out / "app.json");

  BundleOutput bundles(out / "StreamingAssets");
  std::set<std::string> claimed;
  std::vector<std::string> problems;
  PackContext ctx{source, out, settings, bundles, claimed, &problems};
  {
    // One instance for all steps, so they share its cache of built assets. The block ends its life
    // before the manifest is made, which puts the engine's settings back.
    ReferenceCheck references(source);
    for (const auto& r : Steps()) {
      try {
        r.step(ctx);
      } catch (const PackError& e) {
        // A failed step does not stop the later ones; their problems are collected as well.
        problems.emplace_back(e.what());
      } catch (const std::exception& e) {
        // Other exceptions may not say where they come from, so the step's name is put in front.
        problems.push_back(r.name + ": " + e.what());
      }
    }
  }
  // All problems go into one error, one per line. The output then has neither a manifest nor a
  // files.txt.
  if (!problems.empty()) {
    std::string all;
    for (const std::string& p : problems) all += (all.empty() ? "" : "\n") + p;
    throw PackError(all);
  }

  std::vector<engine::AssetBundleManifest::Bundle> list;
  for (const auto& [name, deps] : bundles.bundles()) list.push_back({name, deps});
  engine::AssetBundleManifest manifest;
  manifest.SetBundles(list);
  // Asked after SetBundles has the whole list, since a dependency can only be judged against all
  // bundles. An empty text means no problem.
  for (const auto& [name, _] : bundles.bundles())
    if (const std::string& p = manifest.Problem(name); !p.empty()) throw PackError(p);
  try {
    engine::BundleWriter::Manifest("Android", manifest).Write(out / "StreamingAssets" / "Android");
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }

  // Made after the manifest is written, so that the manifest is listed too.
  std::vector<ABFileInfo> index = IndexFiles(out / "StreamingAssets");
  WriteText(out / "StreamingAssets" / "files.txt", ABIndexInfo::ToText(version->ToString(), index));

  PackResult result;
  for (const auto& [name, _] : bundles.bundles()) result.bundles.push_back(name);
  // Adds up the indexed files: bundles and manifest, but not files.txt or the Resources folder.
  for (const auto& f : index) result.bytes += static_cast<std::uint64_t>(f.size);

  if (!settings.publishDir.empty()) {
    const std::string& url = settings.baseUrl;
    // This check also makes sure that `url` is not empty, which the call to back() below needs.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
      throw PackError("--base-url '" + url + "': the address the published folder is served from (http or https)");
    fs::path tree = settings.publishDir / PathUtil::GetCurPlatformName() / version->ToString();
    // Clears an earlier publish of the same version, so that files no longer in the index do not
    // stay behind.
    fs::remove_all(tree, ec);
    for (const auto& f : index) Copy(out / "StreamingAssets" / f.file_path, tree / f.file_path);
    Copy(out / "StreamingAssets" / "files.txt", tree / "files.txt");
    if (!settings.signingKeyPem.empty()) SignPublished(tree, version->ToString(), index, settings.signingKeyPem);
    std::string base = url.back() == '/' ? url : url + "/";
    // Written after the tree and its signatures are complete, so a reader of version.txt is not
    // sent to a half-copied version. The line holds the game version, the resource version and the
    // base address, separated by spaces.
    WriteText(settings.publishDir / "version.txt", game.version + " " + version->ToString() + " " + base + "\n");
    result.publishedTo = tree;
  }
  return result;
}

}  // namespace ostrel::pack
