#pragma once
// Loads several tables at once: the calling thread fetches each text
// (resource access stays on the main thread) without copying it and queues
// it; `Begin(n)` workers and, inside Complete, the caller itself open
// (decrypt) and parse the queued tables, each by exactly one thread, so a
// table's decryption runs beside the others' rather than before they start.
// Use once: Begin, Loads, Complete.
//
// Workers run on threads kept for the process. Every worker of a load is
// waited for on every path (Complete, or the destructor when a
// caller leaves early), no error escapes a thread: a table that fails to
// decrypt or parse is logged as "parse <asset> failed! \n<cause>" and the thread goes
// on with the next one.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/config/config_parser.h"
#include "host/config/table_text.h"

namespace ostrel {

struct ParseConfigInfo {
  IConfigParser* parser = nullptr;
  engine::SharedBytes content;  // the asset's text, opened by the thread that parses it
  TableCipher cipher;           // as it stood when the table was queued
  std::string fileName;         // the table's asset name, for log lines
};

class MultiThreadConfigParser {
 public:
  MultiThreadConfigParser() = default;
  MultiThreadConfigParser(const MultiThreadConfigParser&) = delete;
  MultiThreadConfigParser& operator=(const MultiThreadConfigParser&) = delete;
  // Ends and joins the workers if Complete did not.
  virtual ~MultiThreadConfigParser();

  static void SetLoadFromAsset(const std::string& assetpath);
  static void SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv);
  static const std::string& CONFIG_AB_NAME();

  // Starts threadCount workers named "0", "1", ...
  void Begin(int threadCount);
  // Fetches the table's text and queues it for `parser`, which must stay
  // alive until Complete and must not be queued twice. False, after logging
  // "parse <asset> failed! ...", when the text is missing; the other tables
  // go on. A text that does not decrypt fails on the thread that opens it,
  // logged the same way and listed in failures().
  bool Load(IConfigParser& parser, const std::string& asset);
  // Parses alongside the workers until the queue is empty, then joins them.
  void Complete();
  // The tables whose load failed (missing, undecryptable or unparsable), as
  // "<asset>: <cause>", in the order they failed; read after Complete.
  std::vector<std::string> failures() const;

  // The name of the calling thread in log lines: a worker's index, else "main".
  static std::string CurrentThreadName();

 protected:
  // The asset's text with its hold released, kept alive by the result
  // rather than copied; null after logging when missing. Called on the
  // caller's thread, and the result is dropped there.
  virtual std::optional<engine::SharedBytes> LoadTextAsset(const std::string& asset);

 private:
  void Execute();
  void JoinAll();

  void Failed(const std::string& asset, const std::string& cause);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ParseConfigInfo> parse_queue_;
  // Parsed texts, released by the caller once the workers are joined: a
  // large block given back to the system while other workers still parse
  // stalls them all (the address space changes under every thread), and the
  // last hold on an asset must go on the main thread.
  std::vector<engine::SharedBytes> parsed_texts_;
  std::vector<std::string> failures_;
  std::atomic<bool> is_load_over_{false};
  // Workers of this load running on the shared pool threads.
  std::condition_variable done_;
  int running_ = 0;
  int started_ = 0;
};

}  // namespace ostrel
