/*
 * Opens ZIP archives whose bundle.json lists named, typed assets, and turns their entries into
 * live objects. A load first reserves the lower-cased bundle name, then opens and checks the
 * archive and parses the table, and publishes the bundle; a failure gives the name back. Entry
 * bytes may be read on a worker, guarded by archive_mutex_, while building objects, the cache of
 * built ones and unloading belong to the main thread. An asynchronous asset request is therefore
 * done once its bytes are in, and builds its objects when its result is first asked for. Large
 * uncompressed entries come back as views of a file mapping, the rest as copies.
 */
#include "engine/assets/asset_bundle.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// Stored entries from this size on are mapped rather than copied: below it a
// copy costs less than a mapping and its page tables.
constexpr std::uint64_t kMapAtLeast = std::uint64_t(256) << 10;
// The most bytes an entry's data can unpack to: deflate grows at most about
// 1032 times; other methods are taken up to 1 GiB. A directory declaring more
// is lying, and believing it would allocate what it names.
std::uint64_t MostUnpacked(const zip_stat_t& st) {
  if (st.comp_method == ZIP_CM_STORE) return st.comp_size;
  // The division comes first so that the product cannot overflow; a size too large for it
  // saturates instead. 100 deflated bytes may declare up to 100 * 1032 + 64 = 103264.
  if (st.comp_method == ZIP_CM_DEFLATE) return st.comp_size > (UINT64_MAX - 64) / 1032 ? UINT64_MAX : st.comp_size * 1032 + 64;
  return std::uint64_t(1) << 30;
}
// Cannot clash with a real offset: Locate stores 32-bit values, and this has all 64 bits set.
constexpr std::uint64_t kNoHeader = ~std::uint64_t(0);

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter:
// the bytes 34 12 give 0x1234.
std::uint16_t LittleEndian16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t LittleEndian32(const unsigned char* p) { return std::uint32_t(LittleEndian16(p)) | (std::uint32_t(LittleEndian16(p + 2)) << 16); }

// Reads all n bytes or returns false, going on after short reads and interrupted calls; reaching
// the end of the file early is a failure, and part of the buffer may be written by then. pread
// leaves the file position alone, which matters because libzip reads the same open file through
// its stream.
bool ReadAt(int fd, void* to, std::size_t n, std::uint64_t at) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// A mapped region of a bundle file, unmapped when the last view of it goes.
struct MappedRegion {
  void* base = nullptr;
  // Length of the whole mapping from its page-aligned base, so it can exceed the size of the entry
  // viewed in it.
  std::size_t length = 0;
  MappedRegion(void* b, std::size_t n) : base(b), length(n) {}
  // A copy would unmap the same pages a second time.
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;
  ~MappedRegion() { ::munmap(base, length); }
};

// Open bundles by name: one bundle of a name at a time.
struct OpenSet {
  std::mutex mutex;
  // Weak, so the set does not keep a bundle alive; the bundle's destructor or Unload takes the
  // name out.
  std::unordered_map<std::string, std::weak_ptr<AssetBundle>> names;  // empty while opening
};
OpenSet& Opened() {
  static OpenSet s;
  return s;
}

// Testing and claiming the name are one step under the lock, so of two threads opening the same
// name one gets false. After true, the caller must end with Publish or Release, or the name stays
// taken.
bool Reserve(const std::string& name) {
  std::lock_guard lock(Opened().mutex);
  return Opened().names.emplace(name, std::weak_ptr<AssetBundle>()).second;
}
// Fills the placeholder left by Reserve, so the bundle must carry the very name that was reserved.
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
  // The bound includes name.size() so that a trailing slash gets one more pass: "dir/" yields
  // "dir", then an empty part at start 4, which ends the loop. In "a//b" the empty part lies in
  // the middle and the name is refused.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (slash == name.size() && part.empty() && start > 0) break;  // a folder entry "dir/"
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 names
  // would be refused as control characters.
  for (char c : name)
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

