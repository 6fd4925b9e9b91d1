#include "engine/assets/asset_bundle.h"

#include <isa-l/crc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <boost/json.hpp>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "engine/assets/asset_reference.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/threads.h"
#include "engine/reflect/json.h"
#include "engine/reflect/reflect.h"
#include "engine/runtime/application.h"
#include "engine/runtime/workers.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Sizes a buffer that is about to be overwritten. A large fresh buffer's pages
// are faulted in with one call instead of one fault per page.
void SizeForWrite(std::string& out, std::size_t size) {
  out.clear();
  out.reserve(size);
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (size >= (std::size_t(1) << 20)) {
    auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);  // a hint only
  }
  out.resize(size);
}

// Open bundles by name: one bundle of a name at a time.
struct OpenSet {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<AssetBundle>> names;  // empty while opening
};
OpenSet& Opened() {
  static OpenSet s;
  return s;
}

bool Reserve(const std::string& name) {
  std::lock_guard lock(Opened().mutex);
  return Opened().names.emplace(name, std::weak_ptr<AssetBundle>()).second;
}
void Publish(const std::shared_ptr<AssetBundle>& bundle) {
  std::lock_guard lock(Opened().mutex);
  Opened().names[bundle->name()] = bundle;
}
void Release(const std::string& name) {
  std::lock_guard lock(Opened().mutex);
  Opened().names.erase(name);
}

// A relative path of "/" parts with no empty, "." or ".." part, no
// backslash, colon or control character: it stays inside the archive.
bool SafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (slash == name.size() && part.empty() && start > 0) break;  // a folder entry "dir/"
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  for (char c : name)
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

struct AssetBundle::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

AssetBundle::AssetBundle(std::string name) : Object(std::move(name)) {}

AssetBundle::~AssetBundle() {
  if (registered_) Release(name());
}

std::shared_ptr<AssetBundle> AssetBundle::Open(const fs::path& file, const std::string& name, std::string& error) {
  const std::string who = "bundle '" + name + "' (" + file.string() + "): ";
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) {
    error = who + "cannot open: " + ec.message();
    return nullptr;
  }
  if (size == 0) {
    error = who + "not a ZIP archive (the file is empty)";
    return nullptr;
  }
  // The archive is read from the file as entries are asked for: the open
  // reads the central directory only, and an entry's bytes are copied once.
  auto archive = std::make_unique<Archive>();
  int code = 0;
  archive->zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive->zip) {
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, code);
    if (code == ZIP_ER_NOZIP)
      error = who + "not a ZIP archive, or cut short";
    else if (code == ZIP_ER_INCONS)
      error = who + "the archive is damaged or cut short";
    else
      error = who + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_t* z = archive->zip;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!n || !SafeEntryName(n)) {
      error = who + "entry name '" + std::string(n ? n : "") + "' leaves the archive";
      return nullptr;
    }
  }
  auto bundle = std::make_shared<AssetBundle>(name);
  bundle->archive_ = std::move(archive);
  bundle->file_size_ = static_cast<std::size_t>(size);
  zip_int64_t tocIndex = zip_name_locate(z, "bundle.json", 0);
  if (tocIndex < 0) {
    error = who + "no table of contents \"bundle.json\"";
    return nullptr;
  }
  std::string tocText, readError;
  if (!bundle->ReadZipEntry(static_cast<zip_uint64_t>(tocIndex), "bundle.json", tocText, readError)) {
    error = who + readError;
    return nullptr;
  }
  try {
    boost::json::value v = ParseJson(tocText);
    if (!v.is_object()) throw FormatError("expected an object");
    const auto* assets = v.get_object().if_contains("assets");
    if (!assets || !assets->is_array()) throw FormatError("expected an array \"assets\"");
    for (const auto& a : assets->get_array()) {
      if (!a.is_object()) throw FormatError("each asset is an object with \"name\", \"type\" and \"entry\"");
      Entry e;
      for (auto [key, field] : {std::pair{"name", &e.name}, std::pair{"type", &e.type}, std::pair{"entry", &e.path}}) {
        const auto* f = a.get_object().if_contains(key);
        if (!f || !f->is_string() || f->get_string().empty())
          throw FormatError(std::string("an asset without \"") + key + "\"");
        *field = std::string(f->get_string());
      }
      if (!SafeEntryName(e.path)) throw FormatError("entry name '" + e.path + "' leaves the archive");
      if (zip_name_locate(z, e.path.c_str(), 0) < 0)
        throw FormatError("asset '" + e.name + "' names entry '" + e.path + "', which is absent");
      bundle->toc_.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    error = who + "bundle.json: " + e.what();
    return nullptr;
  }
  bundle->loaded_.resize(bundle->toc_.size());
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const fs::path& file, std::string_view bundleName) {
  std::string error;
  auto b = LoadFromFile(file, bundleName, error);
  if (!b) Log::Error(error);
  return b;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const fs::path& file, std::string_view bundleName,
                                                       std::string& error) {
  const std::string name = ToLowerAscii(bundleName);
  if (!Reserve(name)) {
    error = "bundle '" + name + "': a bundle of that name is open already";
    return nullptr;
  }
  std::shared_ptr<AssetBundle> bundle = Open(file, name, error);
  if (!bundle) {
    Release(name);
    return nullptr;
  }
  bundle->registered_ = true;
  Publish(bundle);
  return bundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const fs::path& file,
                                                                         std::string_view bundleName) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  const std::string name = ToLowerAscii(bundleName);
  if (!Reserve(name)) {
    request->error_ = "bundle '" + name + "': a bundle of that name is open already";
    Log::Error(request->error_);
    request->MarkDone();
    return request;
  }
  auto job = [request, file, name] {
    std::string error;
    std::shared_ptr<AssetBundle> bundle = Open(file, name, error);
    if (bundle) {
      bundle->registered_ = true;
      Publish(bundle);
    } else {
      Release(name);
      request->error_ = error;
      Log::Error(error);
    }
    request->bundle_ = std::move(bundle);
    request->MarkDone();
  };
  if (Application* app = Application::current()) {
    app->workers().Post(std::move(job));
  } else {
    job();
  }
  return request;
}

