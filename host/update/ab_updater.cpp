/*
 * Runs a content update as a chain of coroutines on the main-thread runner: version check, remote
 * index, download run, completion. Blocking file work goes to worker jobs that a routine awaits;
 * after an await it compares the generation it noted at its start with generation_, because a
 * restart or a completion meanwhile has made it stale. A failed step does not throw to its caller:
 * it raises an alert whose button starts a routine again, and then ends. A finished, needless or
 * skipped update ends in Complete, which fills the locator from the local indices.
 */
#include "host/update/ab_updater.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <sys/statvfs.h>

#include "engine/base/clock.h"
#include "engine/base/errors.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/async_operation.h"
#include "engine/web/web_request.h"
#include "host/crypto/md5_util.h"
#include "host/net/main_thread.h"
#include "host/update/download_run.h"
#include "host/update/durable_file.h"
#include "host/update/engine_path_util.h"
#include "host/update/file_util.h"
#include "host/update/data_folder_lock.h"
#include "host/update/safe_path.h"
#include "host/update/signed_index.h"
#include "host/update/update_log.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// Blocking work on the driver's workers, awaited by its routines.
class WorkerJob : public engine::AsyncOperation {
 public:
  std::string error;  // what() of an exception the job threw
};

// The job object is shared by the worker's closure and the awaiting routine, so it lives until
// both have let go of it. An exception does not reach the routine; it learns of the failure by
// reading error after the await.
std::shared_ptr<WorkerJob> RunJob(engine::Workers& workers, std::function<void()> fn) {
  auto job = std::make_shared<WorkerJob>();
  workers.Post([job, fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      job->error = e.what();
      // Callers take an empty error for success, so an exception with an empty what() still needs
      // some text.
      if (job->error.empty()) job->error = "unknown error";
    }
    // Comes after the error is stored and is reached on both paths, since the awaiting routine
    // goes on once the job is done.
    job->MarkDone();
  });
  return job;
}

// The name has to be relative: for an absolute one, the path operator drops dir and returns the
// name alone.
std::string JoinPath(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// A single space ends a part, so "a  b" with two spaces gives "a", "" and "b", and an empty text
// gives one empty part. The result is therefore not empty, but its parts can be, which is why
// CheckVersion tests both the count and the fields.
std::vector<std::string> SplitSpaces(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t sp = text.find(' ', start);
    if (sp == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, sp - start));
    start = sp + 1;
  }
}

// Only s is lowered, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Path segments as they may appear in a URL.
std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned, so that bytes from 128 up give kHex an index of 0 to 15 and isalnum a value
  // it accepts.
  for (unsigned char c : path) {
    // The slash is kept as the folder separator: "ui/a b" becomes "ui/a%20b".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "yyyyMMddhhmmss" of the local time, the hour on the 12-hour clock.
std::string Stamp() {
  const engine::DateTime now = engine::LocalClock::Now();
  // Hours 0 and 12 both give 12, and 13 gives 1. The stamp thus varies a URL but cannot be used to
  // order times.
  const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, hour12, now.minute,
                now.second);
  return buf;
}

// A path that is both a bundle and a folder of other bundles ("ui" and
// "ui/main"): no folder can hold both. "" when there is none.
std::string NestedPath(const ABIndexInfo& index) {
  // The views point into the strings of the index, so the result is copied out as a string of its
  // own.
  std::vector<std::string_view> paths;
  paths.reserve(index.abFiles().size());
  for (const auto& e : index.abFiles()) paths.emplace_back(e.file_path);
  // Sorted, the paths that share a prefix follow it directly, so the inner loop can stop at the
  // first path without it. With "ui", "ui-x" and "ui/main", it passes "ui-x", whose next character
  // is '-', then meets the slash in "ui/main" and returns "ui".
  std::sort(paths.begin(), paths.end());
  // "ui" sorts before "ui/..." with at most "ui" + a character below '/' between.
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (std::size_t j = i + 1; j < paths.size() && paths[j].starts_with(paths[i]); ++j)
      if (paths[j].size() > paths[i].size() && paths[j][paths[i].size()] == '/') return std::string(paths[i]);
  return "";
}

}  // namespace