struct AssetBundle::Archive {
  zip_t* zip = nullptr;
  // The open bundle file: libzip reads its stream, large entries are mapped
  // from its descriptor, so a rename over the path changes neither. libzip
  // closes it with the archive; until then the stream or descriptor is ours.
  FILE* file = nullptr;
  // Still used for pread and mmap after the stream and then libzip have taken over closing it.
  int fd = -1;
  std::uint64_t size = 0;  // of that file
  // Stays empty when Locate gives up; MapEntry's bounds check then sends each entry down the
  // copying path.
  std::vector<std::uint64_t> localHeaders;  // by zip index, kNoHeader where an entry is not mapped

  // Ownership moves from descriptor to stream to archive, so just the last owner closes; closing
  // two of them would close the same descriptor twice.
  ~Archive() {
    if (zip)
      zip_discard(zip);
    else if (file)
      std::fclose(file);
    else if (fd >= 0)
      ::close(fd);
  }
  // The local header offsets of the directory's records, whose names are
  // checked against libzip's; read at the open, as libzip's directory is. An
  // archive this does not understand (ZIP64, records libzip does not list the
  // same way) keeps every entry unmapped.
  void Locate();
};

// All or nothing: offsets are gathered in a local vector and moved into localHeaders after the
// last record matched. An early return is no error, it just means that entries are copied instead
// of mapped.
void AssetBundle::Archive::Locate() {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count <= 0) return;
  // The end record: the last "PK\5\6" whose comment ends inside the file.
  const std::uint64_t tailSize = std::min<std::uint64_t>(size, 22 + 0xFFFF);
  // Holds the 22 fixed bytes of the end record and the longest comment a 16-bit length allows,
  // 65557 bytes at most, or the whole file if that is smaller.
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, tail.data(), tail.size(), size - tailSize)) return;
  std::size_t end = std::string::npos;
  // The condition decrements before the body runs, hence the + 1: a tail of 22 bytes starts at i =
  // 1 and tests offset 0. A shorter tail starts at 0 and tests nothing, so the reads up to i + 21
  // stay inside the tail.
  for (std::size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    if (LittleEndian32(&tail[i]) == 0x06054b50 && i + 22 + LittleEndian16(&tail[i + 20]) <= tail.size()) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return;
  const unsigned char* e = &tail[end];
  // Back from a tail offset to a file offset: with a file of 100000 bytes the tail starts at
  // 34443, and end = 65535 gives 99978.
  const std::uint64_t endAt = size - tailSize + end;
  const std::uint64_t records = LittleEndian16(e + 10), cdSize = LittleEndian32(e + 12), cdAt = LittleEndian32(e + 16);
  // cdAt is compared with endAt first so that endAt - cdAt cannot wrap. Together the two tests
  // also keep cdSize within the file before a buffer of that size is allocated.
  if (LittleEndian16(e + 4) != 0 || LittleEndian16(e + 6) != 0 || records != std::uint64_t(count) || cdAt > endAt ||
      cdSize > endAt - cdAt)
    return;  // ZIP64 or split archives land here too: their fields are saturated
  std::vector<unsigned char> cd(cdSize);
  if (!ReadAt(fd, cd.data(), cd.size(), cdAt)) return;
  std::vector<std::uint64_t> found(static_cast<std::size_t>(count), kNoHeader);
  std::size_t at = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    // at never passes cd.size(), because the check below covers the whole record before at moves
    // on; the unsigned subtraction therefore cannot wrap.
    if (cd.size() - at < 46 || LittleEndian32(&cd[at]) != 0x02014b50) return;
    const unsigned char* r = &cd[at];
    // The lengths of the name, the extra field and the comment, which follow the 46 fixed bytes in
    // that order and lead to the next record.
    const std::size_t nameLen = LittleEndian16(r + 28), rest = std::size_t(LittleEndian16(r + 30)) + LittleEndian16(r + 32);
    if (cd.size() - at - 46 < nameLen + rest) return;
    // Raw, since a name converted to another encoding would not match the bytes in the record.
    const char* libzipName = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!libzipName || std::string_view(libzipName) != std::string_view(reinterpret_cast<const char*>(r + 46), nameLen))
      return;
    // A saturated field means that the offset is kept elsewhere. That entry keeps kNoHeader and is
    // copied, while the others can still be mapped.
    if (LittleEndian32(r + 42) != 0xFFFFFFFFu) found[static_cast<std::size_t>(i)] = LittleEndian32(r + 42);
    at += 46 + nameLen + rest;
  }
  localHeaders = std::move(found);
}