std::vector<std::string> AssetBundle::GetAllLoadedAssetBundleNames() {
  std::lock_guard lock(Opened().mutex);
  std::vector<std::string> out;
  for (const auto& [n, _] : Opened().names) out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<AssetBundle> AssetBundle::GetLoaded(std::string_view bundleName) {
  std::lock_guard lock(Opened().mutex);
  auto it = Opened().names.find(ToLowerAscii(bundleName));
  return it == Opened().names.end() ? nullptr : it->second.lock();
}

int AssetBundle::LoadedCount() {
  std::lock_guard lock(Opened().mutex);
  return static_cast<int>(Opened().names.size());
}

bool AssetBundle::ReadEntry(std::size_t index, std::string& out, std::string& error) const {
  zip_int64_t found;
  {
    std::lock_guard lock(archive_mutex_);
    if (!archive_) {
      error = "the bundle was unloaded";
      return false;
    }
    found = zip_name_locate(archive_->zip, toc_[index].path.c_str(), 0);
  }
  if (found < 0) {
    error = "entry '" + toc_[index].path + "' is absent";
    return false;
  }
  return ReadZipEntry(static_cast<zip_uint64_t>(found), toc_[index].path, out, error);
}

bool AssetBundle::ReadZipEntry(std::uint64_t zi, const std::string& what, std::string& out, std::string& error) const {
  std::lock_guard lock(archive_mutex_);
  if (!archive_) {
    error = "the bundle was unloaded";
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_->zip, zi, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    error = "entry '" + what + "' cannot be read";
    return false;
  }
  // A stored entry is read raw and its CRC computed here, chunk by chunk while
  // the bytes are still in cache, with a folding CRC far faster than zlib's.
  const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE &&
                      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_NONE &&
                      (st.valid & ZIP_STAT_CRC) && (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size == st.size;
  if (stored && st.size > 1) return ReadStored(zi, st.size, st.crc, what, out, error);
  zip_file_t* f = zip_fopen_index(archive_->zip, zi, 0);
  if (!f) {
    error = "entry '" + what + "' cannot be read: " + zip_strerror(archive_->zip);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.size));
  std::size_t done = 0;
  bool ok = true;
  while (done < out.size()) {
    zip_int64_t got = zip_fread(f, out.data() + done, out.size() - done);
    if (got <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (ok) {
    char extra;
    if (zip_fread(f, &extra, 1) < 0) ok = false;  // the CRC is checked at the end
  }
  if (!ok) error = "entry '" + what + "' is damaged: " + zip_file_strerror(f);
  zip_fclose(f);
  return ok;
}

bool AssetBundle::ReadStored(std::uint64_t zi, std::uint64_t size, std::uint32_t expected, const std::string& what,
                             std::string& out, std::string& error) const {
  // libzip reads a partial range without its CRC layer; the whole entry is
  // read as two ranges and checked here, chunk by chunk while the bytes are
  // still in cache, with a folding CRC far faster than zlib's.
  SizeForWrite(out, static_cast<std::size_t>(size));
  constexpr std::uint64_t kChunk = std::uint64_t(1) << 20;
  std::uint32_t crc = 0;
  const std::uint64_t ranges[2][2] = {{0, 1}, {1, size - 1}};
  for (const auto& range : ranges) {
    zip_source_t* src = zip_source_zip(archive_->zip, archive_->zip, zi, 0, range[0], zip_int64_t(range[1]));
    if (!src || zip_source_open(src) < 0) {
      error = "entry '" + what + "' cannot be read: " + (src ? zip_error_strerror(zip_source_error(src))
                                                            : zip_strerror(archive_->zip));
      if (src) zip_source_free(src);
      return false;
    }
    std::uint64_t done = 0;
    while (done < range[1]) {
      unsigned char* at = reinterpret_cast<unsigned char*>(out.data()) + range[0] + done;
      zip_int64_t got = zip_source_read(src, at, std::min(kChunk, range[1] - done));
      if (got <= 0) {
        error = "entry '" + what + "' is damaged: " +
                (got < 0 ? zip_error_strerror(zip_source_error(src)) : std::string("the data is cut short"));
        zip_source_close(src);
        zip_source_free(src);
        return false;
      }
      crc = crc32_gzip_refl(crc, at, std::uint64_t(got));
      done += std::uint64_t(got);
    }
    zip_source_close(src);
    zip_source_free(src);
  }
  if (crc != expected) {
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, ZIP_ER_CRC);
    error = "entry '" + what + "' is damaged: " + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  return true;
}

std::size_t AssetBundle::FindEntry(std::string_view assetName, const AssetType& type) const {
  for (std::size_t i = 0; i < toc_.size(); ++i)
    if (toc_[i].name == assetName && type.Accepts(toc_[i].type)) return i;
  for (std::size_t i = 0; i < toc_.size(); ++i)
    if (EqualsIgnoreCase(toc_[i].name, assetName) && type.Accepts(toc_[i].type)) return i;
  return std::string::npos;
}

bool AssetBundle::Contains(std::string_view assetName) const {
  return FindEntry(assetName, AssetType::Any()) != std::string::npos;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  out.reserve(toc_.size());
  for (const auto& e : toc_) out.push_back(e.name);
  return out;
}

std::shared_ptr<Object> AssetBundle::Materialize(std::size_t index, std::string* bytes) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (unloaded_ || index >= loaded_.size()) return nullptr;
  if (auto& cached = loaded_[index]; cached && cached->IsAlive()) return cached;
  std::string own;
  if (!bytes) {
    std::string error;
    if (!ReadEntry(index, own, error)) {
      Log::Error("bundle '" + name() + "': asset '" + toc_[index].name + "': " + error);
      return nullptr;
    }
    bytes = &own;
  }
  const Entry& e = toc_[index];
  try {
    BundleOriginScope origin(name());
    auto asset = BuildAsset(e.type, std::move(*bytes), "bundle '" + name() + "' entry '" + e.path + "'", e.name);
    loaded_[index] = asset;
    if (auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(asset)) SpriteAtlasManager::OnAtlasLoaded(atlas);
    return asset;
  } catch (const std::exception& ex) {
    Log::Error(ex.what());
    return nullptr;
  }
}

std::shared_ptr<Object> AssetBundle::LoadAsset(std::string_view assetName, const AssetType& type) {
  std::size_t i = FindEntry(assetName, type);
  if (i == std::string::npos) return nullptr;
  auto asset = Materialize(i, nullptr);
  return type.Is(asset.get()) ? asset : nullptr;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(const AssetType& type) {
  std::vector<std::shared_ptr<Object>> out;
  for (std::size_t i = 0; i < toc_.size(); ++i) {
    if (!type.Accepts(toc_[i].type)) continue;
    if (auto a = Materialize(i, nullptr); type.Is(a.get())) out.push_back(std::move(a));
  }
  return out;
}

namespace {

void RunOnWorker(std::function<void()> job) {
  if (Application* app = Application::current())
    app->workers().Post(std::move(job));
  else
    job();
}

}  // namespace

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view assetName, const AssetType& type) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto request = std::make_shared<AssetBundleRequest>();
  request->type_ = type;
  std::size_t i = unloaded_ ? std::string::npos : FindEntry(assetName, type);
  if (i == std::string::npos) {
    request->built_ = true;
    request->MarkDone();
    return request;
  }
  request->bundle_ = shared_from_this();
  request->entries_.push_back(i);
  if (auto& cached = loaded_[i]; cached && cached->IsAlive()) {
    request->assets_.push_back(type.Is(cached.get()) ? cached : nullptr);
    request->built_ = true;
    request->MarkDone();
    return request;
  }
  request->bytes_.resize(1);
  request->read_.assign(1, false);
  RunOnWorker([request] {
    std::string error;
    if (request->bundle_->ReadEntry(request->entries_[0], request->bytes_[0], error)) {
      request->read_[0] = true;
    } else {
      Log::Error("bundle '" + request->bundle_->name() + "': " + error);
    }
    request->MarkDone();
  });
  return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const AssetType& type) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto request = std::make_shared<AssetBundleRequest>();
  request->type_ = type;
  if (!unloaded_) {
    for (std::size_t i = 0; i < toc_.size(); ++i)
      if (type.Accepts(toc_[i].type)) request->entries_.push_back(i);
  }
  if (request->entries_.empty()) {
    request->built_ = true;
    request->MarkDone();
    return request;
  }
  request->bundle_ = shared_from_this();
  request->bytes_.resize(request->entries_.size());
  request->read_.assign(request->entries_.size(), false);
  RunOnWorker([request] {
    const std::size_t n = request->entries_.size();
    for (std::size_t k = 0; k < n; ++k) {
      std::string error;
      if (request->bundle_->ReadEntry(request->entries_[k], request->bytes_[k], error)) {
        request->read_[k] = true;
      } else {
        Log::Error("bundle '" + request->bundle_->name() + "': " + error);
      }
      request->SetProgress(0.99f * float(k + 1) / float(n));
    }
    request->MarkDone();
  });
  return request;
}

