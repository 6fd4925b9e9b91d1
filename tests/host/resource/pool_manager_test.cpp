/*
 * Runs PoolManager against an in-memory loader holding one Row template, and checks where rows
 * lie, whether they are active and how many asset holds are out. Pools are keyed by bundle and
 * asset joined with a slash, and a created row carries that key as its name, which is how Recycle
 * finds its pool. Destroyed rows have given back their holds once a frame has run, so the tests
 * step the application before expecting a total of zero.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/resource/resource_manager.h"
#include "host/resource/scene_object_pool.h"
#include "host/resource/testing/memory_loader.h"
#include "lua/lua.h"

namespace ostrel::testing {
namespace {

class PoolManagerTest : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    log_ = CaptureLog();
    app_ = std::make_unique<engine::Application>();
    loader_ = InstallMemoryLoader();
    template_ = engine::GameObject::CreateDetached("Row");
    // release() leaves template_ null and hands the object to the shared pointer, so it is not
    // deleted twice.
    loader_->Put("ui/list", "Row", std::shared_ptr<engine::GameObject>(template_.release()));
  }
  void TearDown() override {
    // The pools are cleared while the application can still run the frame that carries out the
    // destruction; only then is it torn down.
    PoolManager::Clear();
    app_->Step(0.016f);
    app_.reset();
    ResetProcessState();
    CleanState::TearDown();
  }
  std::shared_ptr<CapturingLogger> log_;
  std::unique_ptr<engine::Application> app_;
  std::shared_ptr<MemoryLoader> loader_;
  std::unique_ptr<engine::GameObject> template_;
};

TEST_F(PoolManagerTest, GetRecycleAndEveryHoldBack) {
  auto* parent = engine::GameObject::Create("List")->transform();
  engine::GameObject* row = PoolManager::GetOrCreate("ui/list", "Row", parent);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name(), "ui/list/Row");
  EXPECT_EQ(row->transform()->parent(), parent);
  EXPECT_TRUE(row->activeSelf());
  ASSERT_NE(PoolManager::pool_root(), nullptr);
  EXPECT_EQ(PoolManager::pool_root()->gameObject()->name(), "PoolRoot");
  SceneObjectPool* pool = PoolManager::FindPool("ui/list/Row");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->poolRoot()->gameObject()->name(), "pools(ui/list/Row)");
  EXPECT_EQ(pool->view()->ActiveCount, 1);
  EXPECT_EQ(TotalHolds(), 1);

  PoolManager::Recycle(row);
  EXPECT_FALSE(row->activeSelf());
  EXPECT_EQ(row->transform()->parent(), pool->poolRoot());
  EXPECT_EQ(pool->view()->Count, 1);
  engine::GameObject* again = PoolManager::Get("ui/list", "Row");
  EXPECT_EQ(again, row);
  EXPECT_FALSE(again->activeSelf()) << "Get hands out the idle object as it lies";

  // A renamed object is no pool's: destroyed, its hold given back.
  again->SetName("renamed");
  PoolManager::Recycle(again);
  app_->Step(0.016f);
  EXPECT_EQ(TotalHolds(), 0);
  EXPECT_EQ(pool->activeCount(), 1) << "by name, the pool never saw it come back";

  // Clear destroys the roots and the idle objects; an object still out
  // that comes back afterwards is destroyed too.
  engine::GameObject* a = PoolManager::GetOrCreate("ui/list", "Row");
  // Both calls build new rows: the only earlier one left the idle list through Get and was then
  // destroyed.
  engine::GameObject* b = PoolManager::GetOrCreate("ui/list", "Row");
  PoolManager::Recycle(a);
  PoolManager::Clear();
  PoolManager::Recycle(b);
  app_->Step(0.016f);
  EXPECT_EQ(TotalHolds(), 0);
  EXPECT_EQ(PoolManager::poolCount(), 0u);
}

TEST_F(PoolManagerTest, BadTemplatesAndKeys) {
  EXPECT_EQ(PoolManager::GetOrCreate("ui/list", "Missing"), nullptr);
  // The failed request still leaves a pool under its key, so FindPool has one to return.
  EXPECT_EQ(PoolManager::FindPool("ui/list/Missing")->activeCount(), 0) << "a missing template counts nothing";
  EXPECT_EQ(PoolManager::GetOrCreate("no/such/key"), nullptr);
  EXPECT_EQ(log_->Count("pool manager not find pool by key no/such/key"), 1);

  // ("ui", "list/Row") spells the key of ("ui/list", "Row").
  ASSERT_NE(PoolManager::GetOrCreatePool("ui/list", "Row"), nullptr);
  // Both pairs join to ui/list/Row, where the pool of the other bundle already stands, so the
  // answer is null and not that pool.
  EXPECT_EQ(PoolManager::GetOrCreatePool("ui", "list/Row"), nullptr);
  for (const char* ab : {"../etc", "/abs", "a\\b", "a//b", ""})
    EXPECT_EQ(PoolManager::GetOrCreate(ab, "Row"), nullptr) << ab;
  EXPECT_EQ(TotalHolds(), 0);
}

TEST_F(PoolManagerTest, ScriptsPoolRows) {
  lua::LuaEnv env;
  // The one-argument GetOrCreate works here because the first call already made the pool. The
  // keyed Clear removes that pool with its idle row but leaves the shared root standing.
  env.DoString(R"(
    local P = ostrel.PoolManager
    local row = P.GetOrCreate('ui/list', 'Row')
    assert(row and row.name == P.GetKey('ui/list', 'Row'))
    P.Recycle(row)
    assert(P.Get('ui/list', 'Row') == row)
    P.Recycle(row)
    assert(P.GetOrCreate('ui/list/Row') == row)
    P.Recycle(row)
    P.Clear('ui/list/Row')
    assert(P.pool_root.gameObject.name == 'PoolRoot')
  )");
  app_->Step(0.016f);
  EXPECT_EQ(TotalHolds(), 0);
}

}  // namespace
}  // namespace ostrel::testing