namespace {

// The last remote index, unless the packaged content is newer (an
// application upgrade), then the locator over it.
void InitLocator(ABLocator& locator, const std::optional<ABIndexInfo>& lastRemote, const ABIndexInfo& streaming,
                 const ABIndexInfo& persist, const std::string& persistDir) {
  const ABIndexInfo* remote = lastRemote ? &*lastRemote : &streaming;
  // An equal version counts as newer too: with a last remote index of 1.0.5, a packaged 1.0.5 or
  // 1.1.0 is used, while a packaged 1.0.4 leaves the last remote one in place. A packaged index
  // that was not read cannot displace it.
  if (lastRemote && streaming.isInited() && streaming.resVersion() >= lastRemote->resVersion()) remote = &streaming;
  locator.Init(*remote, streaming, persist, persistDir);
}

}  // namespace

// Reads the three index files on the calling thread, without a driver object. The file names are
// repeated here because the members that hold them belong to an instance; they have to stay equal
// to index_file_ and remote_index_file_.
void ABUpdater::LocateDeviceContent(ABLocator& locator, const std::string& platform) {
  const std::string persist_dir = JoinPath(engine::DataPaths::persistentDataPath(), platform);
  ABIndexInfo streaming, persist, remote;
  streaming.ParseFile(JoinPath(EnginePathUtil::GenerateABPath(), "files.txt"));
  persist.ParseFile(JoinPath(persist_dir, "files.txt"));
  std::optional<ABIndexInfo> last_remote;
  // A file that is missing or does not parse leaves last_remote empty, and InitLocator then works
  // from the packaged index.
  if (remote.ParseFile(JoinPath(persist_dir, "remote_files.txt"))) last_remote = std::move(remote);
  InitLocator(locator, last_remote, streaming, persist, persist_dir);
}

// Members are initialized in the order of the class, and this list relies on it: platform is read
// for persist_dir_ before it is moved into platname_, and multi_count_ is set before hash_workers_
// takes its thread count from it. A multiDownload below 1 counts as 1.
ABUpdater::ABUpdater(std::string versionUrl, std::string platform, int multiDownload)
    : version_url_(std::move(versionUrl)),
      data_root_(engine::DataPaths::persistentDataPath()),
      persist_dir_(JoinPath(data_root_, platform)),
      download_dir_(JoinPath(persist_dir_, "download")),
      platname_(std::move(platform)),
      multi_count_(multiDownload < 1 ? 1 : multiDownload),
      workers_(std::make_unique<engine::Workers>(2)),
      hash_workers_(std::make_unique<engine::Workers>(multi_count_)) {}

ABUpdater::~ABUpdater() {
  // The view may keep an alert callback longer than this object lives. With the life token gone,
  // such a callback returns before it touches a member.
  life_.reset();
  ++generation_;
  // A routine that still waits holds a pointer to this object, so the runner must not resume it
  // after the destructor.
  if (routine_ && !routine_.isDone())
    if (auto* app_runner = MainThread::instance()) app_runner->StopRoutine(routine_);
  // The downloads were given both worker pools, so they are disposed of while the pools still
  // exist.
  DisposeDownloads();
  workers_.reset();  // joins jobs that still run
  hash_workers_.reset();
}

void ABUpdater::WriteIndexFile(const std::string& filename, const std::string& resVersion,
                               const std::vector<ABFileInfo>& fileInfos) {
  durable_file::Replace(filename, ABIndexInfo::ToText(resVersion, fileInfos));
}

void ABUpdater::WriteIndexFile(const std::string& filename, const std::string& resVersion,
                               const ABIndexInfo& indexInfo) {
  // Copied into a vector for the other overload, which keeps the entries in their order.
  std::vector<ABFileInfo> list(indexInfo.abFiles().begin(), indexInfo.abFiles().end());
  WriteIndexFile(filename, resVersion, list);
}

void ABUpdater::WriteDoneFile(const ABFileInfo& file, const std::string& filepath) {
  durable_file::Append(filepath, file.file_path + "|" + file.md5 + "|" + std::to_string(file.size) + "\n");
}

// May be called again while an update runs or after one has completed. The earlier routine is not
// stopped here; it ends at its next generation check. The local indices in memory and a confirmed
// download size carry over.
void ABUpdater::UpdateAsync(std::shared_ptr<IResUpdateView> view, std::function<void()> completeCb) {
  view_ = std::move(view);
  complete_cb_ = std::move(completeCb);
  is_completed_ = false;
  // Raised before the routine starts, so that the new routine notes the new value and older
  // routines and alert buttons find theirs outdated.
  ++generation_;
  StartRoutine(&ABUpdater::CheckVersion);
}

void ABUpdater::StartRoutine(engine::Routine (ABUpdater::*step)()) {
  MainThread* runner = MainThread::instance();
  if (!runner) runner = MainThread::Init();
  if (!runner) {
    update_log::Error("no main-thread runner for the content update");
    return;
  }
  // The handle is kept for the destructor and replaces that of an earlier routine.
  routine_ = runner->StartRoutine((this->*step)());
}

