/*
 * Pins down which calls a component gets, in what order, and when objects really go away. Recorder
 * components write each call into a shared journal, and the tests compare its lines after driving
 * frames by hand. Creation calls come at once on live, active objects, while Start waits for the
 * next update; detached trees get no calls until they are attached or copied. Several tests
 * destroy objects from inside their own calls, where the engine has to notice that the object is
 * gone before it goes on. Weak references tell afterwards whether something still exists, since
 * raw pointers would dangle.
 */
#include <gtest/gtest.h>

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

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { journal().Clear(); }
  // Runs one frame. The order matters: queued destroys come last, so an object marked during the
  // frame still gets its Update and LateUpdate. Start has no step of its own here; pending ones
  // are called in RunUpdate, ahead of the updates.
  void Frame() {
    scenes.RunUpdate();
    scenes.RunLateUpdate();
    scenes.RunDestroys();
  }
  // Declared before scenes and so destroyed after it, which keeps the capture in place during
  // teardown.
  enginetest::LogCapture log;
  engine::SceneManager scenes;
};

using Lines = std::vector<std::string>;

TEST_F(Lifecycle, AddComponentCallsAwakeAndEnableAtOnceAndStartBeforeFirstUpdate) {
  GameObject* g = GameObject::Create("g");
  g->AddComponent<Recorder>("a");
  EXPECT_EQ(journal().lines, (Lines{"a.Awake", "a.OnEnable"}));
  Frame();
  Frame();
  // Two frames give two rounds of Update and LateUpdate but a single Start.
  EXPECT_EQ(journal().lines, (Lines{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate", "a.Update",
                                    "a.LateUpdate"}));
}

TEST_F(Lifecycle, EveryAwakeOfATreeRunsBeforeAnyStart) {
  // A scene of several objects built detached, then attached in one go, and
  // an instance of a template: all creation calls come before the first Start.
  auto tree = GameObject::CreateDetached("root");
  tree->AddComponent<Recorder>("root");
  GameObject* child = GameObject::Create("child", tree->transform());
  child->AddComponent<Recorder>("child");
  GameObject::Create("grandchild", child->transform())->AddComponent<Recorder>("grand");
  EXPECT_TRUE(journal().lines.empty()) << "templates are inert";

  // Attaching hands the tree to the scene and makes its creation calls before returning, so no
  // frame is needed for the lines checked below.
  GameObject::Attach(std::move(tree));
  auto templ = GameObject::CreateDetached("t");
  templ->AddComponent<Recorder>("t1");
  GameObject::Create("tc", templ->transform())->AddComponent<Recorder>("t2");
  engine::Instantiate(*templ);

  // Awake and OnEnable come as a pair for each component, parent before child. An Awake therefore
  // cannot count on a later component having been awoken, only on no Start having run.
  EXPECT_EQ(journal().lines, (Lines{"root.Awake", "root.OnEnable", "child.Awake", "child.OnEnable", "grand.Awake",
                                    "grand.OnEnable", "t1.Awake", "t1.OnEnable", "t2.Awake", "t2.OnEnable"}));
  journal().Clear();
  Frame();
  EXPECT_EQ(journal().With("root.")[0], "root.Start");
  // last_start moves up with each Start found and ends on the last; first_update begins past the
  // end and is pulled down to the earliest. A line such as "root.LateUpdate" does not end with
  // ".Update", dot included, so it is not mistaken for one.
  std::size_t last_start = 0, first_update = journal().lines.size();
  for (std::size_t i = 0; i < journal().lines.size(); ++i) {
    const auto& l = journal().lines[i];
    if (l.ends_with(".Start")) last_start = i;
    if (l.ends_with(".Update")) first_update = std::min(first_update, i);
  }
  EXPECT_EQ(journal().With("").size(), 15u);  // 5 x (Start, Update, LateUpdate)
  EXPECT_LT(last_start, first_update);
}

