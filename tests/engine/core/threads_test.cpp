/*
 * Checks that the thread which builds the scene manager counts as the main one, and that creating
 * an object from another thread ends the process in debug builds.
 */
#include "engine/core/threads.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/game_object.h"
#include "engine/core/scene_manager.h"

namespace {

TEST(MainThread, EntryPointsRefuseOtherThreads) {
  engine::SceneManager scenes;  // makes this thread the main one
  EXPECT_TRUE(engine::IsMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = engine::IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);
#ifdef NDEBUG
  GTEST_SKIP() << "the main-thread checks are compiled into debug builds only";
#else
  // Runs the death test in a freshly started process, since forking is unreliable once threads are
  // in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { engine::GameObject::Create("from a worker"); }).join(),
               "can only be called from the main thread");
  EXPECT_NE(engine::GameObject::Create("from the main thread"), nullptr);
#endif
}

}  // namespace