void ABUpdater::Alert(EnumUpdateAlertType type, engine::Routine (ABUpdater::*step)(),
                      std::vector<UpdateAlertArg> args, std::function<void()> before) {
  engine::WeakLife life = life_;
  const std::uint64_t gen = generation_;
  auto callback = [this, life, gen, step, before = std::move(before)] {
    // A button can be pressed long after the alert was raised. The life token is tested first
    // because the other two tests read members of an object that may be gone.
    if (life.expired() || gen != generation_ || is_completed_) return;
    // Has to run before the step: the size notice sets is_download_confirmed_ here, and
    // DownloadRun would ask the same question again without it.
    if (before) before();
    StartRoutine(step);
  };
  if (view_)
    view_->ShowAlert(std::move(callback), type, std::move(args));
  else
    update_log::Error(std::string("content update stopped at ") + ToString(type) + ": no update view to ask");
}

std::string ABUpdater::FileUrl(const std::string& relPath) const {
  // For platform "android", a version printed as 1.0.7 and the path "ui/main", this appends
  // "android/1.0.7/ui/main?v=" and the stamp to res_url_, which CheckVersion has made end in a
  // slash. The stamp gives requests made at different seconds different URLs, so a cache that goes
  // by the full URL does not answer with an older copy.
  return res_url_ + platname_ + "/" + remote_res_version_.ToString() + "/" + EncodePath(relPath) + "?v=" + Stamp();
}

void ABUpdater::SetProgress(std::int64_t done) {
  // With nothing to download the total is 0, which shows as complete instead of dividing by zero.
  // The division is done in double because a float cannot hold large byte counts exactly.
  download_progress_->SetValue(total_size_ <= 0 ? 1.0f
                                                : static_cast<float>(static_cast<double>(done) /
                                                                     static_cast<double>(total_size_)));
}

void ABUpdater::ReadLocalIndicesNow() {
  // Covers a skip that comes before CheckVersion has read the files. Once they are read, the
  // members stay as they are, because FinishRun may have put newer indices there.
  if (local_indices_read_) return;
  streaming_index_.ParseFile(JoinPath(EnginePathUtil::GenerateABPath(), index_file_));
  persist_index_.ParseFile(JoinPath(persist_dir_, index_file_));
  ABIndexInfo remote;
  if (remote.ParseFile(JoinPath(persist_dir_, remote_index_file_))) last_remote_index_ = std::move(remote);
  local_indices_read_ = true;
}