std::shared_ptr<AsyncOperation> AssetBundle::LoadSceneAsync(std::string_view sceneName, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  auto request = LoadAssetAsync(sceneName, AssetType::Of<SceneAsset>());
  std::string bundle = name(), scene(sceneName);
  request->completed.Add(AsyncOperation::Handler([op, request, mode, bundle, scene](AsyncOperation&) {
    if (auto asset = std::dynamic_pointer_cast<SceneAsset>(request->asset())) {
      try {
        asset->Load(mode);
      } catch (const std::exception& e) {
        Log::Error(e.what());
      }
    } else {
      Log::Error("bundle '" + bundle + "': no scene '" + scene + "'");
    }
    op->MarkDone();
  }));
  return op;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (unloaded_) return;
  unloaded_ = true;
  if (unloadAllLoadedObjects) {
    for (auto& a : loaded_)
      if (a) Object::DestroyAsset(a.get());
  }
  loaded_.clear();
  {
    std::lock_guard lock(archive_mutex_);
    archive_.reset();
  }
  if (registered_) {
    registered_ = false;
    Release(name());
  }
  Object::DestroyAsset(this);
}

void AssetBundleRequest::Build() {
  if (built_) return;
  built_ = true;
  if (!bundle_) return;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::shared_ptr<Object> a;
    if (k < read_.size() && read_[k]) a = bundle_->Materialize(entries_[k], &bytes_[k]);
    if (type_.Is(a.get())) assets_.push_back(std::move(a));
  }
  bytes_.clear();
  bytes_.shrink_to_fit();
  bundle_.reset();
}

std::shared_ptr<Object> AssetBundleRequest::asset() {
  if (!isDone()) return nullptr;
  Build();
  return assets_.empty() ? nullptr : assets_.front();
}

const std::vector<std::shared_ptr<Object>>& AssetBundleRequest::allAssets() {
  static const std::vector<std::shared_ptr<Object>> none;
  if (!isDone()) return none;
  Build();
  return assets_;
}

}  // namespace engine
