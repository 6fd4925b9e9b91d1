/*
 * Loads a file in chunks on a worker and publishes the outcome through the base operation. Start
 * creates the operation and posts Run, whose captured pointer keeps it alive while it reads. Run
 * fills either the bytes or the error before MarkDone, so a thread that sees isDone also sees the
 * result.
 */
#include "engine/runtime/file_read_operation.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/base/errors.h"
#include "engine/runtime/application.h"

namespace engine {

std::shared_ptr<FileReadOperation> FileReadOperation::Start(std::filesystem::path path) {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("FileReadOperation::Start needs an application");
  return Start(std::move(path), app->workers());
}

std::shared_ptr<FileReadOperation> FileReadOperation::Start(std::filesystem::path path, Workers& workers) {
  auto op = std::make_shared<FileReadOperation>(std::move(path));
  workers.Post([op] { op->Run(); });
  return op;
}

void FileReadOperation::Run() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    error_ = "cannot open '" + path_.string() + "': " + std::strerror(errno);
    MarkDone();
    return;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  // An unknown or zero size turns off the reservation and the progress steps; progress then stays
  // at 0 until MarkDone.
  const std::uint64_t expected = ec ? 0 : static_cast<std::uint64_t>(size);
  constexpr std::size_t kChunk = 256 * 1024;
  std::string data;
  if (expected) data.reserve(expected);
  std::string chunk(kChunk, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(kChunk));
    const std::streamsize got = in.gcount();
    // A short last read sets the stream's fail state but still delivers bytes, so the count
    // decides, not the stream. A 600 KiB file arrives as 256, 256 and 88 KiB.
    if (got <= 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(got));
    // The factor holds progress below 1 until MarkDone; 256 of 600 KiB gives about 0.42.
    if (expected) SetProgress(static_cast<float>(static_cast<double>(data.size()) / static_cast<double>(expected)) * 0.99f);
  }
  // Reaching the end sets the fail bit too, so only the bad bit tells a read error from a normal
  // end.
  if (in.bad()) {
    error_ = "cannot read '" + path_.string() + "'";
  } else {
    bytes_ = std::move(data);
    succeeded_ = true;
  }
  MarkDone();
}

}  // namespace engine