TEST_F(Lifecycle, InactiveObjectsGetNoCallsUntilActivated) {
  GameObject* parent = GameObject::Create("parent");
  parent->SetActive(false);
  GameObject* child = GameObject::Create("child", parent->transform());
  // The component exists from here on, but its Awake is put off until every parent is active,
  // although child's own flag is set.
  auto* r = child->AddComponent<Recorder>("c");
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  Frame();
  EXPECT_TRUE(journal().lines.empty()) << "no Awake under an inactive parent";

  parent->SetActive(true);
  EXPECT_EQ(journal().lines, (Lines{"c.Awake", "c.OnEnable"}));
  Frame();
  EXPECT_EQ(r->updates, 1);

  journal().Clear();
  // The frame that follows leaves no line, since an inactive object gets no updates.
  parent->SetActive(false);
  Frame();
  parent->SetActive(true);
  Frame();
  EXPECT_EQ(journal().lines, (Lines{"c.OnDisable", "c.OnEnable", "c.Update", "c.LateUpdate"}))
      << "Awake and Start only once";

  journal().Clear();
  r->SetEnabled(false);
  Frame();
  r->SetEnabled(true);
  // Enabling what is already enabled does nothing, so only one OnEnable is expected.
  r->SetEnabled(true);
  EXPECT_EQ(journal().lines, (Lines{"c.OnDisable", "c.OnEnable"}));
  EXPECT_TRUE(r->isActiveAndEnabled());
}

TEST_F(Lifecycle, DisabledComponentIsAwokenButNotStartedUntilEnabled) {
  auto tree = GameObject::CreateDetached("g");
  auto* r = tree->AddComponent<Recorder>("d");
  // Done while the tree is inert, so attaching finds the component already disabled and calls
  // Awake without OnEnable.
  r->SetEnabled(false);
  GameObject::Attach(std::move(tree));
  Frame();
  EXPECT_EQ(journal().lines, (Lines{"d.Awake"}));
  // OnEnable comes inside this call; Start, which was held back, follows in the next frame.
  r->SetEnabled(true);
  Frame();
  EXPECT_EQ(journal().lines, (Lines{"d.Awake", "d.OnEnable", "d.Start", "d.Update", "d.LateUpdate"}));
}

TEST_F(Lifecycle, ExceptionInOneComponentIsLoggedAndOthersRun) {
  GameObject* g = GameObject::Create("g");
  auto* bad = g->AddComponent<Recorder>("bad");
  bad->throwInUpdate = true;
  auto* good = g->AddComponent<Recorder>("good");
  // Built by hand because AddComponent calls Awake at once, so throwInAwake has to be set before.
  // The object takes ownership through the unique_ptr, and the raw pointer is kept for the checks.
  auto* bad_awake = new Recorder("awake");
  bad_awake->throwInAwake = true;
  g->AddComponent(std::unique_ptr<Component>(bad_awake));
  // A throwing Awake does not cost the component its OnEnable, which is the very next line.
  EXPECT_EQ(journal().IndexOf("awake.OnEnable"), journal().IndexOf("awake.Awake") + 1);
  Frame();
  Frame();
  // Called again in the second frame: an exception does not switch a component off.
  EXPECT_EQ(bad->updates, 2);
  EXPECT_EQ(good->updates, 2);
  EXPECT_EQ(bad_awake->updates, 2);
  // One failed Awake and two failed updates, one for each frame.
  EXPECT_EQ(log.Count(engine::LogType::Exception), 3);
  EXPECT_TRUE(log.Contains("update failed"));
}