engine::Routine ABUpdater::CheckVersion() {
  const std::uint64_t gen = generation_;
  if (view_) view_->ShowChecking();

  // The job fills this shared block and not the members, which the main thread may use meanwhile.
  // It also stays valid if the routine ends before the job does.
  struct Local {
    ABIndexInfo streaming, persist, remote;
    bool has_streaming = false, has_persist = false, has_remote = false;
  };
  auto local = std::make_shared<Local>();
  {
    const std::string streaming_file = JoinPath(EnginePathUtil::GenerateABPath(), index_file_);
    const std::string persist_file = JoinPath(persist_dir_, index_file_);
    const std::string remote_file = JoinPath(persist_dir_, remote_index_file_);
    auto job = RunJob(*workers_, [local, streaming_file, persist_file, remote_file] {
      local->has_streaming = local->streaming.ParseFile(streaming_file);
      local->has_persist = local->persist.ParseFile(persist_file);
      local->has_remote = local->remote.ParseFile(remote_file);
    });
    co_await job;
  }
  if (gen != generation_) co_return;
  // Only an index that was read replaces the one in memory, so a check run again after a failed
  // read keeps what it had.
  if (local->has_streaming) streaming_index_ = std::move(local->streaming);
  if (local->has_persist) persist_index_ = std::move(local->persist);
  if (local->has_remote) last_remote_index_ = std::move(local->remote);
  local_indices_read_ = true;

  auto request = engine::WebRequest::Get(version_url_);
  request->timeout = network_time_out_;
  co_await request->SendWebRequest();
  if (gen != generation_) co_return;
  if (request->result() != engine::WebRequest::Result::Success) {
    // An error status is a failed check too, not a version answer.
    update_log::Warn("check remote version error: " + request->error());
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::CheckVersion);
    co_return;
  }
  std::string answer(request->downloadHandler()->text());
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  // The answer holds the application version, the resource version and the base URL for content,
  // separated by single spaces.
  auto fields = SplitSpaces(answer);
  std::string app_text = !fields.empty() ? fields[0] : "";
  std::string res_text = fields.size() > 1 ? fields[1] : "";
  // The defaults matter when a field is empty but the URL is there, as in an answer that starts
  // with a space. With fewer than three fields, the next test raises the alert anyway.
  if (app_text.empty() || res_text.empty()) {
    update_log::Error("remote version info format is unknown. " + update_log::Quote(answer));
    if (app_text.empty()) app_text = "1.0.0";
    if (res_text.empty()) res_text = "1.0.0";
  }
  if (fields.size() < 3 || fields[2].empty()) {
    update_log::Error("not find res url from version response," + update_log::Quote(answer));
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::CheckVersion);
    co_return;
  }
  auto remote_app = Version::Parse(app_text);
  auto remote_res = Version::Parse(res_text);
  if (!remote_app || !remote_res) {
    update_log::Error("remote version info format is unknown. " + update_log::Quote(answer));
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::CheckVersion);
    co_return;
  }
  std::string res_url = fields[2];
  const bool https = StartsWithNoCase(res_url, "https://");
  if (!https && !StartsWithNoCase(res_url, "http://")) {
    update_log::Error("res url from version response is not http or https: " + update_log::Quote(res_url));
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::CheckVersion);
    co_return;
  }
  // When the version was asked for over https, the content may not come over plain http. A version
  // URL that is itself http allows both.
  if (!https && StartsWithNoCase(version_url_, "https://")) {
    update_log::Error("res url from version response gives up https: " + update_log::Quote(res_url));
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::CheckVersion);
    co_return;
  }
  // Reading the last character is valid because an empty third field was turned away above.
  if (res_url.back() != '/') res_url += '/';
  // The three members are set together once the whole answer has passed, so a refused answer
  // leaves the earlier values untouched.
  remote_app_version_ = *remote_app;
  remote_res_version_ = *remote_res;
  res_url_ = res_url;

  // Update check.
  if (auto app = Version::Parse(engine::ApplicationInfo::version())) {
    cur_app_version_ = *app;
    // An application that is too old ends the routine without Complete: the locator is not filled
    // and the callback is not called from here.
    if (cur_app_version_ < remote_app_version_) {
      if (view_)
        view_->ShowNeedUpdateApp();
      else
        update_log::Error("content update stopped: application " + cur_app_version_.ToString() + " is older than " +
                          remote_app_version_.ToString() + ", no update view to ask");
      co_return;
    }
  } else {
    update_log::Error("application version is not a version: " + engine::ApplicationInfo::version());
  }
  // The newer of the packaged and the downloaded content counts as current. With 1.0.3 packaged
  // and 1.0.5 downloaded it is 1.0.5, so a remote 1.0.5 completes at once and a remote 1.0.6 goes
  // on to the index.
  cur_res_version_ = streaming_index_.resVersion() < persist_index_.resVersion() ? persist_index_.resVersion()
                                                                                  : streaming_index_.resVersion();
  update_log::Info("ab update: cur res version=" + cur_res_version_.ToString() +
                   ", remote_res_version=" + remote_res_version_.ToString());
  if (cur_res_version_ >= remote_res_version_) {
    Complete();
    co_return;
  }
  co_await GetRemoteIndex();
}

