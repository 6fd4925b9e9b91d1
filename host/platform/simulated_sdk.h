#pragma once
// The publisher's device-side SDK, simulated: its game, definitions and
// utility classes registered in the native-call bridge, answering the calls
// as the SDK does, through the platform's message delivery to the object
// named in the definitions class's receiver field. Answers leave a number of
// frames and/or real seconds after the call (never game time: an ad closes
// while the game is paused), sent from the main thread or from the SDK's own
// worker thread. What it answers is a scenario, read from JSON:
//
//   {
//     "thread": "main" | "worker",          default "main"
//     "delayFrames": 1, "delaySeconds": 0,  between a call and each answer
//     "init": {"state": 2},                 NotifyInitFinish; "date_time" is added
//     "login": "success" | "failure" | "cancel",
//     "loginSuccess": {...}, "loginFailure": {...}, "loginCancel": {...}, "logout": {...},
//     "adLoad": "cached" | "error",  "adError": "no fill",
//     "adShow": "rewarded" | "aborted",
//     "hasRewardedVideo": "always" | "loaded",
//     "raw": [{"method": "NotifyRewardVideoAD", "text": "{bad", "frame": 3}]
//   }
//
// "raw" texts go unchanged to their method once the frame count reaches
// "frame": fault tests send malformed JSON this way.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {
class Delivery;
}

namespace ostrel {

class NativeRegistryBridge;

struct SdkScenario {
  enum class Thread { Main, Worker };
  enum class Login { Success, Failure, Cancel };
  enum class AdLoad { Cached, Error };
  enum class AdShow { Rewarded, Aborted };
  struct Raw {
    std::string method;
    std::string text;
    int frame = 0;
  };

  Thread thread = Thread::Main;
  int delayFrames = 1;
  double delaySeconds = 0;
  std::string init = R"({"state":2})";  // a JSON object
  Login login = Login::Success;
  std::string loginSuccess = R"({"code":0,"msg":"login success","uid":"sim-user-0001","token":"sim-token-3f9a7c21d4e8"})";
  std::string loginFailure = R"({"code":1,"msg":"login failed"})";
  std::string loginCancel = R"({"code":2,"msg":"login cancelled"})";
  std::string logout = R"({"code":0,"msg":"logout"})";
  AdLoad adLoad = AdLoad::Cached;
  std::string adError = "no fill";
  AdShow adShow = AdShow::Rewarded;
  bool hasRewardedVideoAlways = true;
  std::vector<Raw> raw;

  // Throws engine::FormatError "source: problem".
  static SdkScenario Parse(std::string_view json, std::string_view source);
  static SdkScenario Load(const std::string& path);
};

class SimulatedSdk {
 public:
  static constexpr const char* kGameClass = "SDKTalvekGame";
  static constexpr const char* kDefineClass = "SDKDefine";
  static constexpr const char* kHelperClass = "SDKHelper";
  static constexpr const char* kReceiverField = "RECEIVER_NAME";

  explicit SimulatedSdk(NativeRegistryBridge& bridge);
  ~SimulatedSdk();
  SimulatedSdk(const SimulatedSdk&) = delete;
  SimulatedSdk& operator=(const SimulatedSdk&) = delete;

  void Register();
  // Replaces the scenario; answers already scheduled keep their texts.
  void SetScenario(SdkScenario scenario);
  SdkScenario scenario() const;

  // Main thread: ticks with the current application's frames from now on
  // (calls into the SDK do this themselves).
  void Attach();
  // Main thread, once a frame (the application's frame system calls it).
  void OnFrame(int frameCount);
  // Sends a text to a method of the receiver after the scenario's delay.
  void Inject(std::string method, std::string text);
  // Answers scheduled and not sent yet.
  std::size_t pending() const;

 private:
  struct Out {
    int dueFrame;
    double dueTime;
    std::string method;
    std::string text;
    std::function<void()> onSent;  // state changes of the SDK when the answer leaves
  };

  void Schedule(std::vector<Out> answers);
  void Send(Out& out);
  void WorkerLoop();
  double Now() const;
  std::string AdEvent(const char* type, const std::string& msg) const;

  NativeRegistryBridge& bridge_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  SdkScenario scenario_;
  std::deque<Out> queue_;  // in due order
  std::shared_ptr<engine::Delivery> delivery_;
  std::atomic<int> frame_{0};
  bool raw_scheduled_ = false;
  bool ad_loaded_ = false;
  bool stop_ = false;
  std::thread worker_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ostrel