AssetBundle::AssetBundle(std::string name) : Object(std::move(name)) {}

AssetBundle::~AssetBundle() {
  // The flag is set after Open has succeeded, so a bundle that fails while opening leaves the
  // release to its caller. Unload clears it, so destroying the bundle later does not erase a name
  // that a newer bundle may have taken.
  if (registered_) Release(name());
}

std::shared_ptr<AssetBundle> AssetBundle::Open(const fs::path& file, const std::string& name, std::string& error) {
  const std::string who = "bundle '" + name + "' (" + file.string() + "): ";
  // The archive is read from the file as entries are asked for: the open
  // reads the central directory only.
  auto archive = std::make_unique<Archive>();
  // The descriptor goes straight into the archive, whose destructor closes it on each early return
  // below.
  archive->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (archive->fd < 0 || ::fstat(archive->fd, &st) != 0) {
    error = who + "cannot open: " + std::strerror(errno);
    return nullptr;
  }
  // Opening a directory for reading succeeds, so it has to be turned away here.
  if (!S_ISREG(st.st_mode)) {
    error = who + "cannot open: not a regular file";
    return nullptr;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  archive->size = size;
  if (size == 0) {
    error = who + "not a ZIP archive (the file is empty)";
    return nullptr;
  }
  // If fdopen fails, the descriptor is still ours and the archive's destructor closes it; the same
  // goes for the stream when no source can be made from it. Both cases are reported with the
  // ZIP_ER_OPEN set below.
  archive->file = ::fdopen(archive->fd, "rb");
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* source = archive->file ? zip_source_filep_create(archive->file, 0, -1, &openError) : nullptr;
  int code = ZIP_ER_OPEN;
  if (source) {
    archive->file = nullptr;  // the source's now
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!archive->zip) {
      code = zip_error_code_zip(&openError);
      // A failed open leaves the source with the caller. Freeing it closes the stream and its
      // descriptor, so fd is reset to keep the destructor from closing that number again.
      zip_source_free(source);
      archive->fd = -1;  // closed with it
    }
  }
  zip_error_fini(&openError);
  if (!archive->zip) {
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, code);
    if (code == ZIP_ER_NOZIP)
      error = who + "not a ZIP archive, or cut short";
    else if (code == ZIP_ER_INCONS)
      error = who + "the archive is damaged or cut short";
    else if (code == ZIP_ER_NOENT)  // the file is open: libzip says so of a size marker with no 64-bit sizes
      error = who + "the archive is damaged: an entry declares sizes its headers do not hold";
    else
      error = who + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_t* z = archive->zip;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  // Covers all entries, also those the table does not name; one bad name refuses the whole
  // archive.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!n || !SafeEntryName(n)) {
      error = who + "entry name '" + std::string(n ? n : "") + "' leaves the archive";
      return nullptr;
    }
  }
  archive->Locate();
  // The archive moves into the bundle but stays at the same address, so z remains valid below.
  // From here on a failed return closes it by dropping the bundle.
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
      // Pairs each key with the member it fills; all three must be non-empty strings.
      for (auto [key, field] : {std::pair{"name", &e.name}, std::pair{"type", &e.type}, std::pair{"entry", &e.path}}) {
        const auto* f = a.get_object().if_contains(key);
        if (!f || !f->is_string() || f->get_string().empty())
          throw FormatError(std::string("an asset without \"") + key + "\"");
        *field = std::string(f->get_string());
      }
      if (!SafeEntryName(e.path)) throw FormatError("entry name '" + e.path + "' leaves the archive");
      // Looked up now so that a table naming a missing entry fails the open rather than some later
      // load.
      if (zip_name_locate(z, e.path.c_str(), 0) < 0)
        throw FormatError("asset '" + e.name + "' names entry '" + e.path + "', which is absent");
      bundle->toc_.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    error = who + "bundle.json: " + e.what();
    return nullptr;
  }
  // Runs parallel to toc_: the index FindEntry returns is also the index of the cached object.
  bundle->loaded_.resize(bundle->toc_.size());
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const fs::path& file, std::string_view bundleName) {
  std::string error;
  auto b = LoadFromFile(file, bundleName, error);
  if (!b) Log::Error(error);
  return b;
}

