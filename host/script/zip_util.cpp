/*
 * Packs files, folders or in-memory entries into ZIP archives with libzip, and unpacks archives
 * into a map or an output folder. Zip walks its inputs through ZipFile and ZipDirectory, which
 * share one Writer; ZipBytes builds the archive in memory and makes its bytes repeatable. On the
 * way back, the UnzipFile overloads check their input and lead to Unzip, which sends the entries
 * to a Target. Helpers raise errors, and the packing and unpacking functions catch them, log them
 * and answer false.
 */
#include "host/script/zip_util.h"

#include <fcntl.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/log.h"

namespace ostrel {

namespace fs = std::filesystem;

// The defaults let every entry through, so a callback overrides only the steps it needs. False
// from OnPreZip or OnPreUnzip skips the entry without making the run fail.
bool ZipUtil::ZipCallback::OnPreZip(const Entry&) { return true; }
void ZipUtil::ZipCallback::OnPostZip(const Entry&) {}
void ZipUtil::ZipCallback::OnFinished(bool) {}
bool ZipUtil::UnzipCallback::OnPreUnzip(const Entry&) { return true; }
void ZipUtil::UnzipCallback::OnPostUnzip(const Entry&) {}
void ZipUtil::UnzipCallback::OnFinished(bool) {}

void LuaUnzipCallback::OnFinished(bool result) {
  engine::Log::Info(std::string("==============tmp: unzip all complete  ") + (result ? "True" : "False"));
}

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
// A declared size is only a hint for the first allocation.
constexpr std::uint64_t kMaxReserve = 64u << 20;

void LogFailure(const char* step, const std::exception& e) {
  engine::Log::Error(std::string("[ZipUtility.") + step + "]: " + engine::DescribeException(e));
}

std::string ZipError(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }
// For failures where only an error code is left and no archive to ask. The text belongs to `err`,
// so it is copied before `err` is released.
std::string ZipError(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string s = zip_error_strerror(&err);
  zip_error_fini(&err);
  return s;
}

// Closes its descriptor on every way out of a scope. A value of -1 means there is none, which is
// how Unzip takes the descriptor out to close it itself.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct ArchiveCloser {
  // Discarding drops all pending changes, so an archive given up on an error path writes nothing.
  // After a successful zip_close the handle must be released from its owner instead.
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryFile {
  zip_file_t* f = nullptr;
  explicit EntryFile(zip_file_t* file) : f(file) {}
  // The moved-from object is left null, so just one of the two closes the entry.
  EntryFile(EntryFile&& o) noexcept : f(std::exchange(o.f, nullptr)) {}
  EntryFile& operator=(EntryFile&&) = delete;
  ~EntryFile() {
    if (f) zip_fclose(f);
  }
};

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// The last component of a path given with or without a trailing separator.
std::string LastName(const fs::path& p) {
  // "a/b/" has no file name after normalizing, so its parent "a/b" gives "b". For "." the absolute
  // path is taken, so the folder's real name comes out. The root folder gives an empty name, which
  // ZipDirectory refuses.
  fs::path n = p.lexically_normal();
  if (!n.has_filename()) n = n.parent_path();
  if (n.filename() == "." || n.filename() == ".." || n.empty()) n = fs::absolute(p).lexically_normal();
  if (!n.has_filename()) n = n.parent_path();
  return n.filename().string();
}

EntryFile OpenEntry(zip_t* za, zip_uint64_t index, const std::string& name, std::uint16_t method) {
  // Refused here: the library leaks its reader when asked to open an entry
  // whose encryption it does not know.
  if (method != ZIP_EM_NONE && !zip_encryption_method_supported(method, 0))
    throw engine::IOError("Cannot open entry '" + name + "': Encryption method not supported");
  EntryFile f{zip_fopen_index(za, index, 0)};
  if (!f.f) throw engine::IOError("Cannot open entry '" + name + "': " + ZipError(za));
  return f;
}

// One read; -1 raises. Reading up to the end is also where the library checks
// the CRC, so callers always read until 0.
std::size_t ReadSome(EntryFile& f, const std::string& name, std::uint8_t* buf, std::size_t n) {
  const zip_int64_t got = zip_fread(f.f, buf, n);
  if (got < 0) throw engine::IOError("Cannot read entry '" + name + "': " + zip_error_strerror(zip_file_get_error(f.f)));
  return static_cast<std::size_t>(got);
}

void CloseEntry(EntryFile& f, const std::string& name) {
  const int rc = zip_fclose(f.f);
  // Cleared before the throw below, or the destructor would close the same handle again.
  f.f = nullptr;
  if (rc != 0) throw engine::IOError("Cannot read entry '" + name + "': " + ZipError(rc));
}

// The whole entry into memory, sized by the declared length (capped: it is
// only a hint) and grown if the entry holds more.
std::vector<std::uint8_t> ReadToMemory(EntryFile& f, const std::string& name, std::uint64_t declared) {
  // An entry that declares 100 MiB starts with a buffer of 64 MiB, so a wrong declared size cannot
  // force a huge allocation.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(declared, kMaxReserve)));
  std::size_t used = 0;
  for (;;) {
    // The buffer is full, so a small piece on the stack probes for more. An entry of exactly the
    // declared size reads 0 here and ends without growing the vector; a declared size of 0 also
    // works this way.
    if (used == data.size()) {
      std::uint8_t more[4096];
      const std::size_t n = ReadSome(f, name, more, sizeof more);
      if (n == 0) break;
      data.insert(data.end(), more, more + n);
      used += n;
      continue;
    }
    const std::size_t n = ReadSome(f, name, data.data() + used, data.size() - used);
    if (n == 0) break;
    used += n;
  }
  // An entry shorter than declared leaves unused bytes at the end, which are cut off here.
  data.resize(used);
  CloseEntry(f, name);
  return data;
}

void ReadToFile(EntryFile& f, const std::string& name, int fd, const fs::path& path, std::vector<std::uint8_t>& buf) {
  for (;;) {
    const std::size_t n = ReadSome(f, name, buf.data(), buf.size());
    if (n == 0) break;
    for (std::size_t done = 0; done < n;) {
      // write may take only a part. If it accepts 40000 of 65536 bytes, the next turn starts at
      // offset 40000 with 25536 left.
      const ssize_t w = ::write(fd, buf.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw engine::IOError("Cannot write '" + path.string() + "': " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(w);
    }
  }
  CloseEntry(f, name);
}

// Compares whole path components, so "/out2/x" is not within "/out", though the text starts the
// same. The root itself counts as within. Both paths must have their links resolved already.
bool IsWithin(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- packing

struct ZipUtil::Writer {
  // Borrowed: Zip owns the archive and closes or discards it after the walk.
  zip_t* za;
  std::string password;
  ZipCallback* cb;
  // Set when a file could not be added. Files inside a folder set it without stopping the walk,
  // and Zip looks at it at the end.
  bool fileFailed = false;
};

bool ZipUtil::Zip(const std::vector<std::string>& fileOrDirectoryArray, const fs::path& outputPathName,
                  std::string_view password, ZipCallback* zipCallback) {
  // The returns below go through here, directly or by way of `fail`, so the callback hears the
  // same result as the caller.
  auto finish = [&](bool result) {
    if (zipCallback) zipCallback->OnFinished(result);
    return result;
  };
  if (outputPathName.empty()) return finish(false);
  int code = 0;
  // Old content at this path is ignored, and the new file is not written before zip_close.
  Archive za(zip_open(outputPathName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!za) {
    LogFailure("Zip", engine::IOError("Cannot create '" + outputPathName.string() + "': " + ZipError(code)));
    return finish(false);
  }
  Writer writer{za.get(), std::string(password), zipCallback};
  // A failed run leaves no archive behind, not even an older one: the run
  // was asked to replace it.
  auto fail = [&] {
    // The archive is discarded before the file is removed, so nothing is left that could still
    // write to the path. After a successful close the pointer is already empty and this does
    // nothing.
    za.reset();
    std::error_code ec;
    fs::remove(outputPathName, ec);
    return finish(false);
  };
  for (const std::string& item : fileOrDirectoryArray) {
    std::error_code ec;
    const fs::file_status st = fs::status(item, ec);
    // An item named by the caller that fails stops the run at once. A failed file inside a folder
    // does not, so the log can name several bad files in one run.
    bool ok;
    if (fs::is_directory(st)) {
      ok = ZipDirectory(item, "", writer);
    } else if (fs::is_regular_file(st)) {
      ok = ZipFile(item, "", writer);
      if (!ok) writer.fileFailed = true;
    } else {
      LogFailure("Zip", engine::NotFoundError("No file or folder '" + item + "'"));
      ok = false;
    }
    if (!ok) return fail();
  }
  if (writer.fileFailed) return fail();
  // Counted now, because a successful zip_close frees the archive. It is empty for an empty input
  // list, or when the callback refused every item.
  const bool empty = zip_get_num_entries(za.get(), 0) == 0;
  // Compression and writing happen in this call. When it fails the archive stays open, so its
  // error can still be read and `fail` can discard it.
  if (zip_close(za.get()) != 0) {
    LogFailure("Zip", engine::IOError("Cannot write '" + outputPathName.string() + "': " + ZipError(za.get())));
    return fail();
  }
  za.release();
  if (empty) {
    // The library writes nothing for an archive without entries; an empty
    // archive is just its end record.
    static const char kEnd[22] = {'P', 'K', 5, 6};
    std::FILE* f = std::fopen(outputPathName.c_str(), "wb");
    const bool ok = f && std::fwrite(kEnd, 1, sizeof kEnd, f) == sizeof kEnd;
    if (f && std::fclose(f) != 0) return fail();
    if (!ok) return fail();
  }
  return finish(true);
}

namespace {

// A source over bytes that reports `mtime` as its data's time. The library
// derives an encrypted entry's password check byte from that time, so an
// encrypted entry can carry a fixed time (and the archive stay the same from
// build to build) only through its source.
struct FixedTimeSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::time_t mtime;
  // When false, the bytes are borrowed and must live until the archive is closed, since they are
  // read only then.
  bool owned;  // `data` came from malloc and is freed with the source
  zip_error_t error;
};

zip_int64_t FixedTimeCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FixedTimeSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Rewinds, so the library can open and read the same source more than once.
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // With size 10, pos 8 and a request for 4 bytes, 2 are copied. The next read returns 0,
      // which marks the end.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), s->size - s->pos);
      if (n) std::memcpy(data, s->data + s->pos, n);
      s->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->size;
      st->mtime = s->mtime;
      // Only the size and the time are marked as known; the library must not rely on any other
      // field.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      // The last command for this state: the error, the data if owned, and the state itself go,
      // and nothing may use the pointer afterwards.
      zip_error_fini(&s->error);
      if (s->owned) std::free(const_cast<std::uint8_t*>(s->data));
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. It names the commands answered above; seeking is not among them, so
      // the data is read from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Null on failure; an owned buffer is then still the caller's.
zip_source_t* FixedTimeBytes(zip_t* za, const void* data, std::size_t size, std::time_t mtime, bool owned) {
  auto* state = new FixedTimeSource{static_cast<const std::uint8_t*>(data), size, 0, mtime, owned, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function(za, &FixedTimeCallback, state);
  if (!src) {
    // No source exists that could send the free command, so the state is deleted by hand and the
    // data is left alone.
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

// The traditional encryption's key stream (the ZIP format's three CRC-32
// based keys).
class PkwareKeys {
 public:
  // The password bytes go through the same update as the data, so equal passwords give equal
  // starting keys.
  explicit PkwareKeys(std::string_view password) {
    for (char c : password) Update(static_cast<std::uint8_t>(c));
  }
  std::uint8_t Decrypt(std::uint8_t c) {
    // The stream byte comes from the keys as they were before this byte, so it must be taken
    // before Update.
    const std::uint8_t p = c ^ Stream();
    Update(p);
    return p;
  }
  std::uint8_t Encrypt(std::uint8_t p) {
    const std::uint8_t c = p ^ Stream();
    // The keys advance on the plain byte in both directions; updating with `c` here would put
    // Decrypt out of step after the first byte.
    Update(p);
    return c;
  }

 private:
  static std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) {
    static const auto table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
      }
      return t;
    }();
    // One plain table step, without the inversion at the start and end that a complete CRC-32 has;
    // the key schedule needs it in this form.
    return table[(crc ^ b) & 0xff] ^ (crc >> 8);
  }
  void Update(std::uint8_t p) {
    k0_ = Crc(k0_, p);
    // The product wraps modulo 2^32, which the format relies on, so these keys must stay unsigned
    // 32-bit.
    k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
    k2_ = Crc(k2_, static_cast<std::uint8_t>(k1_ >> 24));
  }
  std::uint8_t Stream() const {
    // Unsigned 32-bit: a 16-bit value would be promoted to int, whose product overflows.
    const std::uint32_t t = (k2_ | 2) & 0xffffu;
    // The largest product is 65535 * 65534 = 4294770690, which still fits in 32 bits. Bits 8 to 15
    // are the stream byte.
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
  }
  std::uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

// Reads a little-endian number by starting at its last byte: 50 4B 05 06 gives 0x06054b50. The
// range is checked first, so a wrong offset raises an error instead of reading past the end.
std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  if (at + static_cast<std::size_t>(bytes) > s.size()) throw engine::IOError("the written archive is cut short");
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The ZIP library draws each encrypted entry's 12-byte header from a random
// source, so the same input would give other bytes on every build. Replaces
// the first 11 header bytes (the check byte stays) by an HMAC-SHA256, keyed
// by the password, of the entry's name and content, and encrypts the entry
// again: the same input then packs to the same bytes.
void RekeyEncryptedEntries(std::string& archive, const std::map<std::string, std::string>& entries,
                           std::string_view password) {
  // The end record has at least 22 bytes, so the search starts at the last place it can begin and
  // goes backwards. A shorter archive goes straight to the error below.
  std::size_t eocd = archive.size() < 22 ? std::string::npos : archive.size() - 22;
  while (eocd != std::string::npos && Le(archive, eocd, 4) != 0x06054b50u) eocd = eocd == 0 ? std::string::npos : eocd - 1;
  if (eocd == std::string::npos) throw engine::IOError("the written archive has no end record");
  const std::uint32_t count = Le(archive, eocd + 10, 2);
  std::size_t cd = Le(archive, eocd + 16, 4);
  for (std::uint32_t n = 0; n < count; ++n) {
    if (Le(archive, cd, 4) != 0x02014b50u) throw engine::IOError("the written archive's directory is malformed");
    const std::uint32_t flags = Le(archive, cd + 8, 2), csize = Le(archive, cd + 20, 4);
    const std::uint32_t nlen = Le(archive, cd + 28, 2), elen = Le(archive, cd + 30, 2), clen = Le(archive, cd + 32, 2);
    const std::size_t local = Le(archive, cd + 42, 4);
    const std::string name = archive.substr(cd + 46, nlen);
    // Moves to the next directory record before the `continue` below, so skipped entries advance
    // too. 46 is the record's fixed part; name, extra field and comment follow it.
    cd += 46 + nlen + elen + clen;
    // Bit 0 of the flags marks an encrypted entry. Its compressed size includes the 12-byte
    // header, so a smaller one has no header to replace.
    if (!(flags & 1) || csize < 12) continue;
    // The lengths come from the local header, because its extra field can differ from the one in
    // the directory. With local 0, a 13-byte name and no extra field, the data starts at 43.
    const std::size_t data = local + 30 + Le(archive, local + 26, 2) + Le(archive, local + 28, 2);
    if (data + csize > archive.size()) throw engine::IOError("the written archive is cut short");
    const auto it = entries.find(name);
    const std::string& content = it != entries.end() ? it->second : std::string();
    std::string message = name;
    // The zero byte separates name from content. Without it, name "ab" with content "c" and name
    // "a" with content "bc" would give the same digest.
    message.push_back('\0');
    message += content;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &digest_len))
      throw engine::IOError("cannot derive an entry's encryption header");
    auto* bytes = reinterpret_cast<std::uint8_t*>(archive.data() + data);
    // Two key states start from the same password: `in` follows the old plain bytes and `out` the
    // new ones. They part at the first replaced header byte, so the whole entry has to be
    // encrypted again and not just its header.
    PkwareKeys in(password), out(password);
    for (std::uint32_t i = 0; i < csize; ++i) {
      std::uint8_t plain = in.Decrypt(bytes[i]);
      // Bytes 0 to 10 come from the digest, which has 32 bytes and so is long enough. Byte 11
      // passes through unchanged for the password check.
      if (i < 11) plain = digest[i];
      bytes[i] = out.Encrypt(plain);
    }
  }
}

}  // namespace

// Entries are added in the map's order, sorted by name, and all carry the given time, so neither
// the order nor the clock changes the result.
bool ZipUtil::ZipBytes(const std::map<std::string, std::string>& entries, std::string& output,
                       std::string_view password, std::time_t time) {
  try {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw engine::IOError(zip_error_strerror(&error));
    struct SourceFree {
      void operator()(zip_source_t* s) const { zip_source_free(s); }
    };
    // Holds the first reference to the buffer and the next call adds a second for the archive. As
    // `keep` is declared before `za`, the archive lets go first on an error.
    std::unique_ptr<zip_source_t, SourceFree> keep(buffer);
    zip_source_keep(buffer);  // kept past the archive's close, to read back
    Archive za(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!za) {
      // A failed open does not take over the archive's reference, so it is given back here; `keep`
      // releases the other one.
      zip_source_free(buffer);
      throw engine::IOError(zip_error_strerror(&error));
    }
    const std::string pw(password);
    for (const auto& [name, bytes] : entries) {
      // The bytes are lent and not copied, which works because `entries` outlives the close below.
      zip_source_t* src = FixedTimeBytes(za.get(), bytes.data(), bytes.size(), time, false);
      if (!src) throw engine::IOError(ZipError(za.get()));
      const zip_int64_t index = zip_file_add(za.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        // The archive owns the source only once the add has succeeded.
        zip_source_free(src);
        throw engine::IOError("Cannot add '" + name + "': " + ZipError(za.get()));
      }
      const auto i = static_cast<zip_uint64_t>(index);
      // The time is the source's: an encrypted entry's check byte comes from it.
      if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 6) != 0 ||
          (!pw.empty() && zip_file_set_encryption(za.get(), i, ZIP_EM_TRAD_PKWARE, pw.c_str()) != 0))
        throw engine::IOError("Cannot set up '" + name + "': " + ZipError(za.get()));
    }
    if (zip_close(za.get()) != 0) throw engine::IOError(ZipError(za.get()));
    za.release();
    // The caller's string is not touched before this point, so a failure up to the close leaves
    // its old content.
    output.clear();
    if (entries.empty()) {
      static const char kEnd[22] = {'P', 'K', 5, 6};
      output.assign(kEnd, sizeof kEnd);
      return true;
    }
    // Reads the finished archive back from memory: the position at the end gives the size, then
    // the whole is read from the start.
    if (zip_source_open(buffer) != 0) throw engine::IOError("Cannot read the archive back");
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    output.resize(static_cast<std::size_t>(size));
    const zip_int64_t got = zip_source_read(buffer, output.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    if (got != size) throw engine::IOError("Cannot read the archive back");
    // Works on the finished bytes and leaves their number as it is, so the offsets in the
    // directory stay right.
    if (!pw.empty()) RekeyEncryptedEntries(output, entries, pw);
    return true;
  } catch (const std::exception& e) {
    LogFailure("ZipBytes", e);
    return false;
  }
}

bool ZipUtil::ZipFile(const fs::path& filePathName, const std::string& parentRelPath, Writer& writer) {
  // Non-null only while this function still has to free the source; the catch block relies on
  // that.
  zip_source_t* src = nullptr;
  try {
    Entry entry;
    entry.name = Join(parentRelPath, filePathName.filename().string());
    entry.time = std::time(nullptr);
    entry.isEncrypted = !writer.password.empty();
    std::error_code sizeError;
    entry.size = fs::file_size(filePathName, sizeError);
    // This size is only what OnPreZip gets to see. The number of bytes really read replaces it
    // below, in case the file changed in between.
    if (sizeError) entry.size = 0;
    if (writer.cb && !writer.cb->OnPreZip(entry)) return true;
    // Read now, so a read failure belongs to this file and not to the close.
    Fd in{::open(filePathName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) throw engine::IOError("Cannot open '" + filePathName.string() + "': " + std::strerror(errno));
    std::size_t cap = 64 * 1024, used = 0;
    // Comes from malloc because the library later releases the buffer with free; new or a vector
    // would not match.
    auto* data = static_cast<std::uint8_t*>(std::malloc(cap));
    if (!data) throw std::bad_alloc();
    src = nullptr;
    for (;;) {
      // Doubles the room, 64 KiB to 128 to 256. A file of exactly 64 KiB grows the buffer once
      // before the read that reports its end.
      if (used == cap) {
        auto* bigger = static_cast<std::uint8_t*>(std::realloc(data, cap * 2));
        if (!bigger) {
          std::free(data);
          throw std::bad_alloc();
        }
        data = bigger;
        cap *= 2;
      }
      const ssize_t n = ::read(in.fd, data + used, cap - used);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first, as free may change errno before the message is built.
        const int e = errno;
        std::free(data);
        throw engine::IOError("Cannot read '" + filePathName.string() + "': " + std::strerror(e));
      }
      used += static_cast<std::size_t>(n);
    }
    entry.size = used;
    if (used == 0) {
      // The library does not take ownership of an empty buffer.
      std::free(data);
      data = nullptr;
    }
    // The final 1 hands the buffer to the source, which frees it along with itself. If no source
    // is made, the buffer is still ours to free.
    src = zip_source_buffer(writer.za, data, used, 1);
    if (!src) {
      std::free(data);
      throw engine::IOError(ZipError(writer.za));
    }
    const zip_int64_t index = zip_file_add(writer.za, entry.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // `src` is still set here, so the catch block frees it and the buffer with it.
    if (index < 0) throw engine::IOError("Cannot add '" + entry.name + "': " + ZipError(writer.za));
    src = nullptr;  // owned by the archive now
    const auto i = static_cast<zip_uint64_t>(index);
    // An encrypted entry keeps its data's own time, from which the library
    // derives the password check byte; setting another could fail the check.
    if (zip_set_file_compression(writer.za, i, ZIP_CM_DEFLATE, 6) != 0 ||
        (writer.password.empty() && zip_file_set_mtime(writer.za, i, entry.time, 0) != 0) ||
        (!writer.password.empty() &&
         zip_file_set_encryption(writer.za, i, ZIP_EM_TRAD_PKWARE, writer.password.c_str()) != 0))
      throw engine::IOError("Cannot set up '" + entry.name + "': " + ZipError(writer.za));
    // The entry is only queued at this point; its data is compressed and written when Zip closes
    // the archive.
    if (writer.cb) writer.cb->OnPostZip(entry);
    return true;
  } catch (const std::exception& e) {
    if (src) zip_source_free(src);
    LogFailure("ZipFile", e);
    return false;
  }
}

// Adds the folder's own entry, then its files, then its subfolders by recursion. Folder "a" under
// the parent "x" is handed down as "x/a", while the callback sees it as "x/a/".
bool ZipUtil::ZipDirectory(const fs::path& path, const std::string& parentRelPath, Writer& writer) {
  Entry entry;
  std::vector<fs::path> files, dirs;
  std::string rel;
  try {
    const std::string name = LastName(path);
    if (name.empty()) throw engine::ArgumentError("'" + path.string() + "' has no folder name");
    rel = Join(parentRelPath, name);
    entry.name = rel + "/";
    entry.isDirectory = true;
    entry.time = std::time(nullptr);
    // A refused folder is left out with everything below it, and that still counts as success.
    if (writer.cb && !writer.cb->OnPreZip(entry)) return true;
    const zip_int64_t index = zip_dir_add(writer.za, rel.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw engine::IOError("Cannot add '" + entry.name + "': " + ZipError(writer.za));
    zip_file_set_mtime(writer.za, static_cast<zip_uint64_t>(index), entry.time, 0);
    std::error_code ec;
    // An error ends the loop through `ec` instead of an exception, and the test after the loop
    // turns it into a failure of the folder.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec))
        dirs.push_back(it->path());
      else
        files.push_back(it->path());
    }
    if (ec) throw engine::IOError("Cannot list '" + path.string() + "': " + ec.message());
  } catch (const std::exception& e) {
    LogFailure("ZipDirectory", e);
    return false;
  }
  // The file system lists entries in no fixed order; sorting makes their order in the archive
  // depend on the names alone.
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& f : files) {
    // A file that fails is logged and the folder goes on; the run's answer
    // becomes false.
    if (!ZipFile(f, rel, writer)) writer.fileFailed = true;
  }
  for (const auto& d : dirs) {
    // Unlike a failed file, a folder that cannot be named, added or listed ends the whole walk.
    if (!ZipDirectory(d, rel, writer)) return false;
  }
  if (writer.cb) writer.cb->OnPostZip(entry);
  return true;
}

// -------------------------------------------------------------- unpacking

struct ZipUtil::Target {
  EntryMap* map = nullptr;  // map form when set
  fs::path root;            // folder form: the canonical output folder
};

// Answers the entry's path relative to the output folder, or nothing when it would leave it.
// "a\.\b/../c.txt" becomes "a/c.txt", while "../x" is refused. A name such as "a/.." gives an
// empty path, which means the output folder itself.
std::optional<std::string> ZipUtil::SafeEntryPath(std::string_view entryName) {
  // C path functions stop at a zero byte, so the file opened could differ from the name checked
  // here.
  if (entryName.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(entryName);
  // Done before the checks below, so "..\x" is treated just like "../x".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty() && name[0] == '/') return std::nullopt;  // absolute, also "\\server\share"
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return std::nullopt;  // drive letter
  std::vector<std::string_view> parts;
  std::string_view rest(name);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Nothing is left to step back from. In "a/../../b" the first ".." removes "a" and the
      // second one ends up here.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool ZipUtil::Unzip(zip_t* za, Target& target, std::string_view password, UnzipCallback* cb) {
  // Takes over the archive from the caller, so it is closed on every way out of this function.
  Archive archive(za);
  fs::path writing;  // the file being written, removed when its entry fails
  std::vector<std::uint8_t> buffer;
  std::unordered_set<std::string> checked;  // folders verified and created in this run
  try {
    if (!password.empty()) {
      const std::string pw(password);
      if (zip_set_default_password(za, pw.c_str()) != 0) throw engine::IOError(ZipError(za));
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      zip_stat_t st;
      if (zip_stat_index(za, index, 0, &st) != 0) throw engine::IOError(ZipError(za));
      // An entry without a name is passed over before the callback hears of it.
      if (!(st.valid & ZIP_STAT_NAME) || !st.name || !*st.name) continue;
      Entry entry;
      entry.name = st.name;
      const char last = entry.name.back();
      // Either separator at the end marks a folder, since some archives are written with
      // backslashes.
      entry.isDirectory = last == '/' || last == '\\';
      if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) entry.compressedSize = st.comp_size;
      if (st.valid & ZIP_STAT_CRC) entry.crc = st.crc;
      if (st.valid & ZIP_STAT_MTIME) entry.time = st.mtime;
      const std::uint16_t method = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) ? st.encryption_method : ZIP_EM_NONE;
      entry.isEncrypted = method != ZIP_EM_NONE;
      if (cb && !cb->OnPreUnzip(entry)) continue;

      if (target.map) {
        // A map has no use for folders. The callback has seen the entry in OnPreUnzip but gets no
        // OnPostUnzip for it.
        if (entry.isDirectory) continue;
        std::string key = entry.name;
        // Keys use forward slashes whatever the archive holds, so "ui\Window.bytes" and
        // "ui/Window.bytes" are the same key and count as a duplicate.
        std::replace(key.begin(), key.end(), '\\', '/');
        // Tested before the entry is read. Keys the caller's map already held count as duplicates
        // too.
        if (target.map->count(key))
          throw engine::ArgumentError("An item with the same key has already been added. Key: " + key);
        EntryFile f = OpenEntry(za, index, entry.name, method);
        std::vector<std::uint8_t> data = ReadToMemory(f, entry.name, entry.size);
        // Entries stored so far stay in the map when a later one fails; a caller that wants all or
        // nothing clears it, as LuaManager does.
        target.map->emplace(std::move(key), std::move(data));
      } else {
        const std::optional<std::string> rel = SafeEntryPath(entry.name);
        // An empty path is the output folder itself: fine for a folder entry, but there is no file
        // name to write to.
        if (!rel || (rel->empty() && !entry.isDirectory))
          throw engine::IOError("Entry '" + entry.name + "' would be written outside the output folder");
        const fs::path path = target.root / *rel;
        const fs::path folder = entry.isDirectory ? path : path.parent_path();
        // A link planted inside the output folder must not lead out of it;
        // checked before anything is created below it, once per folder.
        if (!checked.count(folder.native())) {
          // Resolves the links in the part of the path that exists and keeps the rest as it is, so
          // a folder that has yet to be created can be checked as well.
          if (!IsWithin(target.root, fs::weakly_canonical(folder)))
            throw engine::IOError("Entry '" + entry.name + "' would be written outside the output folder");
          fs::create_directories(folder);
          checked.insert(folder.native());
        }
        if (!entry.isDirectory) {
          // Opened first, so a wrong password fails before the file is touched.
          EntryFile f = OpenEntry(za, index, entry.name, method);
          // O_NOFOLLOW makes the open fail when the file name itself is a link, which the folder
          // check above does not cover. An existing regular file is replaced.
          Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
          if (out.fd < 0) throw engine::IOError("Cannot write '" + path.string() + "': " + std::strerror(errno));
          // Set only after the open succeeded, so a file that could not be opened is not deleted
          // by the catch block.
          writing = path;
          if (buffer.empty()) buffer.resize(kReadPiece);
          ReadToFile(f, entry.name, out.fd, path, buffer);
          // Taken out of `out` first, so the destructor does not close it a second time. The close
          // is checked because a write error may show only then.
          const int fd = std::exchange(out.fd, -1);
          if (::close(fd) != 0) throw engine::IOError("Cannot write '" + path.string() + "': " + std::strerror(errno));
          writing.clear();
        }
      }
      if (cb) cb->OnPostUnzip(entry);
    }
  } catch (const std::exception& e) {
    // Only the file of the failing entry is removed; files finished before it stay in the output
    // folder.
    if (!writing.empty()) {
      std::error_code ec;
      fs::remove(writing, ec);
    }
    LogFailure("UnzipFile", e);
    if (cb) cb->OnFinished(false);
    return false;
  }
  if (cb) cb->OnFinished(true);
  return true;
}

namespace {

// Opens an archive over bytes the caller keeps alive for the whole run.
zip_t* OpenBytes(ZipUtil::ByteView bytes, std::string& error) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells the library not to free the bytes, which belong to the caller.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!za) {
    error = zip_error_strerror(&err);
    // A failed open leaves the source with us; after a successful one it belongs to the archive.
    if (src) zip_source_free(src);
  }
  zip_error_fini(&err);
  return za;
}

