/*
 * Answers native SDK calls from a scenario. A call that answers later builds Out entries, which
 * Schedule stamps with a due frame and time and puts in queue_. Each frame the pump calls OnFrame,
 * which records the frame count and, in main-thread mode, sends what is due; in worker mode
 * WorkerLoop does the sending. Both end in Send, which applies the entry's state change and passes
 * the text to the named receiver. mutex_ guards the scenario, the queue and the flags, and must be
 * free when Schedule or Send is called.
 */
#include "host/platform/simulated_sdk.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <boost/json.hpp>

#include "engine/base/clock.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/runtime/application.h"
#include "engine/runtime/platform_messages.h"
#include "host/platform/native_bridge.h"

namespace ostrel {

namespace json = boost::json;

namespace {

// Ticks the simulated SDK once a frame, after delivery.
class SdkPumpSystem : public engine::FrameSystem {
 public:
  // Empty until Attach sets it; a pump without it does nothing.
  std::function<void(int)> onFrame;
  void BeginFrame() override {
    if (onFrame) onFrame(engine::Application::current()->frameCount());
  }
};

// Being noreturn lets Choice end in a call to it without a return value.
[[noreturn]] void Bad(std::string_view source, const std::string& problem) {
  throw engine::FormatError(std::string(source) + ": " + problem);
}

std::string Text(const json::value& v, std::string_view source, const char* key) {
  if (!v.is_string()) Bad(source, std::string("\"") + key + "\" must be a text");
  return std::string(v.as_string());
}

// Gives back the object serialized again, so the stored text is known to parse as an object.
std::string ObjectText(const json::value& v, std::string_view source, const char* key) {
  if (!v.is_object()) Bad(source, std::string("\"") + key + "\" must be a JSON object");
  return json::serialize(v);
}

// Compares in list order and gathers the names passed over for the error text: a login of "maybe"
// gives "login" takes success, failure, cancel, not "maybe".
template <class E>
E Choice(const json::value& v, std::string_view source, const char* key,
         std::initializer_list<std::pair<const char*, E>> choices) {
  const std::string s = Text(v, source, key);
  std::string names;
  for (const auto& [name, e] : choices) {
    if (s == name) return e;
    names += (names.empty() ? "" : ", ") + std::string(name);
  }
  Bad(source, std::string("\"") + key + "\" takes " + names + ", not \"" + s + "\"");
}

// The type test must come first, since as_int64 needs that kind. 3 passes, 3.0 is stored as a
// double and is refused. The upper bound keeps the cast to int exact.
int Count(const json::value& v, std::string_view source, const char* key) {
  if (!v.is_int64() || v.as_int64() < 0 || v.as_int64() > 1000000)
    Bad(source, std::string("\"") + key + "\" must be a whole number from 0 to 1000000");
  return static_cast<int>(v.as_int64());
}

}  // namespace

// Starts from the struct's defaults, so an absent field keeps its default. An unknown field is an
// error, which catches misspelt names. Any problem throws, so a half-read scenario is never
// returned.
SdkScenario SdkScenario::Parse(std::string_view text, std::string_view source) {
  json::value root;
  try {
    root = json::parse(text);
  } catch (const std::exception& e) {
    Bad(source, std::string("not JSON: ") + e.what());
  }
  if (!root.is_object()) Bad(source, "the scenario must be a JSON object");
  SdkScenario s;
  for (const auto& [k, v] : root.as_object()) {
    const std::string key(k);
    if (key == "thread") {
      s.thread = Choice<Thread>(v, source, "thread", {{"main", Thread::Main}, {"worker", Thread::Worker}});
    } else if (key == "delayFrames") {
      s.delayFrames = Count(v, source, "delayFrames");
    } else if (key == "delaySeconds") {
      // Whole and fractional numbers both pass: 2 and 0.5 are each converted to double.
      if (!v.is_number() || v.to_number<double>() < 0 || v.to_number<double>() > 3600)
        Bad(source, "\"delaySeconds\" must be a number of seconds from 0 to 3600");
      s.delaySeconds = v.to_number<double>();
    } else if (key == "init") {
      s.init = ObjectText(v, source, "init");
    } else if (key == "login") {
      s.login = Choice<Login>(v, source, "login",
                              {{"success", Login::Success}, {"failure", Login::Failure}, {"cancel", Login::Cancel}});
    } else if (key == "loginSuccess") {
      s.loginSuccess = ObjectText(v, source, "loginSuccess");
    } else if (key == "loginFailure") {
      s.loginFailure = ObjectText(v, source, "loginFailure");
    } else if (key == "loginCancel") {
      s.loginCancel = ObjectText(v, source, "loginCancel");
    } else if (key == "logout") {
      s.logout = ObjectText(v, source, "logout");
    } else if (key == "adLoad") {
      s.adLoad = Choice<AdLoad>(v, source, "adLoad", {{"cached", AdLoad::Cached}, {"error", AdLoad::Error}});
    } else if (key == "adError") {
      s.adError = Text(v, source, "adError");
    } else if (key == "adShow") {
      s.adShow = Choice<AdShow>(v, source, "adShow", {{"rewarded", AdShow::Rewarded}, {"aborted", AdShow::Aborted}});
    } else if (key == "hasRewardedVideo") {
      s.hasRewardedVideoAlways = Choice<bool>(v, source, "hasRewardedVideo", {{"always", true}, {"loaded", false}});
    } else if (key == "raw") {
      if (!v.is_array()) Bad(source, "\"raw\" must be a list of {\"method\", \"text\", \"frame\"}");
      for (const auto& item : v.as_array()) {
        if (!item.is_object()) Bad(source, "each \"raw\" entry must be an object");
        Raw r;
        const auto& o = item.as_object();
        // Only "method" is required: without "text" the message is empty, and without "frame" it
        // is due from frame 0.
        for (const auto& [rk, rv] : o) {
          if (rk == "method") r.method = Text(rv, source, "method");
          else if (rk == "text") r.text = Text(rv, source, "text");
          else if (rk == "frame") r.frame = Count(rv, source, "frame");
          else Bad(source, "unknown \"raw\" field \"" + std::string(rk) + "\"");
        }
        if (r.method.empty()) Bad(source, "a \"raw\" entry needs a \"method\"");
        s.raw.push_back(std::move(r));
      }
    } else {
      Bad(source, "unknown field \"" + key + "\"");
    }
  }
  return s;
}

// The path doubles as the source name, so parse errors begin with the file they came from.
SdkScenario SdkScenario::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw engine::IOError("cannot read the SDK scenario " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), path);
}

