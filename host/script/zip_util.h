#pragma once
// Packing files and folders into a ZIP archive (deflate, level 6, optional
// traditional password encryption) and unpacking one into a folder or into
// memory. Every operation answers true or false and never raises; failures
// are written to the engine log with a "[ZipUtility.<step>]: " prefix.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace ostrel {

class ZipUtil {
 public:
  ZipUtil() = delete;

  // What a callback learns about an entry.
  struct Entry {
    std::string name;  // as stored; folders end with '/'
    bool isDirectory = false;
    std::uint64_t size = 0;  // uncompressed bytes
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    std::time_t time = 0;
    bool isEncrypted = false;
  };

  // One per packing run. OnPreZip answering false leaves the entry out (for a
  // folder: the folder and everything below it).
  class ZipCallback {
   public:
    virtual ~ZipCallback() = default;
    virtual bool OnPreZip(const Entry& entry);
    virtual void OnPostZip(const Entry& entry);
    virtual void OnFinished(bool result);
  };

  // One per unpacking run. OnPreUnzip answering false skips the entry.
  class UnzipCallback {
   public:
    virtual ~UnzipCallback() = default;
    virtual bool OnPreUnzip(const Entry& entry);
    virtual void OnPostUnzip(const Entry& entry);
    virtual void OnFinished(bool result);
  };

  using EntryMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;
  using ByteView = std::span<const std::uint8_t>;

  // Packs the listed files and folders (folders recursively, under their own
  // name) into a new archive at `outputPathName`. An empty password means no
  // encryption. Answers true only when everything listed is in the archive;
  // on false no archive is left at the output path.
  static bool Zip(const std::vector<std::string>& fileOrDirectoryArray, const std::filesystem::path& outputPathName,
                  std::string_view password = {}, ZipCallback* zipCallback = nullptr);

  // Packs entries held in memory (name -> bytes, in name order, each with
  // the time `time`, encrypted or not) into an archive held in memory:
  // deflate level 6, traditional encryption when a password is given (each
  // entry's header derived from the password, its name and its bytes), so
  // the same entries always give the same archive.
  // False (logged) on a failure of the ZIP library.
  static bool ZipBytes(const std::map<std::string, std::string>& entries, std::string& output,
                       std::string_view password = {}, std::time_t time = 1577836800);

  // Unpack into a folder (created when missing, with any missing parents of
  // an entry). Entry names that would lead outside it are refused as a
  // failure; '\' counts as a separator. What was unpacked before a failure
  // stays; the file being written when it happened is removed.
  static bool UnzipFile(const std::filesystem::path& filePathName, const std::filesystem::path& outputPath,
                        std::string_view password = {}, UnzipCallback* unzipCallback = nullptr);
  static bool UnzipFile(ByteView fileBytes, const std::filesystem::path& outputPath, std::string_view password = {},
                        UnzipCallback* unzipCallback = nullptr);
  static bool UnzipFile(std::istream& inputStream, const std::filesystem::path& outputPath,
                        std::string_view password = {}, UnzipCallback* unzipCallback = nullptr);

  // Unpack the file entries into `outputDict` under their names with every
  // '\' replaced by '/'; folder entries are skipped. A name already in the map
  // fails the run.
  static bool UnzipFile(ByteView fileBytes, EntryMap& outputDict, std::string_view password = {},
                        UnzipCallback* unzipCallback = nullptr);
  static bool UnzipFile(std::istream& inputStream, EntryMap& outputDict, std::string_view password = {},
                        UnzipCallback* unzipCallback = nullptr);

  // The entry name as a relative '/'-separated path with "." and ".."
  // resolved, or nothing when it is absolute, starts with a drive letter,
  // holds a NUL, or climbs above the top. "" is the top itself.
  static std::optional<std::string> SafeEntryPath(std::string_view entryName);

 private:
  struct Writer;
  struct Target;
  static bool ZipFile(const std::filesystem::path& filePathName, const std::string& parentRelPath, Writer& writer);
  static bool ZipDirectory(const std::filesystem::path& path, const std::string& parentRelPath, Writer& writer);
  static bool Unzip(struct zip* archive, Target& target, std::string_view password, UnzipCallback* cb);
  // Opens the archive held in memory, then Unzip.
  static bool UnzipBytes(ByteView fileBytes, Target& target, std::string_view password, UnzipCallback* cb);
};

// Accepts every entry and logs the outcome when finished.
class LuaUnzipCallback : public ZipUtil::UnzipCallback {
 public:
  void OnFinished(bool result) override;
};

}  // namespace ostrel
