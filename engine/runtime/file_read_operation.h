#pragma once
// Reads a whole file on a worker thread. Progress advances as chunks arrive,
// and isDone turns true on the worker, so a main thread that sleep-waits on it
// sees it finish without frames running; only the completed event waits for
// the delivery step.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/async_operation.h"

namespace engine {

class Workers;

class FileReadOperation : public AsyncOperation {
 public:
  // On the current application's workers (InvalidOperationError without one).
  static std::shared_ptr<FileReadOperation> Start(std::filesystem::path path);
  static std::shared_ptr<FileReadOperation> Start(std::filesystem::path path, Workers& workers);

  const std::filesystem::path& path() const { return path_; }
  // Valid once isDone.
  bool succeeded() const { return succeeded_; }
  const std::string& error() const { return error_; }
  const std::string& bytes() const { return bytes_; }
  std::string TakeBytes() { return std::move(bytes_); }

  // Public for make_shared; use Start.
  explicit FileReadOperation(std::filesystem::path path) : path_(std::move(path)) {}

 private:
  void Run();

  std::filesystem::path path_;
  bool succeeded_ = false;
  std::string error_;
  std::string bytes_;
};

}  // namespace engine