SimulatedSdk::SimulatedSdk(NativeRegistryBridge& bridge) : bridge_(bridge) {}

// stop_ is set under the lock so the worker cannot miss it between its test and its wait. The join
// must finish before the members the worker uses are destroyed.
SimulatedSdk::~SimulatedSdk() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Clearing raw_scheduled_ makes the next OnFrame queue the new scenario's raw texts. Raw texts
// already queued from the old one stay.
void SimulatedSdk::SetScenario(SdkScenario scenario) {
  std::lock_guard lock(mutex_);
  scenario_ = std::move(scenario);
  raw_scheduled_ = false;
}

SdkScenario SimulatedSdk::scenario() const {
  std::lock_guard lock(mutex_);
  return scenario_;
}

// Seconds on the steady clock, so setting the wall clock neither hastens nor holds back an answer.
// Only differences between two readings mean anything.
double SimulatedSdk::Now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Serializing escapes the message: ("ad_error", "no fill") becomes
// {"eventType":"ad_error","msg":"no fill"}.
std::string SimulatedSdk::AdEvent(const char* type, const std::string& msg) const {
  return json::serialize(json::object{{"eventType", type}, {"msg", msg}});
}

void SimulatedSdk::Register() {
  using T = NativeType;
  const NativeObject game = bridge_.MakeObject(kGameClass);
  bridge_.Register(NativeClassDef(kGameClass).StaticField("Instance", T::Object, game));
  bridge_.Register(NativeClassDef(kDefineClass).StaticField(kReceiverField, T::String, std::string()));
  // Shared first check of the calls that take an activity. Handlers capture it by copy because
  // they outlive this function.
  auto activityOf = [](const NativeArgs& a) {
    if (!std::get<NativeObject>(a[0])) throw NativeCallError("SDKHelper: no activity");
  };
  NativeClassDef helper(kHelperClass);
  // Compares with the object made above, so another object, or none, is refused.
  helper.StaticMethod("init", {T::Object}, T::Void, [game](const NativeArgs& a) -> NativeValue {
    if (!(std::get<NativeObject>(a[0]) == game)) throw NativeCallError("SDKHelper.init: not the SDK's game instance");
    return {};
  });
  helper.StaticMethod("callInitSDK", {T::Object, T::String}, T::Void, [this, activityOf](const NativeArgs& a) -> NativeValue {
    activityOf(a);
    json::value init;
    {
      // The lock covers only reading the scenario; Schedule below takes the same mutex.
      std::lock_guard lock(mutex_);
      init = json::parse(scenario_.init);
    }
    // Stamped when the call is made, not when the answer leaves, and replaces any "date_time" in
    // the scenario. as_object relies on init being a JSON object, so a scenario built in code must
    // keep to that too.
    init.as_object()["date_time"] = engine::LocalClock::NowUnixMs() / 1000;
    Schedule({Out{0, 0, "NotifyInitFinish", json::serialize(init), {}}});
    return {};
  });
  helper.StaticMethod("callLogin", {T::Object, T::String}, T::Void, [this, activityOf](const NativeArgs& a) -> NativeValue {
    activityOf(a);
    std::string text;
    {
      std::lock_guard lock(mutex_);
      text = scenario_.login == SdkScenario::Login::Success   ? scenario_.loginSuccess
             : scenario_.login == SdkScenario::Login::Failure ? scenario_.loginFailure
                                                              : scenario_.loginCancel;
    }
    Schedule({Out{0, 0, "NotifyLogin", std::move(text), {}}});
    return {};
  });
  helper.StaticMethod("callLogout", {T::Object, T::String}, T::Void, [this, activityOf](const NativeArgs& a) -> NativeValue {
    activityOf(a);
    std::string text;
    {
      std::lock_guard lock(mutex_);
      text = scenario_.logout;
    }
    Schedule({Out{0, 0, "NotifyLogout", std::move(text), {}}});
    return {};
  });
  // Answers at once through the return value and schedules nothing. Only the function name is
  // looked at; the last argument is ignored.
  helper.StaticMethod("callAnyFunction", {T::Object, T::String, T::String}, T::String,
                      [activityOf](const NativeArgs& a) -> NativeValue {
                        activityOf(a);
                        const auto& fn = std::get<std::string>(a[1]);
                        if (fn == "setGameRole" || fn == "showFloat") return std::string("ok");
                        return std::string("unknown function");
                      });
  helper.StaticMethod("callLoadAd", {}, T::Void, [this](const NativeArgs&) -> NativeValue {
    // Two answers always follow a load: ad_load, then cached or error. With delayFrames 1, an idle
    // queue and a call at frame 10, they are due at frames 11 and 12.
    std::vector<Out> out;
    out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_load", ""), {}});
    bool cached;
    std::string error;
    {
      std::lock_guard lock(mutex_);
      cached = scenario_.adLoad == SdkScenario::AdLoad::Cached;
      error = scenario_.adError;
    }
    if (cached) {
      // The ad counts as loaded when this message leaves, not when the load is called, so in
      // "loaded" mode callHasRewardVideoAd stays false until then. The callback locks mutex_, so
      // Send must run it unlocked.
      out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_video_cached", "reward_video"), [this] {
                          std::lock_guard lock(mutex_);
                          ad_loaded_ = true;
                        }});
    } else {
      out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_error", error), {}});
    }
    Schedule(std::move(out));
    return {};
  });
  helper.StaticMethod("callHasRewardVideoAd", {}, T::Bool, [this](const NativeArgs&) -> NativeValue {
    std::lock_guard lock(mutex_);
    return scenario_.hasRewardedVideoAlways || ad_loaded_;
  });
  helper.StaticMethod("callShowRewardVideoAd", {}, T::Void, [this](const NativeArgs&) -> NativeValue {
    bool ready, rewarded;
    {
      // Testing and clearing under one lock uses up the ad: a second show answers "no ad ready"
      // until another load is cached, unless the scenario says "always".
      std::lock_guard lock(mutex_);
      ready = scenario_.hasRewardedVideoAlways || ad_loaded_;
      rewarded = scenario_.adShow == SdkScenario::AdShow::Rewarded;
      ad_loaded_ = false;
    }
    std::vector<Out> out;
    if (!ready) {
      out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_error", "no ad ready"), {}});
    } else {
      // A rewarded ad sends show, reward, complete, close; an aborted one only show and close, the
      // close carrying "aborted". With delayFrames 1, an idle queue and a call at frame 20, the
      // rewarded run is due at frames 21 to 24.
      out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_video_show", "reward_video"), {}});
      if (rewarded) {
        out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_video_reward", "reward_video"), {}});
        out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_video_complete", "reward_video"), {}});
      }
      out.push_back(Out{0, 0, "NotifyRewardVideoAD", AdEvent("ad_close", rewarded ? "reward_video" : "aborted"), {}});
    }
    Schedule(std::move(out));
    return {};
  });
  bridge_.Register(std::move(helper));
}

