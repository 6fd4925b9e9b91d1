#include "host/config/multi_thread_config_parser.h"

#include <functional>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/core/stop_watch.h"

namespace ostrel {

namespace {

struct SharedState {
  std::string abName;
  TableCipher cipher;
};

SharedState& Shared() { return InstanceSlot<SharedState>::Get(); }

// Stays empty on threads that Begin did not start, which is how CurrentThreadName tells them from
// workers.
thread_local std::string t_thread_name;

// Worker threads kept for the life of the process: a thread made on every
// load costs its start, and a fresh thread's heap is cold, so the records it
// parses fault their pages in again.
class ConfigWorkers {
 public:
  static ConfigWorkers& Get() {
    static ConfigWorkers workers;
    return workers;
  }

  ~ConfigWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

  // Runs `job` on a pool thread, starting one when none is idle; throws when
  // no thread can be started.
  void Run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size()) {
      try {
        threads_.emplace_back([this] { Loop(); });
      } catch (...) {
        jobs_.pop_back();
        throw;
      }
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stop_ = false;
};

}  // namespace

void MultiThreadConfigParser::SetLoadFromAsset(const std::string& assetpath) { Shared().abName = assetpath; }

void MultiThreadConfigParser::SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv) {
  Shared().cipher.Set(isEncrypt, key, iv);
}

const std::string& MultiThreadConfigParser::CONFIG_AB_NAME() { return Shared().abName; }

std::string MultiThreadConfigParser::CurrentThreadName() {
  return t_thread_name.empty() ? std::string("main") : t_thread_name;
}

MultiThreadConfigParser::~MultiThreadConfigParser() {
  // Left without Complete (the caller failed): the queued tables are dropped,
  // a table being parsed is finished, and every worker is joined.
  {
    std::lock_guard lock(mutex_);
    parse_queue_.clear();
  }
  JoinAll();
}

void MultiThreadConfigParser::Begin(int threadCount) {
  is_load_over_ = false;
  for (int i = 0; i < threadCount; ++i) {
    std::string name = std::to_string(started_);
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      ConfigWorkers::Get().Run([this, name] {
        try {
          t_thread_name = name;
          Execute();
        } catch (...) {
          engine::Log::Error("config worker " + name + " ended: " + DescribeError(std::current_exception()));
        }
        t_thread_name.clear();
        // Under the lock: once the caller sees the count reach 0 it may free
        // this object, and nothing here touches it after the unlock.
        std::lock_guard lock(mutex_);
        --running_;
        done_.notify_all();
      });
      ++started_;
    } catch (const std::exception& e) {
      {
        std::lock_guard lock(mutex_);
        --running_;
      }
      // Fewer workers: the caller parses the rest inside Complete.
      engine::Log::Error(std::string("config worker could not start: ") + e.what());
      break;
    }
  }
}

std::optional<engine::SharedBytes> MultiThreadConfigParser::LoadTextAsset(const std::string& asset) {
  return table_text::BytesFromBundle(Shared().abName, asset);
}

bool MultiThreadConfigParser::Load(IConfigParser& parser, const std::string& asset) {
  try {
    std::optional<engine::SharedBytes> text = LoadTextAsset(asset);
    if (!text) throw engine::NotFoundError("no text asset " + asset + " in bundle " + Shared().abName);
    ParseConfigInfo info;
    parser.Clear();
    info.fileName = asset;
    info.parser = &parser;
    info.content = std::move(*text);
    info.cipher = Shared().cipher;
    {
      std::lock_guard lock(mutex_);
      parse_queue_.push_back(std::move(info));
    }
    wake_.notify_one();
    return true;
  } catch (const std::exception& e) {
    table_text::LogParseFailure(asset, e);
    Failed(asset, e.what());
    return false;
  }
}

void MultiThreadConfigParser::Failed(const std::string& asset, const std::string& cause) {
  std::lock_guard lock(mutex_);
  failures_.push_back(asset + ": " + cause);
}

std::vector<std::string> MultiThreadConfigParser::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void MultiThreadConfigParser::Execute() {
  StopWatch watch;
  watch.Start();
  const std::string name = CurrentThreadName();
  while (true) {
    std::optional<ParseConfigInfo> info;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !parse_queue_.empty() || is_load_over_; });
      if (!parse_queue_.empty()) {
        info.emplace(std::move(parse_queue_.front()));
        parse_queue_.pop_front();
      }
    }
    if (!info) {
      watch.Stamp("Thread-[" + name + "] finish!");
      return;
    }
    std::string plain;  // the decrypted text, when the table is encrypted
    try {
      info->parser->LoadString(table_text::Open(info->content.view(), info->cipher, info->fileName, plain));
      watch.Stamp("Thread-[" + name + "] parser " + info->fileName + " complete!");
    } catch (const std::exception& e) {
      info->parser->Clear();  // no table rather than the rows before the fault
      table_text::LogParseFailure(info->fileName, e);
      Failed(info->fileName, e.what());
    } catch (...) {
      info->parser->Clear();
      engine::Log::Error("parse " + info->fileName + " failed! \nunknown error");
      Failed(info->fileName, "unknown error");
    }
    {
      std::lock_guard lock(mutex_);
      parsed_texts_.push_back(std::move(info->content));
      if (info->cipher.isEncrypt) parsed_texts_.emplace_back(std::move(plain));
    }
    std::this_thread::yield();
  }
}

void MultiThreadConfigParser::Complete() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex although it is atomic: otherwise a worker could test the condition, miss
    // the notify and then sleep for good. It must also precede Execute, or the caller would wait
    // on an empty queue itself.
    is_load_over_ = true;
  }
  wake_.notify_all();
  Execute();
  JoinAll();
}

void MultiThreadConfigParser::JoinAll() {
  std::unique_lock lock(mutex_);
  is_load_over_ = true;
  wake_.notify_all();
  done_.wait(lock, [this] { return running_ == 0; });
  parsed_texts_.clear();
}

}  // namespace ostrel