// A failure that throws (out of memory, say) is that bundle's error, so its
// name is given back and an asynchronous request still ends.
std::shared_ptr<AssetBundle> AssetBundle::OpenGuarded(const fs::path& file, const std::string& name,
                                                      std::string& error) {
  try {
    return Open(file, name, error);
  } catch (const std::exception& e) {
    error = "bundle '" + name + "': " + e.what();
    return nullptr;
  }
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const fs::path& file, std::string_view bundleName,
                                                       std::string& error) {
  // Lower case throughout, so "UI" and "ui" count as the same bundle.
  const std::string name = ToLowerAscii(bundleName);
  if (!Reserve(name)) {
    error = "bundle '" + name + "': a bundle of that name is open already";
    return nullptr;
  }
  std::shared_ptr<AssetBundle> bundle = OpenGuarded(file, name, error);
  if (!bundle) {
    Release(name);
    return nullptr;
  }
  // Set before Publish, because from then on other threads can find the bundle.
  bundle->registered_ = true;
  Publish(bundle);
  return bundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const fs::path& file,
                                                                         std::string_view bundleName) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  const std::string name = ToLowerAscii(bundleName);
  if (!Reserve(name)) {
    // A refused name still yields a request, already done and holding the error, so callers need
    // no separate null check.
    request->error_ = "bundle '" + name + "': a bundle of that name is open already";
    Log::Error(request->error_);
    request->MarkDone();
    return request;
  }
  // Captured by value: the job may run after this call has returned and the caller's path and name
  // are gone.
  auto job = [request, file, name] {
    std::string error;
    std::shared_ptr<AssetBundle> bundle = OpenGuarded(file, name, error);
    if (bundle) {
      bundle->registered_ = true;
      Publish(bundle);
    } else {
      Release(name);
      request->error_ = error;
      Log::Error(error);
    }
    // The bundle and the error must be in place before MarkDone, which tells others that they may
    // read them.
    request->bundle_ = std::move(bundle);
    request->MarkDone();
  };
  if (Application* app = Application::current()) {
    app->workers().Post(std::move(job));
  } else {
    // With no application there are no workers, so the bundle is opened here and the request is
    // done on return.
    job();
  }
  return request;
}

