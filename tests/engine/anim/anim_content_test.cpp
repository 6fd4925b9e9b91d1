// Clips, controllers and timelines as files, referenced from a template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/anim/anim_components.h"
#include "engine/anim/animation.h"
#include "engine/anim/animator.h"
#include "engine/anim/playable_director.h"
#include "engine/assets/resources.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/runtime/application.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Writes a clip, a controller, a timeline and a template as JSON files in a scratch folder, loads
// the template through Resources and steps two copies of it. The fixture points Resources at the
// folder before the test body runs, and each file has to be written before the load that refers to
// it. Time moves only through app.Step, so the expected angles and state times follow from the
// step lengths.
class AnimContentTest : public ::testing::Test {
 protected:
  AnimContentTest() {
    RegisterAnimComponents();
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // An empty variable counts as unset here. The process id keeps test processes that run side by
    // side out of each other's folder.
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("anim-content-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "Resources" / "Anim");
    Resources::SetRoot(dir_ / "Resources");
  }
  ~AnimContentTest() override {
    Resources::SetRoot({});
    ProcessReset::ResetAll();
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the process.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& rel, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before a load reads it.
    std::ofstream(dir_ / "Resources" / rel, std::ios::binary) << text;
  }

  Application app;
  fs::path dir_;
};

TEST_F(AnimContentTest, ATemplateCarriesPlayersOfFilesAndCopiesBindTheirOwnObjects) {
  // Both tangents equal the slope of 90 degrees a second, which makes the curve a straight line:
  // 0.5 s gives 45.
  Write("Anim/Spin.anim", R"({"length": 1, "curves": [
      {"type": "Transform", "property": "localEulerAngles.z", "keys": [[0, 0, 90, 90], [1, 90, 90, 90]]}]})");
  Write("Anim/Hero.controller", R"({"parameters": [{"name": "Go", "type": "Trigger"}],
      "layers": [{"states": [{"name": "Idle"}, {"name": "Walk", "clip": {"length": 1, "wrapMode": "Loop"}}],
                  "transitions": [{"to": "Walk", "conditions": [{"parameter": "Go"}]}]}]})");
  Write("Anim/Cut.playable", R"({"tracks": [{"name": "Door", "type": "Activation", "clips": [{"start": 0, "duration": 1}]}]})");
  Write("Anim/Hero.prefab", R"({"name": "Hero", "components": [
        {"type": "Animation", "fields": {"clip": {"resource": "Anim/Spin"}}},
        {"type": "Animator", "fields": {"runtimeAnimatorController": {"resource": "Anim/Hero"}, "speed": 2}},
        {"type": "PlayableDirector", "fields": {"playableAsset": {"resource": "Anim/Cut"},
                                                "bindings": [{"track": "Door", "object": "Hero/Door"}]}}],
      "children": [{"name": "Door", "active": false}]})");
  auto tmpl = Resources::Load<GameObject>("Anim/Hero");
  ASSERT_TRUE(tmpl);
  GameObject* a = Instantiate(*tmpl);
  GameObject* b = Instantiate(*tmpl);
  ASSERT_TRUE(a && b);
  app.Step(0.5f);
  for (GameObject* go : {a, b}) {
    EXPECT_NEAR(go->transform()->localEulerAngles().z, 45, 1e-3f);
    EXPECT_TRUE(go->transform()->Find("Door")->gameObject()->activeSelf());
    auto* animator = go->GetComponent<Animator>();
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  }
  // The binding was written as the path "Hero/Door"; in the copy it has to resolve to the copy's
  // own child.
  EXPECT_EQ(a->GetComponent<PlayableDirector>()->GetGenericBinding("Door"), a->transform()->Find("Door")->gameObject());
  a->GetComponent<Animator>()->SetTrigger("Go");
  app.Step(0.25f);  // Walk is entered at its start ...
  EXPECT_FLOAT_EQ(a->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0).normalizedTime, 0);
  app.Step(0.25f);  // ... and plays from the next frame
  auto info = a->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Walk"));
  // Walk has advanced by 0.25 s * 2 = 0.5 s of its 1 s clip. The reported length is divided by the
  // speed as well: 1 / 2 = 0.5.
  EXPECT_FLOAT_EQ(info.normalizedTime, 0.5f);  // speed 2
  EXPECT_FLOAT_EQ(info.length, 0.5f);
  EXPECT_TRUE(b->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  // The steps now add up to 1.5 s, past the end of the 1 s Door clip.
  app.Step(0.5f);  // the timeline ends
  EXPECT_EQ(a->GetComponent<PlayableDirector>()->state(), PlayState::Paused);
}

}  // namespace
}  // namespace engine
