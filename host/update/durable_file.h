#pragma once
// File writes that survive a crash at any moment: whole files are replaced
// atomically (temporary file, sync, rename, sync of the folder) and appended
// lines are synced before the call returns. Blocking; run on a worker.
#include <filesystem>
#include <string_view>

namespace ostrel::durable_file {

// Throws engine::IOError on failure; the old file is then left as it was.
void Replace(const std::filesystem::path& file, std::string_view content);
// Appends and syncs, creating the file if needed. Throws engine::IOError.
void Append(const std::filesystem::path& file, std::string_view text);
// Syncs a file's data (no-op when it does not exist). Throws engine::IOError
// when the sync fails: what it was to make durable may not be on disk.
void SyncFile(const std::filesystem::path& file);
// Syncs a folder, so renames and creations in it are on disk. Throws
// engine::IOError when the folder cannot be opened or synced.
void SyncDir(const std::filesystem::path& dir);
// Creates `dir` and its missing parents, then syncs each created folder into
// its parent, deepest first, so a crash cannot lose a folder whose files were
// recorded. Throws engine::IOError.
void CreateDirectories(const std::filesystem::path& dir);
// The same inside `root` (the data folder): a symbolic link standing for any
// folder of `dir` below `root` is refused with engine::IOError instead of
// followed, so a planted link cannot send the update's writes elsewhere.
void CreateDirectories(const std::filesystem::path& dir, const std::filesystem::path& root);
// Throws engine::IOError when a folder of `path` below `root` (or `path`
// itself) is a symbolic link.
void RefuseLinks(const std::filesystem::path& path, const std::filesystem::path& root);
// Syncs `path`'s folder and every folder above it up to and including
// `root`, deepest first (`path` inside `root`). Throws engine::IOError.
void SyncParents(const std::filesystem::path& path, const std::filesystem::path& root);
// Renames `from` over `to` and syncs the target's folder. Throws engine::IOError.
void Rename(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ostrel::durable_file