bool ReadStream(std::istream& in, std::vector<std::uint8_t>& out) {
  // A stream that never opened (or already failed) is not an empty archive.
  if (!in) return false;
  char buf[kReadPiece];
  while (in) {
    // The last read comes up short and sets the fail state, but gcount still tells how much
    // arrived: 100000 bytes come as 65536 and then 34464.
    in.read(buf, sizeof buf);
    out.insert(out.end(), buf, buf + in.gcount());
  }
  // The end of the stream also sets the fail state, so only `bad` tells a real read error from a
  // normal end.
  return !in.bad();
}

// A failed unpacking before any entry: the callback hears of it, the caller gets false.
bool Refuse(ZipUtil::UnzipCallback* cb) {
  if (cb) cb->OnFinished(false);
  return false;
}

}  // namespace

bool ZipUtil::UnzipBytes(ByteView fileBytes, Target& target, std::string_view password, UnzipCallback* cb) {
  std::string error;
  zip_t* za = OpenBytes(fileBytes, error);
  if (!za) {
    LogFailure("UnzipFile", engine::FormatError("Cannot read the archive: " + error));
    return Refuse(cb);
  }
  // From here on Unzip reports to the callback, so it is not told twice.
  return Unzip(za, target, password, cb);
}

bool ZipUtil::UnzipFile(ByteView fileBytes, EntryMap& outputDict, std::string_view password, UnzipCallback* cb) {
  // A null pointer means no input and is refused without a log line; a non-null view of length 0
  // goes on to the archive reader.
  if (!fileBytes.data()) return Refuse(cb);
  Target target;
  target.map = &outputDict;
  return UnzipBytes(fileBytes, target, password, cb);
}