engine::Routine ABUpdater::GetRemoteIndex() {
  const std::uint64_t gen = generation_;
  // The folders are made while the index is fetched: each awaited step costs a frame.
  const std::string persist = persist_dir_, download = download_dir_, root = data_root_;
  // The job works on copies of the paths, so the worker reads no member of the driver.
  auto folders = RunJob(*workers_, [persist, download, root] {
    durable_file::CreateDirectories(persist, root);
    durable_file::CreateDirectories(download, root);
  });
  update_log::Info("[res update] start get remote index.");
  const std::string url = FileUrl(index_file_);
  update_log::Info("update: get remote index url=" + url);
  auto request = IndexFileRequest(url);
  co_await request->SendWebRequest();
  if (gen != generation_) co_return;
  co_await folders;
  if (gen != generation_) co_return;
  // Logged without stopping: ReadJournal creates the download folder again and stops the run if
  // that fails.
  if (!folders->error.empty()) update_log::Error(folders->error);
  if (request->result() != engine::WebRequest::Result::Success) {
    update_log::Warn("get remote index error: " + update_log::Quote(request->error()));
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::GetRemoteIndex);
    co_return;
  }
  std::string nested_problem;
  auto signed_files = std::make_shared<SignedFiles>();
  auto sha256 = std::make_shared<std::unordered_map<std::string, std::string>>();
  const bool verify = verifiesSignatures();
  if (verify) {
    // A file that cannot be fetched raises no alert by itself. It is recorded in problem, which is
    // looked at together with the other findings below.
    co_await FetchSigned(signed_files);
    if (gen != generation_) co_return;
  }
  {
    // A large index takes a while to read: off the main thread, and so do
    // the signature checks.
    auto parsed = std::make_shared<ABIndexInfo>();
    auto nested = std::make_shared<std::string>();
    const std::string key = content_public_key_;
    // The request is captured because the text is a view into its buffer and has to stay valid
    // while the worker reads it.
    auto job = RunJob(*workers_, [parsed, nested, request, verify, key, signed_files, sha256] {
      const std::string_view text = request->downloadHandler()->text();
      parsed->ParseText(text);
      *nested = NestedPath(*parsed);
      if (!verify || !signed_files->problem.empty()) return;
      // An exception has to become a problem here. The error of this job is not looked at after
      // the await, so a key that cannot be used would otherwise leave problem empty and let the
      // index through unchecked.
      try {
        const ContentVerifier verifier(key);
        signed_files->problem = SignedIndex::Check(verifier, text, signed_files->indexSignature,
                                                   signed_files->digestList, signed_files->digestListSignature,
                                                   *parsed, *sha256);
      } catch (const std::exception& e) {
        signed_files->problem = std::string("the content public key of the settings is unusable: ") + e.what();
      }
    });
    co_await job;
    if (gen != generation_) co_return;
    remote_index_ = std::move(*parsed);
    signed_sha256_ = std::move(*sha256);
    if (!nested->empty()) nested_problem = "\"" + *nested + "\" is a bundle and a folder of bundles";
  }
  // Paths from the server are joined to local folders: a bad entry makes the
  // whole index unusable.
  std::string problem = signed_files->problem;
  // The first problem found is the one reported, with the signature checks ahead of the findings
  // about the content.
  if (problem.empty()) problem = remote_index_.parseError();
  if (problem.empty()) problem = nested_problem;
  if (problem.empty() && remote_index_.abFiles().empty()) problem = "no bundle entries";
  // Nor may a bundle take the place of the driver's own files, nor the sizes
  // add up beyond what a size can hold (every later sum is a part of this one).
  std::int64_t total = 0;
  for (const auto& e : remote_index_.abFiles()) {
    if (!problem.empty()) break;
    // Compared before adding, since a signed sum that overflows is undefined. If the limit were
    // 100 and the total 90, a size of 20 would be refused because it exceeds the remaining 10.
    if (e.size > std::numeric_limits<std::int64_t>::max() - total) {
      problem = "bundle sizes add up beyond " + std::to_string(std::numeric_limits<std::int64_t>::max());
      break;
    }
    total += e.size;
    const std::string& p = e.file_path;
    // Only the first segment matters, because the driver's own names lie directly in the writable
    // folder: "download/x" is refused as well as "download", while "ui/files.txt" is allowed. A
    // path without a slash is its own first segment.
    const std::string_view first = std::string_view(p).substr(0, p.find('/'));
    if (first == index_file_ || first == remote_index_file_ || first == download_index_file_ || first == "download" ||
        first == DataFolderLock::kFileName)
      problem = "reserved path \"" + p + "\"";
  }
  if (!problem.empty()) {
    update_log::Error("remote index is not usable: " + problem);
    // The refused index is dropped so that no later step works with its entries; the retry fetches
    // it anew.
    remote_index_ = ABIndexInfo();
    Alert(EnumUpdateAlertType::CHECK_ALERT, &ABUpdater::GetRemoteIndex);
    co_return;
  }
  co_await DownloadRun();
}

std::shared_ptr<engine::WebRequest> ABUpdater::IndexFileRequest(const std::string& url) const {
  auto request = engine::WebRequest::Get(url);
  request->timeout = network_time_out_;
  auto body = std::make_shared<engine::DownloadHandlerBuffer>();
  // The bound is set on the handler before the request is sent, so it holds while the body
  // arrives.
  body->maxBytes = max_index_bytes_;
  request->SetDownloadHandler(body);
  return request;
}

