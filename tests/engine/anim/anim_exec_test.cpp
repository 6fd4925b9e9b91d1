// A script run by the program drives clips, curves, an animator and a
// timeline.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Writes a Lua script to a scratch folder, runs it with the built program in a child process and
// judges the run by its exit status and printed text. The checks on animation are the asserts
// inside the script; this side sees only the outcome. The script's last statement prints a marker,
// so finding it shows that the asserts before it held.
TEST(AnimExec, AScriptDrivesClipsAnAnimatorAndATimeline) {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                       ("anim-exec-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "anim.lua";
  // The temporary stream closes the file before the program opens it. In the script, ping-pong at
  // 1.25 s is 0.25 s back from the end, so x is 10 * 0.75 = 7.5, and the event at 0.5 has been
  // passed only on the way out. Each yield lets the program run a frame, which the animator needs
  // to act on the trigger. The timeline is advanced by hand: 0.25 s lies inside the 0.5 s Door
  // clip, 0.75 s past its end.
  std::ofstream(script) << R"(
    local go = engine.GameObject("Hero")
    local anim = go:AddComponent("Animation")
    anim.playAutomatically = false
    local clip = engine.AnimationClip()
    clip.name = "slide"
    clip:SetCurve("", "Transform", "localPosition.x", engine.AnimationCurve.Linear(0, 0, 1, 10))
    clip.wrapMode = engine.WrapMode.PingPong
    local ev = engine.AnimationEvent()
    ev.time = 0.5
    ev.functionName = "Nobody"
    clip:AddEvent(ev)
    anim:AddClip(clip, "slide")
    local heard = {}
    anim.onEvent:Add(function(fn, s, i, f) heard[#heard + 1] = fn end)
    assert(anim:Play("slide"))
    anim:Advance(1.25)
    assert(#heard == 1 and heard[1] == "Nobody", #heard)
    assert(math.abs(go.transform.localPosition.x - 7.5) < 1e-4, go.transform.localPosition.x)
    assert(#clip.events == 1 and clip.events[1].time == 0.5)
    assert(anim:GetState("slide").normalizedTime == 1.25)

    local c = engine.AnimationCurve.EaseInOut(0, 0, 1, 1)
    assert(math.abs(c:Evaluate(0.5) - 0.5) < 1e-6)
    local n = engine.Mathf.PerlinNoise(0.3, 0.7)
    assert(n >= 0 and n <= 1 and n == engine.Mathf.PerlinNoise(0.3, 0.7))

    local ctl = engine.AnimatorController.FromJson("hero", [[{
      "parameters": [{"name": "Go", "type": "Trigger"}],
      "layers": [{"states": [{"name": "Idle", "clip": {"length": 1}}, {"name": "Walk", "clip": {"length": 2}}],
                  "transitions": [{"from": "Idle", "to": "Walk", "conditions": [{"parameter": "Go"}]}]}]}]])
    local animator = go:AddComponent("Animator")
    animator.runtimeAnimatorController = ctl
    local entered = {}
    animator.onStateEnter:Add(function(layer, hash) entered[#entered + 1] = hash end)
    coroutine.yield()
    animator:SetTrigger("Go")
    coroutine.yield()
    local info = animator:GetCurrentAnimatorStateInfo(0)
    assert(info:IsName("Walk") and info.length == 2, "not walking")
    assert(entered[#entered] == engine.Animator.StringToHash("Walk"))
    assert(#ctl.animationClips == 2)

    local tl = engine.TimelineAsset.FromJson("cut", [[{"tracks": [
      {"name": "Door", "type": "Activation", "clips": [{"start": 0, "duration": 0.5}]}]}]])
    local door = engine.GameObject("Door")
    local dir = go:AddComponent("PlayableDirector")
    dir.playOnAwake = false
    dir:SetGenericBinding("Door", door)
    local stopped = false
    dir.stopped:Add(function() stopped = true end)
    dir:Play(tl)
    dir:Advance(0.25)
    assert(door.activeSelf and dir.time == 0.25)
    dir:Advance(0.5)
    assert(not door.activeSelf and stopped and dir.state == engine.PlayState.Paused)
    print("anim ok")
  )";
  std::string out;
  // popen captures standard output only; 2>&1 adds the error stream, so a failed assert's message
  // appears in the test report.
  FILE* p = ::popen((std::string(OSTREL_PROGRAM) + " exec " + script.string() + " --seconds 20 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  // Reading on until fread returns 0 drains the pipe, so the child cannot block on a full one
  // while pclose waits for it.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  // The exit code means something only if the child exited by itself; one ended by a signal fails
  // the first half.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("anim ok"), std::string::npos) << out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