bool ZipUtil::UnzipFile(std::istream& inputStream, EntryMap& outputDict, std::string_view password,
                        UnzipCallback* cb) {
  std::vector<std::uint8_t> bytes;
  if (!ReadStream(inputStream, bytes)) {
    LogFailure("UnzipFile", engine::IOError("Cannot read the stream"));
    return Refuse(cb);
  }
  // An empty vector may have a null data(), which the overload for bytes takes as no input. The
  // replacement pointer lets the archive reader judge the empty content and log what is wrong.
  return UnzipFile(ByteView(bytes.data() ? bytes.data() : reinterpret_cast<const std::uint8_t*>(""), bytes.size()),
                   outputDict, password, cb);
}

namespace {

// The output folder, created when missing and made canonical; empty on failure (logged).
fs::path PrepareRoot(const fs::path& outputPath) {
  try {
    fs::create_directories(outputPath);
    // Resolves links in the root once, so that IsWithin can compare it with the resolved entry
    // folders.
    return fs::canonical(outputPath);
  } catch (const std::exception& e) {
    LogFailure("UnzipFile", e);
    return {};
  }
}

}  // namespace

bool ZipUtil::UnzipFile(ByteView fileBytes, const fs::path& outputPath, std::string_view password, UnzipCallback* cb) {
  if (!fileBytes.data() || outputPath.empty()) return Refuse(cb);
  Target target;
  // Runs before the bytes are opened, so the folder is created even when they turn out to be no
  // archive.
  target.root = PrepareRoot(outputPath);
  if (target.root.empty()) return Refuse(cb);
  return UnzipBytes(fileBytes, target, password, cb);
}

