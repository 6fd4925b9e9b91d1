/*
 * Gives window tests a running application, a canvas known to the window manager and a loader that
 * serves prefabs from memory. Window() builds and registers a window under an id, a prefab name
 * and an order; its steps are then appended to calls_ as "name.step", so a test can compare the
 * order of events across windows. Step() moves time on for both the engine and the manager.
 */
#pragma once
// A canvas to hang windows on, templates in memory (a plain window and one
// with half-second open and close clips), and windows that log their steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/resource/testing/memory_loader.h"
#include "host/ui/ui_manager.h"

namespace ostrel::testing {

// Notes each overridden step in a shared log under the window's name. The log is borrowed, so the
// vector must outlive the window.
class LogWindow : public UIBase {
 public:
  explicit LogWindow(std::vector<std::string>* log) : log_(log) {}
  std::string name;
  void Note(const std::string& what) { log_->push_back(name + "." + what); }
  void Button(engine::Button* b, std::function<void()> fn) { RegisterButtonAction(b, std::move(fn)); }

 protected:
  void OnOpen() override { Note("open"); }
  void OnOpenComplete() override { Note("openComplete"); }
  void OnClose() override { Note("close"); }
  void OnCloseCallback() override { Note("closeCallback"); }
  void OnHide() override { Note("hide"); }

 private:
  std::vector<std::string>* log_;
};

class UIFixture : public CleanState {
 protected:
  // The canvas gets its UIRect before Init, because Init is handed the canvas's transform cast to
  // that type and the cast would give null for a plain transform.
  void SetUp() override {
    CleanState::SetUp();
    log_ = CaptureLog();
    app_ = std::make_unique<engine::Application>();
    loader_ = InstallMemoryLoader();
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::UIRect>()->SetSizeDelta({1000, 1000});
    canvas->AddComponent<engine::Canvas>();
    UIMananger::instance().Init(dynamic_cast<engine::UIRect*>(canvas->transform()));

    openClip_ = std::make_shared<engine::AnimationClip>("open", 0.5f, false, std::vector<engine::AnimationEvent>{});
    closeClip_ = std::make_shared<engine::AnimationClip>("close", 0.5f, false, std::vector<engine::AnimationEvent>{});
    auto plain = engine::GameObject::CreateDetached("Plain");
    plain->AddComponent<engine::UIRect>();
    plain->AddComponent<engine::Button>();
    // The detached object gives up its ownership here, and the shared pointer handed to the loader
    // takes it over.
    loader_->Put("ui/test", "Plain", std::shared_ptr<engine::GameObject>(plain.release()));
    auto animated = engine::GameObject::CreateDetached("Animated");
    animated->AddComponent<engine::UIRect>();
    animated->AddComponent<engine::Button>();
    auto* player = animated->AddComponent<UIAnimPlayer>();
    // The player holds raw pointers; the fixture's shared pointers keep the clips alive.
    player->openAnim = openClip_.get();
    player->closeAnim = closeClip_.get();
    loader_->Put("ui/test", "Animated", std::shared_ptr<engine::GameObject>(animated.release()));
  }
  void TearDown() override {
    // The windows go first, while the application and the log they point to still exist. calls_ is
    // declared after windows_, so left to the destructors it would be gone before them.
    windows_.clear();
    app_.reset();
    ResetProcessState();
    CleanState::TearDown();
  }
  LogWindow& Window(int id, const std::string& prefab, int order, const std::string& name) {
    // Each window sits in its own allocation, so the returned reference stays valid when the
    // vector grows.
    windows_.push_back(std::make_unique<LogWindow>(&calls_));
    LogWindow& w = *windows_.back();
    w.name = name;
    w.Init(id, "ui/test", prefab, order);
    return w;
  }
  void Step(float dt = 0.1f, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      // The engine's frame runs before the manager's tick, so the tick sees the clips already
      // moved on.
      app_->Step(dt);
      UIMananger::instance().Tick();
    }
  }
  bool Visible(UIBase& w) { return w.uiObj() && w.uiObj()->activeSelf(); }

  std::shared_ptr<CapturingLogger> log_;
  std::unique_ptr<engine::Application> app_;
  std::shared_ptr<MemoryLoader> loader_;
  std::shared_ptr<engine::AnimationClip> openClip_, closeClip_;
  std::vector<std::unique_ptr<LogWindow>> windows_;
  std::vector<std::string> calls_;
};

}  // namespace ostrel::testing