// May be called repeatedly: it sets the pump's callback again and refreshes the delivery queue and
// frame count. Without an application it changes nothing.
void SimulatedSdk::Attach() {
  // Main thread (calls into the SDK come from the host's main thread).
  engine::Application* app = engine::Application::current();
  if (!app) return;
  auto& pump = app->system<SdkPumpSystem>();
  // The pump belongs to the application and may outlive this object; the weak pointer turns its
  // callback into a no-op once alive_ is gone.
  pump.onFrame = [this, alive = std::weak_ptr<int>(alive_)](int frame) {
    if (!alive.expired()) OnFrame(frame);
  };
  std::lock_guard lock(mutex_);
  delivery_ = app->deliveryQueue();
  frame_.store(app->frameCount());
  // Started at most once. If the scenario goes back to the main thread, the worker idles in its
  // loop until the destructor stops it.
  if (scenario_.thread == SdkScenario::Thread::Worker && !worker_.joinable())
    worker_ = std::thread([this] { WorkerLoop(); });
}

void SimulatedSdk::Schedule(std::vector<Out> answers) {
  Attach();
  {
    std::lock_guard lock(mutex_);
    // Counts from the later of now and the last queued entry, so answers leave in call order and
    // the queue stays sorted. At frame 10 with the last entry due at 14 and delayFrames 1, two new
    // answers get 15 and 16.
    int frame = frame_.load();
    double time = Now();
    if (!queue_.empty()) {
      frame = std::max(frame, queue_.back().dueFrame);
      time = std::max(time, queue_.back().dueTime);
    }
    for (auto& a : answers) {
      frame += scenario_.delayFrames;
      time += scenario_.delaySeconds;
      a.dueFrame = frame;
      a.dueTime = time;
      queue_.push_back(std::move(a));
    }
  }
  wake_.notify_all();
}

