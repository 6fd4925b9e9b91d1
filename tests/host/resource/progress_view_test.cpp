/*
 * Runs the progress view and the operation-backed progresses against a live engine application,
 * one frame at a time. The view polls the shown progress on each step and also listens for its
 * completion, which moves the slider to the end and lets go of the progress. Engine operations and
 * resource loads deliver their completion in a later frame, so these tests check the state both
 * before and after stepping.
 */
#include "host/resource/progress_slider_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/resource/async_operation_progress.h"

namespace ostrel {
namespace {

// The application is created after the base set-up and destroyed before the base tear-down, so it
// lives wholly inside the clean state.
class ProgressViewTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    app = std::make_unique<engine::Application>();
  }
  void TearDown() override {
    app.reset();
    testing::CleanState::TearDown();
  }
  void Step() { app->Step(1.0f / 60.0f); }
  std::unique_ptr<engine::Application> app;
};

TEST_F(ProgressViewTest, SliderAndLabelFollowTheShownProgress) {
  auto* go = engine::GameObject::Create("Bar");
  auto* s = go->AddComponent<engine::Slider>();
  auto* t = go->AddComponent<engine::Text>();
  // Starts away from the progress value, so the 0.25 read below can only have come from
  // ShowProgress, which writes at once without waiting for a frame.
  s->SetValue(0.9f);
  auto* view = engine::GameObject::Create("View")->AddComponent<ProgressSliderView>();
  view->slider = s;
  view->progressTxt = t;
  auto p = std::make_shared<SimpleProgress>();
  p->SetValue(0.25f);
  view->ShowProgress(p);
  EXPECT_FLOAT_EQ(s->value, 0.25f);
  p->SetValue(0.426f);
  Step();
  EXPECT_FLOAT_EQ(s->value, 0.426f);
  // The label rounds to the nearest percent: 42.6 becomes 43, where cutting off would give 42.
  EXPECT_EQ(t->text, "43%");
  p->Complete();
  // No frame has run, and SimpleProgress keeps its 0.426 when completed, so the full slider comes
  // from the completion listener.
  EXPECT_EQ(s->value, 1.0f);
  EXPECT_EQ(view->shown(), nullptr);
  // Without a label only the slider moves.
  view->progressTxt = nullptr;
  auto q = std::make_shared<SimpleProgress>();
  view->ShowProgress(q);
  q->SetValue(0.5f);
  Step();
  EXPECT_FLOAT_EQ(s->value, 0.5f);
  EXPECT_EQ(t->text, "43%");
}

TEST_F(ProgressViewTest, AnEarlierProgressCompletingLaterDoesNotTakeOver) {
  auto* s = engine::GameObject::Create("Bar")->AddComponent<engine::Slider>();
  auto* view = engine::GameObject::Create("View")->AddComponent<ProgressSliderView>();
  view->slider = s;
  auto old = std::make_shared<SimpleProgress>();
  auto now = std::make_shared<SimpleProgress>();
  view->ShowProgress(old);
  view->ShowProgress(now);
  now->SetValue(0.3f);
  // If the view still obeyed the replaced progress, the slider would jump to 1 and the shown
  // progress would be cleared.
  old->Complete();
  Step();
  EXPECT_FLOAT_EQ(s->value, 0.3f);
  EXPECT_EQ(view->shown(), now);
  // A destroyed view is not called by a progress it showed.
  engine::Object::DestroyImmediate(view->gameObject());
  // The local pointer keeps this progress alive after the view is gone, so its completion is still
  // raised. Nothing is asserted; the call only has to return normally.
  now->Complete();
}

