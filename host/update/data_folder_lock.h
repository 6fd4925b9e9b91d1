#pragma once
// An exclusive advisory lock on a data folder, held while a content update
// runs in it, so two processes never prune or append to each other's files.
// The kernel drops it when the holder dies, so a kill never leaves it held.
#include <string>

namespace ostrel {

class DataFolderLock {
 public:
  // The lock file inside the data folder; no bundle may take this name.
  static constexpr const char* kFileName = "update.lock";

  DataFolderLock() = default;
  ~DataFolderLock() { Release(); }
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Takes the lock without waiting. False when another process holds it or
  // the lock file cannot be opened (error() says which). Creates the folder.
  bool TryAcquire(const std::string& folder);
  void Release();
  bool held() const { return fd_ >= 0; }
  // Why the last TryAcquire failed: another holder (with its process id when
  // it wrote one) or the system's error.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace ostrel
