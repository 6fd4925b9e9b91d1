/*
 * Copies object trees in several ways and checks that the copy stands on its own: values, children
 * and active flags carry over, references into the tree follow the copy, and instance ids are new.
 * A component is copied plainly, by its own Clone or by its described fields; one that allows none
 * of these is left out and a message is logged. Each test builds a source, live or detached,
 * copies it and compares the two. Live copies land in the fixture's active scene, and the shared
 * journal, cleared before each test, shows which creation calls were made.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "tests/engine/core/core_test_support.h"

using engine::Component;
using engine::GameObject;
using engine::Ref;
using enginetest::journal;
using enginetest::Recorder;

namespace {

// A plain copy duplicates every field, so both references first point where the source's do.
// RemapReferences then passes only target through the map, which is why outside stays as it was.
struct Health : Component {
  int hp = 10;
  std::vector<int> history{1, 2};
  Ref<GameObject> target;       // inside the tree: remapped to the copy
  Ref<GameObject> outside;      // outside: kept
  bool awokenWithHp = false;
  // -1 means that Awake has not run. No hp value used here is negative, so the test can tell an
  // inert template from an awoken copy.
  int seenHp = -1;
  void Awake() override { seenHp = hp; }
  void RemapReferences(const engine::ObjectRemap& remap) override { target = remap.Map(target); }
};

// Neither copyable nor described: it cannot be copied, and Instantiate says so.
struct Handle : Component {
  // The unique_ptr removes the implicit copy constructor, and no field is described, so neither
  // general way of copying applies.
  std::unique_ptr<int> owned = std::make_unique<int>(7);
};

// Chooses what is copied.
struct Counter : Component {
  int copies = 0;
  // Clone does not carry this over: 5 in the source becomes the default 0 in the copy.
  int runtimeOnly = 0;
  std::unique_ptr<Component> Clone() const override {
    auto c = engine::NewComponent<Counter>();
    // A source with 0 gives a copy with 1. A plain copy would have kept 0, so the number shows
    // that Clone ran.
    c->copies = copies + 1;
    return c;
  }
};

// Members are destroyed in reverse order, so log, declared first, outlives the scene manager and
// is still there during its teardown.
class InstantiateTest : public ::testing::Test {
 protected:
  void SetUp() override { journal().Clear(); }
  enginetest::LogCapture log;
  engine::SceneManager scenes;
};

TEST_F(InstantiateTest, DeepCopyOfATemplateWithFreshIdentities) {
  GameObject* world_thing = GameObject::Create("world");
  auto templ = GameObject::CreateDetached("enemy");
  templ->transform()->SetLocalPosition({1, 2, 3});
  auto* health = templ->AddComponent<Health>();
  health->hp = 42;
  health->history.push_back(3);
  // The parent is detached, so gun and hidden join an inert tree and the Recorder stays silent.
  // The two journal lines expected below therefore come from the copied gun alone.
  GameObject* gun = GameObject::Create("gun", templ->transform());
  gun->AddComponent<Recorder>("gun");
  GameObject* hidden = GameObject::Create("hidden", gun->transform());
  hidden->SetActive(false);
  health->target = gun;
  health->outside = world_thing;
  templ->AddComponent<Handle>();
  templ->AddComponent<Counter>()->runtimeOnly = 5;

  Ref<GameObject> parent = GameObject::Create("parent");
  GameObject* copy = engine::Instantiate(*templ, parent->transform());

  EXPECT_EQ(copy->name(), "enemy(Clone)");
  EXPECT_EQ(copy->transform()->parent(), parent->transform());
  EXPECT_EQ(copy->scene(), scenes.GetActiveScene());
  EXPECT_EQ(copy->transform()->localPosition(), glm::vec3(1, 2, 3));
  EXPECT_NE(copy->GetInstanceID(), templ->GetInstanceID());

  auto* h = copy->GetComponent<Health>();
  ASSERT_NE(h, health);
  EXPECT_EQ(h->hp, 42);
  EXPECT_EQ(h->seenHp, 42) << "Awake sees the copied state";
  EXPECT_EQ(h->history, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(h->GetInstanceID(), health->GetInstanceID());
  EXPECT_EQ(h->gameObject(), copy);
  // Find starts from the copy, so target has to be the copied gun; the template's gun would fail
  // here.
  EXPECT_EQ(h->target.get(), copy->transform()->Find("gun")->gameObject());
  EXPECT_EQ(h->outside.get(), world_thing);

  EXPECT_EQ(copy->GetComponent<Handle>(), nullptr) << "never a default instance in its place";
  EXPECT_TRUE(log.Contains("Cannot copy a component of type"));
  EXPECT_EQ(copy->GetComponent<Counter>()->copies, 1);
  EXPECT_EQ(copy->GetComponent<Counter>()->runtimeOnly, 0);

  engine::Transform* hidden_copy = copy->transform()->Find("gun/hidden");
  ASSERT_NE(hidden_copy, nullptr);
  EXPECT_FALSE(hidden_copy->gameObject()->activeSelf());
  EXPECT_EQ(journal().lines, (std::vector<std::string>{"gun.Awake", "gun.OnEnable"}));

  // The template is untouched and still inert.
  EXPECT_EQ(templ->name(), "enemy");
  EXPECT_EQ(health->seenHp, -1);
  EXPECT_EQ(health->target.get(), gun);
}

// Holds an event: copyable, the copy starts without the original's handlers.
struct Gauge : Component {
  float level = 0;
  engine::Event<float> changed;
  void Set(float v) {
    level = v;
    changed.Invoke(v);
  }
};

// Not copyable (a mutex) but described: copied field by field.
class Locked : public Component {
 public:
  int count = 0;
  std::string label;
  std::mutex mutex;
  int secret() const { return secret_; }
  void SetSecret(int v) { secret_ = v; }

 private:
  int secret_ = 0;
  // The private list lets the field copy reach secret_. The mutex is not listed because it cannot
  // be assigned; the copy has a new one of its own.
  BOOST_DESCRIBE_CLASS(Locked, (), (count, label), (), (secret_))
};

TEST_F(InstantiateTest, ComponentsThatCannotBeCopiedPlainlyKeepTheirState) {
  GameObject* g = GameObject::Create("panel");
  auto* gauge = g->AddComponent<Gauge>();
  int calls = 0;
  gauge->changed.Add([&](float) { ++calls; });
  // First handler call. The copy's Set adds none, so calls stays 1 until the original's second Set
  // makes it 2.
  gauge->Set(0.7f);
  auto* locked = g->AddComponent<Locked>();
  locked->count = 3;
  locked->label = "kept";
  locked->SetSecret(9);
  // The flag is not among the described fields of Locked, yet the copy is expected to be disabled
  // too.
  locked->SetEnabled(false);

  GameObject* copy = engine::Instantiate(*g);
  ASSERT_NE(copy, nullptr);
  auto* gauge_copy = copy->GetComponent<Gauge>();
  ASSERT_NE(gauge_copy, nullptr);
  EXPECT_FLOAT_EQ(gauge_copy->level, 0.7f);
  EXPECT_TRUE(gauge_copy->changed.empty()) << "handlers stay with the original";
  gauge_copy->Set(0.2f);
  EXPECT_EQ(calls, 1);
  gauge->Set(0.1f);
  EXPECT_EQ(calls, 2);

  auto* locked_copy = copy->GetComponent<Locked>();
  ASSERT_NE(locked_copy, nullptr);
  EXPECT_EQ(locked_copy->count, 3);
  EXPECT_EQ(locked_copy->label, "kept");
  EXPECT_EQ(locked_copy->secret(), 9);
  EXPECT_FALSE(locked_copy->enabled());
  EXPECT_EQ(log.Count(engine::LogType::Error), 0);
}

TEST_F(InstantiateTest, ComponentOverloadReturnsTheCopysComponent) {
  GameObject* g = GameObject::Create("live");
  GameObject* child = GameObject::Create("child", g->transform());
  auto* rec = child->AddComponent<Recorder>("orig");
  rec->updates = 9;
  // Drops the original's own creation calls. The lines checked below come from the copy and still
  // read "orig" because its tag was copied.
  journal().Clear();
  Recorder* copy = engine::Instantiate(*rec);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, rec);
  EXPECT_EQ(copy->updates, 9);
  // Only the component's own object is copied, not its parent "live", so the copy is named after
  // child and becomes a root.
  EXPECT_EQ(copy->gameObject()->name(), "child(Clone)");
  EXPECT_EQ(copy->transform()->parent(), nullptr);
  EXPECT_EQ(journal().lines, (std::vector<std::string>{"orig.Awake", "orig.OnEnable"}));
}

TEST_F(InstantiateTest, ComponentBeingDestroyedIsNotCopied) {
  // Asked for its own copy while going away: refused, never the dying original.
  struct Phoenix : Component {
    bool refused = false;
    void OnDestroy() override {
      try {
        engine::Instantiate(*this);
      } catch (const engine::ArgumentError&) {
        refused = true;
      }
      journal().Add(refused ? "refused" : "copied");
    }
  };
  GameObject* g = GameObject::Create("g");
  Component::DestroyImmediate(g->AddComponent<Phoenix>());
  EXPECT_EQ(journal().lines, (std::vector<std::string>{"refused"}));
  // Only g is left; a copy made during the destruction would have been a second root.
  EXPECT_EQ(scenes.GetActiveScene()->rootCount(), 1);
}

TEST_F(InstantiateTest, PositionedInstanceAndDetachedCopy) {
  Ref<GameObject> parent = GameObject::Create("p");
  parent->transform()->SetLocalPosition({10, 0, 0});
  auto templ = GameObject::CreateDetached("t");
  templ->transform()->SetLocalScale({3, 3, 3});
  // The position is in world space: {11, 1, 0} less the parent's {10, 0, 0} gives local {1, 1, 0}.
  // glm's quaternion takes w first, so (1, 0, 0, 0) means no rotation. The scale is not passed and
  // comes from the template.
  GameObject* g = engine::Instantiate(*templ, {11, 1, 0}, glm::quat(1, 0, 0, 0), parent->transform());
  EXPECT_EQ(g->transform()->localPosition(), glm::vec3(1, 1, 0));
  EXPECT_EQ(g->transform()->localScale(), glm::vec3(3, 3, 3));

  // A detached copy stays out of the scenes and keeps the plain name, without the "(Clone)" that
  // live copies get.
  auto second = engine::InstantiateDetached(*templ);
  EXPECT_TRUE(second->isDetached());
  EXPECT_EQ(second->name(), "t");
}

}  // namespace