bool ZipUtil::UnzipFile(std::istream& inputStream, const fs::path& outputPath, std::string_view password,
                        UnzipCallback* cb) {
  if (outputPath.empty()) return Refuse(cb);
  std::vector<std::uint8_t> bytes;
  if (!ReadStream(inputStream, bytes)) {
    LogFailure("UnzipFile", engine::IOError("Cannot read the stream"));
    return Refuse(cb);
  }
  return UnzipFile(ByteView(bytes.data() ? bytes.data() : reinterpret_cast<const std::uint8_t*>(""), bytes.size()),
                   outputPath, password, cb);
}

bool ZipUtil::UnzipFile(const fs::path& filePathName, const fs::path& outputPath, std::string_view password,
                        UnzipCallback* cb) {
  if (outputPath.empty()) return Refuse(cb);
  int code = 0;
  // Opened before the output folder is prepared, so a missing archive creates no folder.
  zip_t* za = zip_open(filePathName.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    LogFailure("UnzipFile", engine::IOError("Cannot open '" + filePathName.string() + "': " + ZipError(code)));
    return Refuse(cb);
  }
  // Closes the archive if the folder cannot be prepared; otherwise release() hands it to Unzip,
  // which closes it.
  Archive guard(za);
  Target target;
  target.root = PrepareRoot(outputPath);
  if (target.root.empty()) return Refuse(cb);
  return Unzip(guard.release(), target, password, cb);
}

}  // namespace ostrel