// Includes names whose bundle is still opening, as Reserve has already entered them. Sorted
// because the map has no stable order.
std::vector<std::string> AssetBundle::GetAllLoadedAssetBundleNames() {
  std::lock_guard lock(Opened().mutex);
  std::vector<std::string> out;
  for (const auto& [n, _] : Opened().names) out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

// Returns null for an unknown name and also for one still opening, whose weak pointer is empty.
std::shared_ptr<AssetBundle> AssetBundle::GetLoaded(std::string_view bundleName) {
  std::lock_guard lock(Opened().mutex);
  auto it = Opened().names.find(ToLowerAscii(bundleName));
  return it == Opened().names.end() ? nullptr : it->second.lock();
}

int AssetBundle::LoadedCount() {
  std::lock_guard lock(Opened().mutex);
  return static_cast<int>(Opened().names.size());
}

// Tries a mapping first and copies if MapEntry declines. The index must lie within toc_, which is
// not checked here. out is set on success alone.
bool AssetBundle::ReadEntry(std::size_t index, SharedBytes& out, std::string& error) const {
  const std::string& what = toc_[index].path;
  zip_int64_t found;
  SharedBytes mapped;
  std::uint32_t expected = 0;
  Mapped state;
  {
    // The lock ends with this block because ReadZipEntry takes it again. The bundle may be
    // unloaded between the two, which is why ReadZipEntry tests archive_ once more.
    std::lock_guard lock(archive_mutex_);
    if (!archive_) {
      error = "the bundle was unloaded";
      return false;
    }
    found = zip_name_locate(archive_->zip, what.c_str(), 0);
    if (found < 0) {
      error = "entry '" + what + "' is absent";
      return false;
    }
    state = MapEntry(static_cast<zip_uint64_t>(found), what, mapped, expected, error);
  }
  if (state == Mapped::kFailed) return false;
  if (state == Mapped::kNo) {
    std::string bytes;
    if (!ReadZipEntry(static_cast<zip_uint64_t>(found), what, bytes, error)) return false;
    out = SharedBytes(std::move(bytes));
    return true;
  }
  // Outside the lock: the mapping is ours. Faulting the pages in with one
  // call costs less than a fault per few pages inside the check.
  const auto* first = reinterpret_cast<const unsigned char*>(mapped.data());
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start: with 4096-byte pages, data at 0x10234 gives 0x10000. The
  // length below grows by the same 0x234 bytes.
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(first) & ~(page - 1);
  // Other errors are let pass, for instance from a kernel that lacks this advice: the pages are
  // then faulted in one by one by the checksum.
  if (::madvise(reinterpret_cast<void*>(begin), reinterpret_cast<std::uintptr_t>(first) + mapped.size() - begin,
                MADV_POPULATE_READ) != 0 &&
      errno == EFAULT) {
    error = "entry '" + what + "' is damaged: the file was cut short";  // shrunk under us
    return false;
  }
  // A mapped entry bypasses libzip and with it libzip's own check, so the CRC from the directory
  // is compared here.
  if (crc32_gzip_refl(0, first, mapped.size()) != expected) {
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, ZIP_ER_CRC);
    error = "entry '" + what + "' is damaged: " + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  out = std::move(mapped);
  return true;
}

// Call with archive_mutex_ held and archive_ set. kNo means that the entry may be fine but has to
// be copied, kFailed that its headers contradict each other and error is set, kYes that out views
// the file. The caller still has to compare crc.
AssetBundle::Mapped AssetBundle::MapEntry(std::uint64_t zi, const std::string& what, SharedBytes& out,
                                          std::uint32_t& crc, std::string& error) const {
  Archive& a = *archive_;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(a.zip, zi, 0, &st) != 0) return Mapped::kNo;
  const std::uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                             ZIP_STAT_ENCRYPTION_METHOD;
  // A view shows the file's bytes as they lie there, so the entry must be stored and unencrypted,
  // with equal sizes. Anything under 262144 bytes is copied.
  if ((st.valid & need) != need || st.comp_method != ZIP_CM_STORE || st.encryption_method != ZIP_EM_NONE ||
      st.comp_size != st.size || st.size < kMapAtLeast || st.size >= 0xFFFFFFFFu)
    return Mapped::kNo;
  if (zi >= a.localHeaders.size() || a.localHeaders[zi] == kNoHeader) return Mapped::kNo;
  // The local header must agree with the directory libzip read: a lying one
  // would point the view at other bytes or past the end of the file.
  const std::uint64_t at = a.localHeaders[zi];
  unsigned char h[30];
  const char* raw = zip_get_name(a.zip, zi, ZIP_FL_ENC_RAW);
  const std::string_view rawName = raw ? raw : "";
  std::string name(rawName.size(), '\0');
  // Testing at <= a.size first keeps the subtraction from wrapping. If the read fails, h holds
  // nothing usable, so the checks below all depend on read.
  const bool read = at <= a.size && a.size - at >= sizeof h && ReadAt(a.fd, h, sizeof h, at);
  const bool named = read && LittleEndian16(h + 26) == name.size() && ReadAt(a.fd, name.data(), name.size(), at + sizeof h) &&
                     name == rawName;
  const bool sized = read && ((LittleEndian16(h + 6) & 8) != 0 ||  // sizes follow the data
                              (LittleEndian32(h + 14) == st.crc && LittleEndian32(h + 18) == st.size && LittleEndian32(h + 22) == st.size));
  // The lengths come from the local header, as its extra field may differ from the directory's. A
  // header at 1000 with a 10-byte name and 4 extra bytes puts the data at 1000 + 30 + 10 + 4 =
  // 1044.
  const std::uint64_t data = at + sizeof h + (read ? std::uint64_t(LittleEndian16(h + 26)) + LittleEndian16(h + 28) : 0);
  if (!read || LittleEndian32(h) != 0x04034b50 || (LittleEndian16(h + 6) & 1) != 0 || LittleEndian16(h + 8) != ZIP_CM_STORE || !named ||
      !sized) {
    error = "entry '" + what + "' is damaged: its local header does not match the directory";
    return Mapped::kFailed;
  }
  if (data > a.size || a.size - data < st.size) {
    error = "entry '" + what + "' is damaged: its data lies past the end of the file";
    return Mapped::kFailed;
  }
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // mmap takes page-aligned offsets. With 4096-byte pages, data at 10000 gives base 8192, a length
  // of 1808 + st.size, and a view starting 1808 bytes into the mapping.
  const std::uint64_t base = data & ~(page - 1);
  const std::size_t length = static_cast<std::size_t>(data - base + st.size);
  // A mapping outlives the descriptor it was made from, so bytes already handed out stay readable
  // after Unload closes the archive.
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, a.fd, static_cast<off_t>(base));
  if (p == MAP_FAILED) return Mapped::kNo;  // out of address space: copy instead
  auto region = std::make_shared<const MappedRegion>(p, length);
  out = SharedBytes(region, std::string_view(static_cast<const char*>(p) + (data - base), st.size));
  crc = st.crc;
  return Mapped::kYes;
}