TEST_F(ProgressViewTest, CombinedProgressCompletesWhileTheViewReadsIt) {
  auto* s = engine::GameObject::Create("Bar")->AddComponent<engine::Slider>();
  auto* view = engine::GameObject::Create("View")->AddComponent<ProgressSliderView>();
  view->slider = s;
  auto child = std::make_shared<SimpleProgress>();
  auto combined = std::make_shared<CombineProgress>();
  combined->Add(child, 1);
  view->ShowProgress(combined);
  child->SetValue(0.5f);
  Step();
  EXPECT_FLOAT_EQ(s->value, 0.5f);
  child->Complete();
  // Finishing the child does not by itself finish the combined progress. The view's own read in
  // this frame does, so the completion listener clears the shown progress while the view is still
  // in the middle of using it.
  Step();
  EXPECT_EQ(s->value, 1.0f);
  EXPECT_EQ(view->shown(), nullptr);
}

TEST_F(ProgressViewTest, OperationProgressesCompleteInALaterFrame) {
  auto op = std::make_shared<engine::AsyncOperation>();
  auto progress = std::make_shared<AsyncOperationProgress>(op);
  // Both wrappers watch the same operation, which lets the test compare what each reports before
  // and after delivery.
  AsyncOpActionProgress handle(op);
  int progress_done = 0;
  std::vector<IActionProgress*> handle_done;
  progress->AddOnComplete([&] { ++progress_done; });
  handle.AddCompleted([&](IActionProgress* h) { handle_done.push_back(h); });
  op->SetProgress(0.4f);
  EXPECT_FLOAT_EQ(progress->value(), 0.4f);
  EXPECT_FLOAT_EQ(handle.progress(), 0.4f);
  op->MarkDone();
  EXPECT_TRUE(handle.isDone());  // readable at once
  EXPECT_FALSE(progress->isDone());
  // The handle's isDone follows the operation directly, but its task count and its listeners wait
  // for the delivery in the next step.
  EXPECT_EQ(handle.completeTask(), 0);
  Step();  // delivered
  EXPECT_TRUE(progress->isDone());
  EXPECT_EQ(progress_done, 1);
  EXPECT_EQ(handle.completeTask(), 1);
  EXPECT_EQ(handle_done, (std::vector<IActionProgress*>{&handle}));
  // A listener added after completion is never called.
  handle.AddCompleted([&](IActionProgress* h) { handle_done.push_back(h); });
  Step();
  EXPECT_EQ(handle_done.size(), 1u);
  // An operation that outlives its progress object does not call into it.
  auto op2 = std::make_shared<engine::AsyncOperation>();
  { AsyncOperationProgress gone(op2); }
  op2->MarkDone();
  Step();
}

}  // namespace
}  // namespace ostrel

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/assets/text_asset.h"
#include "host/resource/resource_action_progress.h"

namespace ostrel {
namespace {

TEST_F(ProgressViewTest, ResourceLoadHandleCompletesOnceWithItsAsset) {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "resource-progress";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load starts.
  std::ofstream(dir / "hello.txt") << "hi";
  engine::Resources::SetRoot(dir);
  // The asset is named relative to the root and without its extension.
  ResourceActionProgress handle(engine::Resources::LoadAsync<engine::TextAsset>("hello"));
  std::vector<IActionProgress*> done;
  handle.AddCompleted([&](IActionProgress* h) { done.push_back(h); });
  // The file is read on a worker; frames go on until its result is delivered.
  for (int i = 0; i < 5000 && done.empty(); ++i) {
    EXPECT_EQ(handle.completeTask(), 0);
    Step();
    // The pause gives the worker time to read; with at most 5000 rounds, a load that never arrives
    // ends in the size check below instead of hanging.
    if (done.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(handle.completeTask(), 1);
  EXPECT_TRUE(handle.isDone());
  ASSERT_NE(handle.asset(), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<engine::TextAsset>(handle.asset()), nullptr);
  // A load of a single asset fills only asset, not the list.
  EXPECT_EQ(handle.allAssets(), nullptr);
  handle.AddCompleted([&](IActionProgress* h) { done.push_back(h); });  // late: never called
  Step();
  EXPECT_EQ(done.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