// The files are fetched one after another, and the first failure ends the routine with its name in
// problem. The shared pointer is taken by value so that the strings the table points to live as
// long as this coroutine. If the update has moved on, problem stays empty, so the caller has to
// check the generation itself.
engine::Routine ABUpdater::FetchSigned(std::shared_ptr<SignedFiles> files) {
  const std::uint64_t gen = generation_;
  const std::pair<const char*, std::string*> wanted[] = {
      {SignedIndex::kIndexSignature, &files->indexSignature},
      {SignedIndex::kDigestList, &files->digestList},
      {SignedIndex::kDigestListSignature, &files->digestListSignature},
  };
  for (const auto& [name, out] : wanted) {
    auto request = IndexFileRequest(FileUrl(name));
    co_await request->SendWebRequest();
    if (gen != generation_) co_return;
    if (request->result() != engine::WebRequest::Result::Success) {
      files->problem = std::string("no ") + name + " beside the index: " + update_log::Quote(request->error());
      co_return;
    }
    *out = std::string(request->downloadHandler()->text());
  }
}

// The download run, step by step (download_run.h has the plan and the
// finish). A step that raises an alert sets run_stopped_; every step ends
// quietly once the update moved on (generation_ changed).
engine::Routine ABUpdater::DownloadRun() {
  // Entered from GetRemoteIndex and again from the alert buttons. Each entry reads the journal and
  // makes the plan anew, so a retry builds on what earlier attempts have finished.
  const std::uint64_t gen = generation_;
  update_log::Info("start update asset bundle");
  run_stopped_ = false;
  auto going = [&] { return gen == generation_ && !run_stopped_; };
  co_await ReadJournal();
  if (!going()) co_return;
  co_await JournalThePlan();
  if (!going()) co_return;
  // Asked after the plan, which sets total_size_, and before any transfer. The routine ends here;
  // the button starts it from the top with the confirmation set, and the test then lets it pass.
  if (NeedsSizeNotice()) {
    Alert(EnumUpdateAlertType::SIZE_NOTICE, &ABUpdater::DownloadRun, {UpdateAlertArg(total_size_)},
          [this] { is_download_confirmed_ = true; });
    co_return;
  }
  co_await DownloadBundles();
  if (!going()) co_return;
  co_await FinishRun();
}

void ABUpdater::StopRun(const std::string& error) {
  update_log::Error(error);
  // An alert does not change generation_, so this flag is what tells DownloadRun that a step has
  // given up. The step itself still has to return after calling this.
  run_stopped_ = true;
  Alert(EnumUpdateAlertType::DOWNLOAD_ALERT, &ABUpdater::DownloadRun);
}

std::string ABUpdater::JournalPath() const { return JoinPath(download_dir_, download_index_file_); }

engine::Routine ABUpdater::ReadJournal() {
  const std::uint64_t gen = generation_;
  auto text = std::make_shared<std::string>();
  const std::string journal_path = JournalPath(), download = download_dir_, persist = persist_dir_,
                    root = data_root_;
  auto job = RunJob(*workers_, [text, journal_path, download, persist, root] {
    durable_file::CreateDirectories(download, root);
    *text = download_run::ValidJournalText(journal_path, download, persist);
  });
  co_await job;
  if (gen != generation_) co_return;
  if (!job->error.empty()) {
    // Nothing is written through a link planted in the data folder.
    StopRun("download file error: " + job->error);
    co_return;
  }
  // Cleared first, so that an empty journal text leaves no entries from an earlier attempt for the
  // plan to count.
  download_index_ = ABIndexInfo();
  if (!text->empty()) download_index_.ParseText(*text);
}

engine::Routine ABUpdater::JournalThePlan() {
  const std::uint64_t gen = generation_;
  download_run::Plan plan = download_run::MakePlan(remote_index_, persist_index_, streaming_index_, download_index_);
  total_size_ = plan.totalSize;
  downloaded_size_ = plan.downloadedSize;
  to_download_ = std::move(plan.toDownload);
  // The journal restarts with what is already downloaded.
  auto already = std::make_shared<std::vector<ABFileInfo>>(std::move(plan.alreadyDownloaded));
  const std::string journal_path = JournalPath(), version = remote_res_version_.ToString(), folder = download_dir_;
  // The free space is read in the same job: each job costs a frame.
  auto free = std::make_shared<std::int64_t>(-1);
  auto free_error = std::make_shared<std::string>();
  FreeSpaceSource source = free_space_source_;
  auto job = RunJob(*workers_, [journal_path, version, already, free, free_error, source, folder] {
    // Failing to read the free space is kept apart from failing to write the journal: the first
    // leaves the amount at -1 and the run goes on, while the second ends up in the job's error and
    // stops it.
    try {
      if (source) {
        *free = source(folder);
      } else {
        struct statvfs st {};
        // The bytes are the blocks open to ordinary users times the fragment size: 1000 blocks of
        // 4096 bytes give 4096000.
        if (::statvfs(folder.c_str(), &st) == 0)
          *free = static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
        else
          *free_error = std::strerror(errno);
      }
    } catch (const std::exception& e) {
      *free_error = e.what();
    }
    // A static method, so the worker needs no access to the driver.
    WriteIndexFile(journal_path, version, *already);
  });
  co_await job;
  if (gen != generation_) co_return;
  if (!job->error.empty()) {
    StopRun("download file error: " + job->error);
    co_return;
  }
  // May stop the run without saying so here; DownloadRun notices it through run_stopped_.
  CheckFreeSpace(*free, *free_error);
}