// Holds the lock for the whole read, since threads must not use one zip_t at the same time; the
// caller must not hold it already. On failure out may contain part of the data.
bool AssetBundle::ReadZipEntry(std::uint64_t zi, const std::string& what, std::string& out, std::string& error) const {
  std::lock_guard lock(archive_mutex_);
  if (!archive_) {
    error = "the bundle was unloaded";
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  const std::uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if (zip_stat_index(archive_->zip, zi, 0, &st) != 0 || (st.valid & need) != need) {
    error = "entry '" + what + "' cannot be read";
    return false;
  }
  // Must come before the resize below, which allocates whatever size the directory declares.
  if (st.comp_size > archive_->size || st.size > MostUnpacked(st)) {
    error = "entry '" + what + "' is damaged: it declares " + std::to_string(st.size) +
            " bytes, more than its data can hold";
    return false;
  }
  zip_file_t* f = zip_fopen_index(archive_->zip, zi, 0);
  if (!f) {
    error = "entry '" + what + "' cannot be read: " + zip_strerror(archive_->zip);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.size));
  std::size_t done = 0;
  bool ok = true;
  // zip_fread may return fewer bytes than asked for. An empty entry skips the loop but still goes
  // through the end check.
  while (done < out.size()) {
    zip_int64_t got = zip_fread(f, out.data() + done, out.size() - done);
    if (got == 0) {
      error = "entry '" + what + "' is damaged: its data ends early";
      ok = false;
      break;
    }
    if (got < 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (ok) {
    char extra;
    if (zip_fread(f, &extra, 1) < 0) ok = false;  // the CRC is checked at the end
  }
  // Keeps the more exact "ends early" message if there is one. It must precede zip_fclose, as the
  // text is taken from f.
  if (!ok && error.empty()) error = "entry '" + what + "' is damaged: " + zip_file_strerror(f);
  zip_fclose(f);
  // libzip checks the CRC only when it reads to the end of the data: an entry
  // declaring fewer bytes than it holds would come back cut short.
  if (ok && (st.valid & ZIP_STAT_CRC) &&
      crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(out.data()), out.size()) != st.crc) {
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, ZIP_ER_CRC);
    error = "entry '" + what + "' is damaged: " + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    ok = false;
  }
  return ok;
}

// An exact match anywhere beats one that differs in case: with "Icon" and "icon" listed, "icon"
// finds index 1 and "ICON" index 0. The type is part of the match, so assets of different types
// may share a name.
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