TEST_F(Lifecycle, DestroyTakesEffectAtTheEndOfTheFrame) {
  GameObject* g = GameObject::Create("g");
  g->AddComponent<Recorder>("p");
  GameObject* child = GameObject::Create("child", g->transform());
  child->AddComponent<Recorder>("c");
  Ref<GameObject> ref(g), child_ref(child);
  Ref<Recorder> comp_ref = child->GetComponent<Recorder>();
  Frame();
  journal().Clear();

  // Only marks the object. Both it and its child still get the rest of this frame's calls.
  GameObject::Destroy(g);
  EXPECT_TRUE(ref) << "still there until the end of the frame";
  scenes.RunUpdate();
  scenes.RunLateUpdate();
  EXPECT_EQ(journal().lines, (Lines{"p.Update", "c.Update", "p.LateUpdate", "c.LateUpdate"}));
  journal().Clear();
  scenes.RunDestroys();
  // The whole tree is disabled before the first OnDestroy, parent before child in both rounds, so
  // an OnDisable can still reach the other objects of the tree.
  EXPECT_EQ(journal().lines, (Lines{"p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"}));
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(child_ref, nullptr);
  EXPECT_FALSE(comp_ref);
  // Using a dead reference throws instead of reading freed memory. The cast to void marks the
  // unused result as intended.
  EXPECT_THROW((void)comp_ref->tag, engine::NullReferenceError);
  EXPECT_EQ(scenes.GetActiveScene()->rootCount(), 0);
  EXPECT_EQ(scenes.updateReceiverCount(), 0u);
}

TEST_F(Lifecycle, DestroyImmediateAndDelayedDestroy) {
  GameObject* a = GameObject::Create("a");
  a->AddComponent<Recorder>("a");
  Ref<GameObject> ra(a);
  GameObject::DestroyImmediate(a);
  EXPECT_FALSE(ra);
  EXPECT_EQ(journal().With("a.").back(), "a.OnDestroy");

  GameObject* b = GameObject::Create("b");
  Ref<GameObject> rb(b);
  scenes.SetTime(10);
  // Due at 10 + 2 = 12. The frame at 11.5 keeps the object and the one at exactly 12 removes it,
  // so the due time itself counts.
  GameObject::Destroy(b, 2.0f);
  scenes.SetTime(11.5);
  Frame();
  EXPECT_TRUE(rb);
  scenes.SetTime(12);
  Frame();
  EXPECT_FALSE(rb);
}