bool ABUpdater::NeedsSizeNotice() const {
  const bool lan =
      engine::ApplicationInfo::internetReachability() == engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  // Without a local network, including with no network at all, the player is asked once the total
  // reaches the limit: 5242880 bytes ask, 5242879 do not.
  return !lan && !is_download_confirmed_ && total_size_ >= download_confirm_size_;
}

void ABUpdater::CheckFreeSpace(std::int64_t freeBytes, const std::string& error) {
  std::int64_t to_fetch = 0;
  for (const auto& e : to_download_) to_fetch += e.size;
  // With nothing left to fetch, a full disk is no reason to stop here.
  if (to_fetch == 0) return;
  if (freeBytes < 0) {
    // Unknown: the transfers themselves fail on a full disk.
    update_log::Warn("cannot read the free space of " + download_dir_ + (error.empty() ? "" : ": " + error));
    return;
  }
  // With the default margin of 8388608 bytes, a download of 10000000 bytes needs 18388608 free.
  const std::int64_t needed = to_fetch + free_space_margin_;
  if (freeBytes < needed)
    StopRun("not enough free space: " + std::to_string(needed) + " bytes needed, " + std::to_string(freeBytes) +
            " bytes free in " + download_dir_);
}

engine::Routine ABUpdater::DownloadBundles() {
  const std::uint64_t gen = generation_;
  download_has_err_ = false;
  download_progress_->Reset();
  // Starts the bar at the share finished by earlier runs: with 30 of 100 bytes there, it begins at
  // 0.3.
  SetProgress(downloaded_size_);
  if (view_) view_->ShowDownload(total_size_, download_progress_);

  // One placer is shared by all downloads of this run, so that draining it once at the end covers
  // every one of them.
  auto placer = std::make_shared<DownloadPlacer>(JournalPath());
  // What each download needs, fixed now: the starts run on workers.
  struct Job {
    ABFileInfo entry;
    std::string url, sha256;
  };
  auto jobs = std::make_shared<std::vector<Job>>();
  for (const auto& entry : to_download_)
    jobs->push_back({entry, FileUrl(entry.file_path),
                     verifiesSignatures() ? signed_sha256_[entry.file_path] : std::string()});
  // Copied out of the members, because the start function below may run on a worker and should not
  // read the driver there.
  engine::Workers* workers = workers_.get();
  engine::Workers* hash_workers = hash_workers_.get();
  const long stall = download_stall_time_out_;
  const TransferLimits limits{-1, download_min_speed_, download_min_speed_window_};
  const std::string download_dir = download_dir_, root = data_root_;
  download_queue_ = std::make_shared<DownloadQueue>(
      *workers_, jobs->size(), static_cast<std::size_t>(multi_count_),
      [jobs, workers, hash_workers, placer, stall, limits, download_dir, root](std::size_t i,
                                                                             std::function<void()> onDone,
                                                                             std::function<void()> onTransferEnd) {
        const Job& job = (*jobs)[i];
        auto download = std::make_shared<DownloadReqInfo>(*workers, placer, stall, limits);
        download->SetHashWorkers(*hash_workers);
        download->SetDataRoot(root);
        if (!job.sha256.empty()) download->SetSha256(job.sha256);
        download->SetOnDone(std::move(onDone));
        download->SetOnTransferEnd(std::move(onTransferEnd));
        // Started last: from here on the download may finish on another thread, so its callbacks,
        // digest and data root have to be set.
        download->Start(job.url, download_dir, job.entry);
        return download;
      });
  download_queue_->Begin();
  // Polls once a frame, which keeps the members and the progress on the main thread while the
  // transfers run elsewhere.
  while (true) {
    CheckDownloadRequest();
    if (download_queue_->idle()) break;
    co_await engine::NextFrame{};
    if (gen != generation_) co_return;
  }
  // A download can finish between the last collection and the idle test. This second pass picks it
  // up, so that its size or its error is not lost.
  CheckDownloadRequest();
  // Every verified bundle in place and journaled before going on.
  auto errors = std::make_shared<std::vector<std::string>>();
  auto job = RunJob(*workers_, [placer, errors] { *errors = placer->Drain(); });
  co_await job;
  if (gen != generation_) co_return;
  for (const auto& e : *errors) {
    update_log::Error("download file error: " + e);
    download_has_err_ = true;
  }
  // The alert waits until the queue is idle, so one failed bundle does not cut off the others, and
  // those already in place need not be fetched again.
  if (download_has_err_) {
    run_stopped_ = true;
    Alert(EnumUpdateAlertType::DOWNLOAD_ALERT, &ABUpdater::DownloadRun);
    co_return;
  }
  // The frame the view gets to show it whole is the one the finish job takes.
  download_progress_->SetValue(1.0f);
}