// With bytes null the entry is read here; otherwise the caller's bytes are moved from, unless the
// object is cached already. Returns null after Unload or on a failure, which is logged.
std::shared_ptr<Object> AssetBundle::Materialize(std::size_t index, SharedBytes* bytes) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (unloaded_ || index >= loaded_.size()) return nullptr;
  // An object destroyed since it was cached is built anew.
  if (auto& cached = loaded_[index]; cached && cached->IsAlive()) return cached;
  SharedBytes own;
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
    // Cached before the atlas manager is told, so a load of this atlas from there gets the same
    // object. A failed build leaves the slot unchanged, and the next load tries again.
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
  // FindEntry matched the type written in the table; this checks the object that was really built.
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
  // The request shares ownership, so the bundle object outlives the worker's use of it. Unload can
  // still close the archive meanwhile, and ReadEntry then reports that.
  request->bundle_ = shared_from_this();
  request->entries_.push_back(i);
  if (auto& cached = loaded_[i]; cached && cached->IsAlive()) {
    // A cached object of another type becomes a null entry, which asset() hands on as null.
    request->assets_.push_back(type.Is(cached.get()) ? cached : nullptr);
    request->built_ = true;
    request->MarkDone();
    return request;
  }
  // Sized before posting, so the worker just fills its slot. The main thread leaves these alone
  // until the request is done.
  request->bytes_.resize(1);
  request->read_.assign(1, false);
  RunOnWorker([request] {
    std::string error;
    if (request->bundle_->ReadEntry(request->entries_[0], request->bytes_[0], error)) {
      request->read_[0] = true;
    } else {
      Log::Error("bundle '" + request->bundle_->name() + "': " + error);
    }
    // Marked done after a failed read too, so that waiters go on; read_ stays false and Build
    // makes no object for the entry.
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
      // Stops at 0.99, as MarkDone is still to come: with four entries the first one read gives
      // 0.2475.
      request->SetProgress(0.99f * float(k + 1) / float(n));
    }
    request->MarkDone();
  });
  return request;
}

std::shared_ptr<AsyncOperation> AssetBundle::LoadSceneAsync(std::string_view sceneName, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  auto request = LoadAssetAsync(sceneName, AssetType::Of<SceneAsset>());
  // Copied because the handler may run when the bundle and the caller's string are gone.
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
    // Reached as well when the scene is absent or its Load throws a standard exception, so whoever
    // waits on op is not left hanging.
    op->MarkDone();
  }));
  return op;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (unloaded_) return;
  // Set first, so that loads started from here on are turned away; a second Unload does nothing.
  unloaded_ = true;
  if (unloadAllLoadedObjects) {
    for (auto& a : loaded_)
      if (a) Object::DestroyAsset(a.get());
  }
  // Without unloadAllLoadedObjects this just drops the bundle's own references, and objects held
  // elsewhere live on.
  loaded_.clear();
  {
    // Waits for a worker in the middle of a read; later reads find archive_ empty and fail with an
    // error.
    std::lock_guard lock(archive_mutex_);
    archive_.reset();
  }
  if (registered_) {
    // Cleared so that the destructor does not release the name a second time.
    registered_ = false;
    Release(name());
  }
  Object::DestroyAsset(this);
}

// Runs on the main thread, as Materialize demands. built_ is set before any work, so a nested call
// returns at once instead of building twice.
void AssetBundleRequest::Build() {
  if (built_) return;
  built_ = true;
  if (!bundle_) return;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::shared_ptr<Object> a;
    if (k < read_.size() && read_[k]) a = bundle_->Materialize(entries_[k], &bytes_[k]);
    if (type_.Is(a.get())) assets_.push_back(std::move(a));
  }
  // The objects have been built, so the raw bytes and the hold on the bundle are given up even if
  // the request itself is kept.
  bytes_.clear();
  bytes_.shrink_to_fit();
  bundle_.reset();
}

// Null until the request is done. The first call after that pays for building all of the request's
// objects.
std::shared_ptr<Object> AssetBundleRequest::asset() {
  if (!isDone()) return nullptr;
  Build();
  return assets_.empty() ? nullptr : assets_.front();
}

const std::vector<std::shared_ptr<Object>>& AssetBundleRequest::allAssets() {
  // Gives an early caller an empty list to refer to. Once done, the reference points into the
  // request and is valid as long as that lives.
  static const std::vector<std::shared_ptr<Object>> none;
  if (!isDone()) return none;
  Build();
  return assets_;
}

}  // namespace engine
