/*
 * Collects named assets and their bytes in memory, then serialises them into one ZIP archive held
 * in a string. Add records an asset twice, as a row for the table of contents and as bytes keyed
 * by entry name; ToBytes turns the rows into bundle.json and hands both to libzip. Write runs
 * ToBytes to its end before the target is touched, so a libzip failure leaves an existing file as
 * it was.
 */
#include "engine/assets/bundle_writer.h"
#include "engine/reflect/reflect.h"

#include <zip.h>

#include <boost/json.hpp>
#include <fstream>

#include "engine/assets/asset_bundle_manifest.h"
#include "engine/base/errors.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day in the low five
// bits, so this is 0 + 32 + 1 = 33.
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

}  // namespace

BundleWriter::BundleWriter(std::string bundleName) : name_(ToLowerAscii(std::move(bundleName))) {}

void BundleWriter::Add(std::string assetName, std::string type, std::string bytes, std::string entry, bool compress) {
  if (entry.empty()) entry = "assets/" + assetName;
  // The key is copied because the next line moves entry into the asset row; a repeated entry name
  // replaces the earlier bytes.
  entries_[entry] = Item{std::move(bytes), compress};
  assets_.push_back(Asset{std::move(assetName), std::move(type), std::move(entry)});
}

void BundleWriter::AddRawEntry(std::string entry, std::string bytes) { entries_[std::move(entry)] = Item{std::move(bytes), true}; }

std::string BundleWriter::ToBytes() const {
  std::string toc = toc_override_;
  if (toc.empty()) {
    boost::json::array list;
    for (const Asset& a : assets_)
      list.emplace_back(boost::json::object{{"name", a.name}, {"type", a.type}, {"entry", a.entry}});
    toc = boost::json::serialize(boost::json::object{{"name", name_}, {"assets", std::move(list)}});
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!out) throw IOError("bundle '" + name_ + "': " + zip_error_strerror(&err));
  // The extra reference keeps the buffer alive once zip_close or zip_discard drops the archive's
  // own, so the result can be read back. It is also why a failed open frees twice.
  zip_source_keep(out);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  if (!z) {
    std::string msg = zip_error_strerror(&err);
    zip_source_free(out);
    zip_source_free(out);
    throw IOError("bundle '" + name_ + "': " + msg);
  }
  auto fail = [&](const std::string& what) {
    std::string msg = "bundle '" + name_ + "': " + what + ": " + zip_strerror(z);
    zip_discard(z);
    zip_source_free(out);
    throw IOError(msg);
  };
  auto add = [&](const std::string& entry, const std::string& bytes, bool compress) {
    // libzip does not copy these bytes: toc and entries_ must stay unchanged until zip_close has
    // read them.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src) fail("entry '" + entry + "'");
    // A later entry of the same name replaces the earlier one, so a raw "bundle.json" takes the
    // place of the table of contents.
    zip_int64_t idx = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      fail("entry '" + entry + "'");
    }
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(z, i, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compress ? 6 : 0) != 0 ||
        zip_file_set_dostime(z, i, 0, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
      fail("entry '" + entry + "'");
  };
  add("bundle.json", toc, true);
  for (const auto& [entry, item] : entries_) add(entry, item.bytes, item.compress);
  // Compression and writing happen here; on failure z stays open, which is why fail can still
  // discard it.
  if (zip_close(z) != 0) fail("writing");
  std::string bytes;
  if (zip_source_open(out) != 0) {
    zip_source_free(out);
    throw IOError("bundle '" + name_ + "': cannot read the written archive");
  }
  zip_stat_t st;
  zip_stat_init(&st);
  zip_source_stat(out, &st);
  bytes.resize(static_cast<std::size_t>(st.size));
  zip_int64_t got = bytes.empty() ? 0 : zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  if (got != static_cast<zip_int64_t>(bytes.size())) throw IOError("bundle '" + name_ + "': cannot read the written archive");
  return bytes;
}

void WriteFileAtomically(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) throw IOError(file.parent_path().string() + ": cannot create the folder: " + ec.message());
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o) throw IOError(tmp.string() + ": cannot write");
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered tail, so the check below also catches a late write error such
    // as a full disk.
    o.close();
    if (!o) throw IOError(tmp.string() + ": cannot write");
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw IOError(file.string() + ": cannot write: " + ec.message());
  }
}

void BundleWriter::Write(const fs::path& file) const { WriteFileAtomically(file, ToBytes()); }

BundleWriter BundleWriter::Manifest(const std::string& bundleName, const AssetBundleManifest& manifest) {
  BundleWriter w(bundleName);
  // The explicit entry puts the manifest at the archive root, not under "assets/".
  w.Add("AssetBundleManifest", "AssetBundleManifest", manifest.ToJson(), "AssetBundleManifest.json");
  return w;
}

}  // namespace engine