void SimulatedSdk::Inject(std::string method, std::string text) {
  Schedule({Out{0, 0, std::move(method), std::move(text), {}}});
}

std::size_t SimulatedSdk::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// Call without mutex_ held. The state change runs first, so it takes effect even if the message is
// then dropped.
void SimulatedSdk::Send(Out& out) {
  if (out.onSent) out.onSent();
  // Read at sending time, so a receiver named after the call but before its answer leaves still
  // gets it.
  const NativeValue receiver = bridge_.PeekStaticField(kDefineClass, kReceiverField);
  const std::string* name = std::get_if<std::string>(&receiver);
  if (!name || name->empty()) {
    engine::Log::Warning("simulated SDK: no receiver object was named; " + out.method + " dropped");
    return;
  }
  // The copy keeps the delivery queue alive during the send, even if Attach replaces delivery_ on
  // the main thread while the worker is here.
  std::shared_ptr<engine::Delivery> delivery;
  {
    std::lock_guard lock(mutex_);
    delivery = delivery_;
  }
  engine::PlatformMessages::SendMessage(delivery, *name, std::move(out.method), std::move(out.text));
}

void SimulatedSdk::OnFrame(int frameCount) {
  frame_.store(frameCount);
  std::vector<Out> due;
  {
    std::lock_guard lock(mutex_);
    // Done once per scenario. Each raw text goes behind entries due at the same or an earlier
    // frame: with entries due at 2 and 5, one for frame 3 lands between them and one for frame 5
    // goes last. Its due time of 0 adds no wait of its own.
    if (!raw_scheduled_) {
      raw_scheduled_ = true;
      for (const auto& r : scenario_.raw) {
        // Raw texts keep their own frame, outside the answer order.
        Out o{r.frame, 0, r.method, r.text, {}};
        auto it = queue_.begin();
        while (it != queue_.end() && it->dueFrame <= o.dueFrame) ++it;
        queue_.insert(it, std::move(o));
      }
    }
    if (scenario_.thread == SdkScenario::Thread::Main) {
      const double now = Now();
      // Stops at the first entry not yet due, so nothing overtakes it. Both limits must be met:
      // with delaySeconds 0.5 an answer whose frame has come still waits out the half second.
      while (!queue_.empty() && queue_.front().dueFrame <= frameCount && queue_.front().dueTime <= now) {
        due.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
  }
  // Sent after the lock is released, since Send takes it again. Taking the due entries out first
  // also fixes this frame's batch.
  for (auto& o : due) Send(o);
  wake_.notify_all();
}

// Holds the lock except while waiting or sending, and tests everything afresh after each wake-up.
void SimulatedSdk::WorkerLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Idle while the queue is empty or the main thread sends (the scenario changed).
    if (queue_.empty() || scenario_.thread != SdkScenario::Thread::Worker) {
      // SetScenario does not signal wake_, so the 50 ms limit bounds how long a switch to worker
      // mode goes unnoticed.
      wake_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    Out& front = queue_.front();
    if (front.dueFrame > frame_.load()) {
      wake_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    const double wait = front.dueTime - Now();
    if (wait > 0) {
      // Another wake-up may end this early. Going back to the top matters because meanwhile the
      // front entry, the scenario or stop_ may have changed.
      wake_.wait_for(lock, std::chrono::duration<double>(wait));
      continue;
    }
    // Moved out and popped before unlocking, so the entry cannot be sent twice and does not depend
    // on the queue while Send runs.
    Out out = std::move(front);
    queue_.pop_front();
    lock.unlock();
    Send(out);
    lock.lock();
  }
}

}  // namespace ostrel
