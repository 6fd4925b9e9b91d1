/*
 * Checks which scene an object belongs to, what unloading a scene takes with it, and what lookups
 * by name and by component type can see. New root objects join whichever scene is active at that
 * moment, and a child follows its root when that is moved. The longest test attaches several roots
 * in one call: all are placed in the scene before the first creation call, so an Awake can find
 * roots that come later in the list. Lookups leave out inactive objects unless asked to include
 * them.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "tests/engine/core/core_test_support.h"

using engine::GameObject;
using engine::Ref;
using engine::Scene;

namespace {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { enginetest::journal().Clear(); }
  // Declared before scenes, so it still captures while the scene manager is torn down.
  enginetest::LogCapture log;
  engine::SceneManager scenes;
};

TEST_F(SceneTest, ObjectsGoToTheActiveSceneAndUnloadDestroysThem) {
  Scene* first = scenes.GetActiveScene();
  Scene* level = scenes.CreateScene("level");
  // Scene names are unique. The failed call adds nothing, so the count below is 2: the initial
  // scene and "level".
  EXPECT_THROW(scenes.CreateScene("level"), engine::ArgumentError);
  EXPECT_EQ(scenes.sceneCount(), 2);
  // Creating a scene does not make it active, so this object still goes to the first one.
  GameObject* a = GameObject::Create("a");
  ASSERT_TRUE(scenes.SetActiveScene(level));
  GameObject* b = GameObject::Create("b");
  b->AddComponent<enginetest::Recorder>("b");
  EXPECT_EQ(a->scene(), first);
  EXPECT_EQ(b->scene(), level);
  EXPECT_EQ(level->GetRootGameObjects(), std::vector<GameObject*>{b});

  Scene* unloaded = nullptr;
  scenes.sceneUnloaded().Add([&](Scene* s) { unloaded = s; });
  Ref<GameObject> rb(b);
  scenes.UnloadScene(level);
  EXPECT_FALSE(rb);
  EXPECT_EQ(enginetest::journal().With("b.").back(), "b.OnDestroy");
  // The Scene object is still there to be asked after its unload; it only reports that it is no
  // longer loaded.
  EXPECT_FALSE(level->isLoaded());
  EXPECT_EQ(unloaded, level);
  // The unloaded scene was the active one, so the remaining scene takes over.
  EXPECT_EQ(scenes.GetActiveScene(), first);
  EXPECT_EQ(scenes.GetSceneByName("level"), nullptr);
}

TEST_F(SceneTest, DontDestroyOnLoadSurvivesUnload) {
  Scene* level = scenes.CreateScene("level");
  scenes.SetActiveScene(level);
  GameObject* keep = GameObject::Create("keep");
  GameObject* child = GameObject::Create("child", keep->transform());
  engine::Object::DontDestroyOnLoad(child);  // not a root: refused
  EXPECT_TRUE(log.Contains("only works for root"));
  // A component stands for its object here: passing the transform moves keep, and the child goes
  // along.
  engine::Object::DontDestroyOnLoad(keep->transform());
  EXPECT_EQ(keep->scene(), scenes.dontDestroyOnLoadScene());
  EXPECT_EQ(child->scene(), scenes.dontDestroyOnLoadScene());
  scenes.UnloadScene(level);
  EXPECT_TRUE(keep->IsAlive());
  EXPECT_EQ(GameObject::Find("keep/child"), child);
  EXPECT_EQ(scenes.sceneCount(), 1) << "the DontDestroyOnLoad scene is not counted";
}

TEST_F(SceneTest, FindSeesActiveObjectsOnly) {
  GameObject* canvas = GameObject::Create("Canvas");
  GameObject* panel = GameObject::Create("Panel", canvas->transform());
  // A bare name matches at any depth, while a path with slashes is followed from parent to child.
  EXPECT_EQ(GameObject::Find("Panel"), panel);
  EXPECT_EQ(GameObject::Find("Canvas/Panel"), panel);
  EXPECT_EQ(GameObject::Find("Nope"), nullptr);
  // Panel's own flag stays set; it disappears from the lookup because its parent is inactive.
  canvas->SetActive(false);
  EXPECT_EQ(GameObject::Find("Panel"), nullptr);
  EXPECT_EQ(GameObject::Find("Canvas"), nullptr);
}

TEST_F(SceneTest, RootsAttachedTogetherSeeTheWholeSceneInTheirCreationCalls) {
  // Each Awake looks up objects of every root, earlier or later.
  struct Seeker : engine::Component {
    std::vector<std::string> names;
    bool destroyLast = false;
    void Awake() override {
      std::string found = gameObject()->name() + ":";
      // Adds the name when it is found and a dash when not, so one journal line holds the answers
      // in the order asked.
      for (const std::string& n : names) found += GameObject::Find(n) ? " " + n : " -";
      enginetest::journal().Add(found);
      if (destroyLast) DestroyImmediate(GameObject::Find("Victim"));
    }
  };
  Scene* level = scenes.CreateScene("level");
  std::vector<std::unique_ptr<GameObject>> trees;
  // Puts the Seeker before the Recorder, so a root's lookup line comes ahead of its own Awake
  // line. The returned pointer stays valid when the vector grows, because only the unique_ptrs
  // move and not the objects.
  auto add = [&](const char* name, std::vector<std::string> names) {
    trees.push_back(GameObject::CreateDetached(name));
    auto seeker = engine::NewComponent<Seeker>();
    seeker->names = std::move(names);
    trees.back()->AddComponent(std::move(seeker));
    trees.back()->AddComponent<enginetest::Recorder>(name);
    return trees.back().get();
  };
  add("First", {"Second", "Second/Child", "Off", "First"});
  GameObject::Create("Child", add("Second", {"First", "Child"})->transform());
  // Inactive, so First's lookup of it gives a dash and its own Seeker and Recorder are not called.
  add("Off", {"First"})->SetActive(false);
  add("Last", {"First"});
  trees.insert(trees.begin() + 1, nullptr);  // skipped

  std::vector<GameObject*> roots = GameObject::AttachToScene(std::move(trees), level);
  // The result has one slot for each input, null included, so the indices match: First, null,
  // Second, Off, Last. The scene itself holds only the four real roots.
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(roots[1], nullptr);
  EXPECT_EQ(level->GetRootGameObjects(), (std::vector<GameObject*>{roots[0], roots[2], roots[3], roots[4]}));
  EXPECT_EQ(enginetest::journal().lines,
            (std::vector<std::string>{"First: Second Second/Child - First", "First.Awake", "First.OnEnable",
                                      "Second: First Child", "Second.Awake", "Second.OnEnable", "Last: First",
                                      "Last.Awake", "Last.OnEnable"}));

  // A creation call that destroys a later root: that root gets no calls and
  // comes back null.
  enginetest::journal().Clear();
  std::vector<std::unique_ptr<GameObject>> more;
  more.push_back(GameObject::CreateDetached("Killer"));
  auto killer = engine::NewComponent<Seeker>();
  killer->destroyLast = true;
  more.back()->AddComponent(std::move(killer));
  more.push_back(GameObject::CreateDetached("Victim"));
  more.back()->AddComponent<enginetest::Recorder>("victim");
  Scene* other = scenes.CreateScene("other");
  roots = GameObject::AttachToScene(std::move(more), other);
  EXPECT_NE(roots[0], nullptr);
  EXPECT_EQ(roots[1], nullptr);
  EXPECT_EQ(other->rootCount(), 1);
  // It was never awoken, so its destruction brings no OnDisable or OnDestroy either.
  EXPECT_TRUE(enginetest::journal().With("victim.").empty());
}

TEST_F(SceneTest, ComponentLookupsIncludeBaseTypesAndChildren) {
  struct Base : engine::Component {};
  struct Derived : Base {};
  GameObject* g = GameObject::Create("g");
  auto* d = g->AddComponent<Derived>();
  GameObject* c = GameObject::Create("c", g->transform());
  auto* cb = c->AddComponent<Base>();
  GameObject* off = GameObject::Create("off", g->transform());
  auto* ob = off->AddComponent<Base>();
  off->SetActive(false);

  // The Derived component answers to its base type.
  EXPECT_EQ(g->GetComponent<Base>(), d);
  EXPECT_EQ(d->GetComponent<engine::Transform>(), g->transform());
  EXPECT_EQ(g->GetComponents<Base>(), std::vector<Base*>{d});
  // c has no Derived of its own, so the search climbs to g.
  EXPECT_EQ(c->GetComponentInParent<Derived>(), d);
  // The object's own component comes first, then those of its children in order; true adds the
  // inactive ones.
  EXPECT_EQ(g->GetComponentsInChildren<Base>(), (std::vector<Base*>{d, cb}));
  EXPECT_EQ(g->GetComponentsInChildren<Base>(true), (std::vector<Base*>{d, cb, ob}));
  // The starting object gets no exception: off is inactive, so even its own component is skipped.
  EXPECT_EQ(off->GetComponentInChildren<Base>(), nullptr);
  EXPECT_EQ(off->GetComponentInChildren<Base>(true), ob);
}

}  // namespace