TEST_F(Lifecycle, DestroyingAComponentLeavesItsObject) {
  GameObject* g = GameObject::Create("g");
  auto* r = g->AddComponent<Recorder>("x");
  Ref<Recorder> rr(r);
  // Takes effect inside the call, so the reference is dead without a frame being run.
  Component::DestroyImmediate(r);
  EXPECT_FALSE(rr);
  EXPECT_EQ(g->GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(journal().lines, (Lines{"x.Awake", "x.OnEnable", "x.OnDisable", "x.OnDestroy"}));
  // The transform cannot go on its own.
  Component::DestroyImmediate(g->transform());
  EXPECT_NE(g->transform(), nullptr);
  EXPECT_TRUE(log.Contains("Can't destroy Transform"));
}

TEST_F(Lifecycle, SelfDestroyDuringUpdateAndAddDuringUpdate) {
  struct Killer : Component {
    // Frees the object and this component with it in the middle of the update pass, so nothing may
    // follow this call.
    void Update() override { DestroyImmediate(gameObject()); }
  };
  struct Spawner : Component {
    int n = 0;
    void Update() override {
      // Only the first Update spawns, which leaves a single "s" to follow over both frames.
      if (n++ == 0) GameObject::Create("spawned")->AddComponent<Recorder>("s");
    }
  };
  GameObject::Create("k")->AddComponent<Killer>();
  GameObject::Create("sp")->AddComponent<Spawner>();
  auto* after = GameObject::Create("after")->AddComponent<Recorder>("after");
  Frame();
  // Neither the removal nor the addition during the pass makes it skip this component or call it
  // twice.
  EXPECT_EQ(after->updates, 1);
  EXPECT_EQ(GameObject::Find("k"), nullptr);
  EXPECT_EQ(journal().With("s."), (Lines{"s.Awake", "s.OnEnable"})) << "a new component starts next frame";
  Frame();
  EXPECT_EQ(journal().With("s."), (Lines{"s.Awake", "s.OnEnable", "s.Start", "s.Update", "s.LateUpdate"}));
}

TEST_F(Lifecycle, CallThatDestroysItsObjectEndsTheRemainingCallsOfThatObject) {
  // A component whose creation or disable call destroys the whole tree; the
  // engine must not touch the freed objects afterwards.
  struct Wrecker : Component {
    // Picks the call that destroys: true lets Awake take down the tree from its root, false lets
    // OnDisable take its own object.
    bool onAwake = true;
    void Awake() override {
      journal().Add("wrecker.Awake");
      if (onAwake) DestroyImmediate(transform()->root()->gameObject());
    }
    void OnDisable() override {
      journal().Add("wrecker.OnDisable");
      if (!onAwake) DestroyImmediate(gameObject());
    }
  };
  auto tree = GameObject::CreateDetached("root");
  GameObject* child = GameObject::Create("child", tree->transform());
  child->AddComponent<Wrecker>();
  child->AddComponent<Recorder>("after");
  GameObject::Create("sibling", tree->transform())->AddComponent<Recorder>("sibling");
  // The root is already destroyed when Attach returns, so the result is held in a Ref and has to
  // read as dead. The Recorder next to the Wrecker and the sibling are never awoken.
  Ref<GameObject> root = GameObject::Attach(std::move(tree));
  EXPECT_FALSE(root);
  EXPECT_EQ(journal().lines, (Lines{"wrecker.Awake"}));
  // Nothing is left to update; the frame would run into any entry for the freed objects still
  // waiting in a queue.
  Frame();

  journal().Clear();
  GameObject* g = GameObject::Create("g");
  auto wrecker = engine::NewComponent<Wrecker>();
  // Set before adding, because Awake runs inside AddComponent and would destroy the object there.
  wrecker->onAwake = false;
  g->AddComponent(std::move(wrecker));
  g->AddComponent<Recorder>("next");
  Ref<GameObject> rg(g);
  g->SetActive(false);
  EXPECT_FALSE(rg);
  // The destruction runs nested inside wrecker's OnDisable, so that call is not repeated, while
  // next still gets both of its closing calls. Wrecker has no OnDestroy line because it does not
  // override it.
  EXPECT_EQ(journal().lines, (Lines{"wrecker.Awake", "next.Awake", "next.OnEnable", "wrecker.OnDisable",
                                    "next.OnDisable", "next.OnDestroy"}));
  Frame();
}

// A component that destroys itself in one of its calls ("there is one
// already"), the way scripts do.
struct Quitter : Component {
  // With the default, a plain AddComponent<Quitter>() on a live object destroys the component
  // before the caller can change anything.
  enum class When { Awake, OnEnable, OnDisable } when = When::Awake;
  bool wholeObject = false;
  // The cast gives both branches one type, since a GameObject and a component meet only in a base
  // class. Once this returns, the component may be freed, so the callers do nothing after it.
  void Go() { DestroyImmediate(wholeObject ? static_cast<engine::Object*>(gameObject()) : this); }
  void Awake() override {
    if (when == When::Awake) Go();
  }
  void OnEnable() override {
    if (when == When::OnEnable) Go();
  }
  void OnDisable() override {
    // Written first because Go may free this component.
    journal().Add("quitter.OnDisable");
    if (when == When::OnDisable) Go();
  }
  void OnDestroy() override { journal().Add("quitter.OnDestroy"); }
};

TEST_F(Lifecycle, ComponentThatDestroysItselfInACreationCall) {
  for (Quitter::When when : {Quitter::When::Awake, Quitter::When::OnEnable}) {
    SCOPED_TRACE(static_cast<int>(when));
    journal().Clear();
    // Added to a live object: AddComponent answers null, never the freed component.
    GameObject* g = GameObject::Create("g");
    auto q = engine::NewComponent<Quitter>();
    // On a live object this cannot wait until after AddComponent, which already makes the creation
    // calls.
    q->when = when;
    EXPECT_EQ(g->AddComponent(std::move(q)), nullptr);
    // Only the transform is left.
    EXPECT_EQ(g->componentCount(), 1);

    // In a template made live: the next component on the object gets every call.
    auto tpl = GameObject::CreateDetached("prefab");
    // A detached tree makes no creation calls, so here the typed form returns a living component
    // that can still be set up.
    tpl->AddComponent<Quitter>()->when = when;
    tpl->AddComponent<Recorder>("next");
    GameObject* live = GameObject::Attach(std::move(tpl));
    ASSERT_NE(live, nullptr);
    Frame();
    // The transform and the Recorder; the Quitter removed itself while the tree was attached.
    EXPECT_EQ(live->componentCount(), 2);
    EXPECT_EQ(journal().With("next."), (Lines{"next.Awake", "next.OnEnable", "next.Start", "next.Update",
                                              "next.LateUpdate"}));
    // Clears away both objects so that the second round starts without leftovers that would add
    // lines.
    engine::Object::DestroyImmediate(live);
    engine::Object::DestroyImmediate(g);
  }
  EXPECT_EQ(GameObject::Create("h")->AddComponent<Quitter>(), nullptr) << "the typed form too";
}

TEST_F(Lifecycle, OnDisableThatDestroysItsObjectWhileItsComponentIsDestroyed) {
  GameObject* g = GameObject::Create("g");
  auto* q = g->AddComponent<Quitter>();
  ASSERT_EQ(q, nullptr);  // Awake is the default: make one that waits for OnDisable
  auto waiting = engine::NewComponent<Quitter>();
  waiting->when = Quitter::When::OnDisable;
  waiting->wholeObject = true;
  Component* c = g->AddComponent(std::move(waiting));
  g->AddComponent<Recorder>("other");
  // Taken while g is alive; after the destruction below the raw pointer must not be used.
  Ref<GameObject> rg(g);
  journal().Clear();
  // The destruction re-enters itself: the component's OnDisable destroys g, which disables and
  // destroys "other" and frees the component too. When control comes back to this outer call, the
  // component it was destroying no longer exists.
  Component::DestroyImmediate(c);
  EXPECT_FALSE(rg);
  EXPECT_EQ(journal().lines, (Lines{"quitter.OnDisable", "other.OnDisable", "other.OnDestroy"}))
      << "the object went with its calls; the component's own OnDestroy is not reached afterwards";
  Frame();
}

TEST_F(Lifecycle, AddingTheTransformTypeAnObjectHasKeepsAndReturnsIt) {
  GameObject* g = GameObject::Create("g");
  engine::Transform* before = g->transform();
  engine::Transform* t = g->AddComponent<engine::Transform>();
  EXPECT_EQ(t, before);
  // Written through the returned pointer and read back through the object, which shows that they
  // are the same transform.
  t->SetLocalPosition({1, 2, 3});
  EXPECT_EQ(g->transform()->localPosition(), glm::vec3(1, 2, 3));
  EXPECT_TRUE(log.Contains("already has a transform of that type"));
}

TEST_F(Lifecycle, OnlyOverridersAreUpdated) {
  struct Plain : Component {};
  struct Updates : Component {
    void Update() override {}
  };
  for (int i = 0; i < 3; ++i) GameObject::Create()->AddComponent<Plain>();
  GameObject::Create()->AddComponent<Updates>();
  Frame();
  // Three Plain components, one Updates and four transforms exist, yet only one is counted.
  // Overriding Update is what registers a component, even with an empty body.
  EXPECT_EQ(scenes.updateReceiverCount(), 1u);
}

TEST_F(Lifecycle, TemplatesAreInert) {
  auto templ = GameObject::CreateDetached("t");
  auto* r = templ->AddComponent<Recorder>("t");
  // On a live object this pair would bring OnDisable and OnEnable; in a detached tree it only
  // changes the flag.
  templ->SetActive(false);
  templ->SetActive(true);
  Frame();
  EXPECT_TRUE(journal().lines.empty());
  EXPECT_EQ(r->updates, 0);
  EXPECT_TRUE(templ->isDetached());
  EXPECT_EQ(GameObject::Find("t"), nullptr);
  GameObject::DestroyImmediate(templ.get());  // refused: its owner releases it
  // The unique_ptr still owns the object and frees it at the end of the test.
  EXPECT_TRUE(templ->IsAlive());
}

}  // namespace