engine::Routine ABUpdater::FinishRun() {
  const std::uint64_t gen = generation_;
  auto in = std::make_shared<download_run::FinishInput>();
  // The job gets copies of the indices, so the members stay free for the main thread while it
  // runs.
  in->remote = remote_index_;
  in->streaming = streaming_index_;
  in->oldPersist = persist_index_;
  in->dataRoot = data_root_;
  in->persistDir = persist_dir_;
  in->downloadDir = download_dir_;
  in->indexName = index_file_;
  in->remoteIndexName = remote_index_file_;
  in->journalName = download_index_file_;
  in->version = remote_res_version_.ToString();
  auto out = std::make_shared<download_run::FinishResult>();
  auto job = RunJob(*workers_, [in, out] { *out = download_run::Finish(*in); });
  co_await job;
  if (gen != generation_) co_return;
  // Taken before the errors are looked at: even when the finish failed, the retry has to plan from
  // what it reports to be on disk.
  if (out->persistOnDisk) persist_index_ = std::move(*out->persistOnDisk);
  if (!job->error.empty() || !out->error.empty()) {
    StopRun("update finish failed: " + (out->error.empty() ? job->error : out->error));
    co_return;
  }
  if (!out->missing.empty()) {
    for (const auto& path : out->missing) update_log::Error("update file check failed: " + path);
    // Nothing was listed as present: the retry downloads what is missing.
    run_stopped_ = true;
    Alert(EnumUpdateAlertType::DOWNLOAD_ALERT, &ABUpdater::DownloadRun);
    co_return;
  }
  persist_index_ = ABIndexInfo();
  // Passes the entries through the text form, so that the index in memory is built by the same
  // parser as one read from the file.
  persist_index_.ParseText(ABIndexInfo::ToText(remote_res_version_.ToString(), out->persistEntries));
  // Set before Complete, because InitLocator maps the bundles from this index.
  last_remote_index_ = remote_index_;
  update_log::Info("update complete!");
  Complete();
}

void ABUpdater::CheckDownloadRequest() {
  if (!download_queue_) return;
  for (auto& download : download_queue_->TakeFinished()) {
    if (download->HasError()) {
      update_log::Error("download file error: " + download->GetError());
      download_has_err_ = true;
    } else {
      // In place and journaled by the download itself.
      downloaded_size_ += download->size();
    }
    // A bundle found complete has no request and is not counted.
    if (download->request()) ++request_count_;
    // Comes after the error, size and request have been read from the download.
    download->Dispose();
  }
  SetProgress(download_queue_->RunningBytes() + downloaded_size_);
}

void ABUpdater::DisposeDownloads() {
  if (download_queue_) download_queue_->DisposeAll();
  download_queue_.reset();
}

void ABUpdater::SkipUpdate() { Complete(); }

void ABUpdater::Complete() {
  if (is_completed_) return;
  // The flag and the generation change before anything else, so a second call returns at once and
  // routines or alert buttons still pending do nothing.
  is_completed_ = true;
  ++generation_;
  DisposeDownloads();
  // Has to come before the locator is filled, because a skip may arrive before the indices were
  // read.
  ReadLocalIndicesNow();
  InitLocator(ab_locator_, last_remote_index_, streaming_index_, persist_index_, persist_dir_);
  // The locator is ready by now, so the view and then the callback can already look up bundles.
  // Either may be absent, as when SkipUpdate is called without an earlier UpdateAsync.
  if (view_) view_->UpdateComplete();
  if (complete_cb_) complete_cb_();
}

}  // namespace ostrel
