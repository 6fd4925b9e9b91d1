/*
 * Plays sounds from small tab-separated tables and checks what comes back: the source, the group
 * that belongs to the row, the number of sources out of the pool and the number of holds on loaded
 * clips. The fixture's clips last one second, and its Step advances the application and then ticks
 * the managers, which is when ended sounds are reclaimed. Timings are therefore chosen to fall
 * clearly before or after a clip's end, a minimum interval or a cache time. Rows marked
 * asynchronous get their clip when the test lets the memory loader complete.
 */
#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "engine/audio/audio_output.h"
#include "engine/core/game_object.h"
#include "lua/lua.h"

namespace ostrel::testing {
namespace {

class AudioSystemTest : public AudioFixture {};

// id  key  name  ab  clips  async  loop  music  max  interval  group  exclusive  cache
TEST_F(AudioSystemTest, Admission) {
  auto& audio = Audio(
      "1\tTWO\t\taudio/sfx\ta\t0\t0\t0\t2\t0\t0\t\t10\n"
      "2\tSPACED\t\taudio/sfx\tb\t0\t0\t0\t0\t0.5\t0\t\t10\n"
      "3\tMANY\t\taudio/sfx\tc\t0\t0\t0\t0\t0\t0\t\t10\n");
  // Max 2: the third copy is refused until one has ended and the next tick reclaimed it.
  EXPECT_NE(audio.PlayAudio(1), nullptr);
  EXPECT_NE(audio.PlayAudio(1), nullptr);
  EXPECT_EQ(audio.PlayAudio(1), nullptr);
  // 0.6 s in all, so both one-second copies still play. The next two frames reach 1.2 s, and the
  // tick after the last one frees their places.
  Step(0.3f, 2);
  EXPECT_EQ(audio.PlayAudio(1), nullptr) << "still two playing";
  Step(0.3f, 2);
  EXPECT_NE(audio.PlayAudio(1), nullptr);

  // MinInterval 0.5: the first play of the run is accepted, one 0.2 s later refused.
  EXPECT_NE(audio.PlayAudio(2), nullptr);
  Step(0.2f);
  EXPECT_EQ(audio.PlayAudio(2), nullptr);
  // 0.6 s after the accepted play but only 0.4 s after the refused one, so a refusal must not
  // restart the interval.
  Step(0.4f);
  EXPECT_NE(audio.PlayAudio(2), nullptr);

  // The pool keeps 8 idle sources; more can play at once.
  AudioSourcePool* pool = audio.pool();
  Step(2.0f, 2);
  const int idleBefore = pool->count();
  // Row 3 has 0 for both Max and MinInterval, which sets no limit: ten plays in one frame are
  // accepted.
  for (int i = 0; i < 10; ++i) ASSERT_NE(audio.PlayAudio(3), nullptr) << i;
  EXPECT_EQ(pool->activeCount(), 10);
  Step(2.0f, 2);
  // Ten sources came back, but the pool keeps no more than eight of them.
  EXPECT_EQ(pool->count(), 8);
  EXPECT_EQ(pool->activeCount(), 0);
  EXPECT_GE(idleBefore, 0);
}

TEST_F(AudioSystemTest, ExclusionCacheAndHolds) {
  // Row 1 stops row 2 through its exclusive list, and row 4 names itself there. Rows 1, 2 and 4
  // are cached for 0 s, row 3 for 10 s.
  auto& audio = Audio(
      "1\tA\t\taudio/sfx\ta\t0\t0\t0\t0\t0\t0\t2\t0\n"
      "2\tB\t\taudio/sfx\tloop\t0\t1\t0\t0\t0\t0\t\t0\n"
      "3\tC\t\taudio/sfx\tc\t0\t0\t0\t0\t0\t0\t\t10\n"
      "4\tSELF\t\taudio/sfx\tb\t0\t0\t0\t0\t0\t0\t4\t0\n");
  engine::AudioSource* b = audio.PlayAudio(2);
  ASSERT_NE(b, nullptr);
  Step(5.0f);
  EXPECT_TRUE(b->isPlaying()) << "a looping row plays on";
  EXPECT_EQ(TotalHolds(), 1);
  audio.PlayAudio(1);
  EXPECT_EQ(audio.FindGroup(2), nullptr) << "B was stopped and, cached for 0 s, dropped";
  EXPECT_EQ(audio.pool()->activeCount(), 1) << "B's source went back (and now plays A)";
  // Longer than A's one second: its group ends, is dropped at once and gives up the hold on its
  // clip.
  Step(1.5f);
  EXPECT_EQ(TotalHolds(), 0);
  EXPECT_EQ(audio.audioGroupCount(), 0);

  // Cached for 10 s of game time after it fell silent.
  audio.PlayAudio(3);
  Step(1.5f);
  ASSERT_NE(audio.FindGroup(3), nullptr);
  EXPECT_FALSE(audio.FindGroup(3)->isPlaying());
  Step(8.0f);
  EXPECT_NE(audio.PlayAudio(3), nullptr) << "replayed within the cache time";
  EXPECT_EQ(TotalHolds(), 1) << "the cached clip played again, no new hold";
  Step(1.5f);
  // The silence is timed from the tick that noticed the end: 9.9 s is still within the 10, and 0.2
  // s more goes past it. Timed from the clip's own end, half a second earlier, the group would
  // already be gone here.
  Step(9.9f);
  EXPECT_NE(audio.FindGroup(3), nullptr);
  Step(0.2f);
  EXPECT_EQ(audio.FindGroup(3), nullptr);
  EXPECT_EQ(TotalHolds(), 0);

  // A row that lists itself among the sounds it stops still plays.
  EXPECT_NE(audio.PlayAudio(4), nullptr);
  // The second play finds its own group sounding and listed to be stopped, with a cache time of 0.
  // It must still get a source, without the destroyed-group message in the log.
  EXPECT_NE(audio.PlayAudio(4), nullptr);
  EXPECT_EQ(log_->Count("AudioGroup is destroyed"), 0);
}

TEST_F(AudioSystemTest, RemoveGroupStopsAndReleases) {
  auto& audio = Audio("2\tB\t\taudio/sfx\tloop\t0\t1\t0\t0\t0\t0\t\t-1\n");
  engine::AudioSource* src = audio.PlayAudio(2);
  ASSERT_NE(src, nullptr);
  // RemoveGroup takes the group's own ID, not the table row's id.
  int groupId = audio.FindGroup(2)->ID();
  audio.RemoveGroup(groupId);
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(audio.audioGroupCount(), 0);
  EXPECT_EQ(audio.pool()->activeCount(), 0);
  EXPECT_EQ(TotalHolds(), 0);
}

// Asynchronous rows: a stop before the clip arrives, with the group dropped
// at once or cached; and two loads of different clips in flight.
TEST_F(AudioSystemTest, AsynchronousArrivals) {
  auto& audio = Audio(
      "5\tNOW\t\taudio/sfx\ta\t1\t0\t0\t0\t0\t0\t\t0\n"
      "6\tLATER\t\taudio/sfx\tb\t1\t0\t0\t0\t0\t0\t\t5\n"
      "7\tMIX\t\taudio/sfx\ta=1,b=1\t1\t0\t0\t0\t0\t0\t\t-1\n");
  for (int id : {5, 6}) {
    // A source is handed out before its clip has loaded, so a stop can come first. The late
    // arrival must then neither start the source nor leave a hold behind.
    engine::AudioSource* src = audio.PlayAudio(id);
    ASSERT_NE(src, nullptr);
    audio.StopAudio(id);
    loader_->CompleteAll();
    EXPECT_FALSE(src->isPlaying()) << id;
    EXPECT_EQ(audio.pool()->activeCount(), 0) << id;
    // Outlasts row 6's cache time of 5 s, so the same checks fit both rows.
    Step(6.0f);
    EXPECT_EQ(TotalHolds(), 0) << id;
    EXPECT_EQ(audio.FindGroup(id), nullptr) << id;
  }

  // Until two plays picked different clips, keep asking.
  engine::AudioSource* first = nullptr;
  engine::AudioSource* second = nullptr;
  for (int tries = 0; tries < 64; ++tries) {
    first = audio.PlayAudio(7);
    // Copied before the second play replaces the group's last clip name.
    std::string firstName = audio.FindGroup(7)->lastClipName();
    second = audio.PlayAudio(7);
    if (audio.FindGroup(7)->lastClipName() != firstName) break;
    // Both plays picked the same clip: stop them and finish their loads, so that the next try
    // starts with nothing in flight. With equal weights about half the tries end here.
    audio.StopAudio(7);
    loader_->CompleteAll();
  }
  // After the loop breaks, both loads are still open; completing them together shows whether each
  // clip reaches its own source.
  loader_->CompleteAll();
  ASSERT_TRUE(first->clip && second->clip);
  EXPECT_NE(first->clip->name(), second->clip->name()) << "each source plays the clip asked for it";
  EXPECT_TRUE(first->isPlaying() && second->isPlaying());
  audio.RemoveGroup(audio.FindGroup(7)->ID());
  Step();
  EXPECT_EQ(TotalHolds(), 0);
}

TEST_F(AudioSystemTest, SwitchesAndBadInput) {
  auto& audio = Audio(
      "1\tBGM\t\taudio/sfx\tloop\t0\t1\t1\t0\t0\t0\t\t-1\n"
      "2\tFX\t\taudio/sfx\ta\t0\t0\t0\t0\t0\t0\t\t-1\n"
      "3\tBAD\t\t../etc\ta\t0\t0\t0\t0\t0\t0\t\t-1\n"
      "4\tNOCLIP\t\taudio/sfx\t\t0\t0\t0\t0\t0\t0\t\t-1\n");
  engine::AudioSource* music = audio.PlayAudio(1);
  // The switch reaches a source that is already playing, and the next plays show that it also
  // holds for later music but leaves effects alone.
  audio.EnableMusic(false);
  EXPECT_TRUE(music->mute);
  audio.StopAudio(1);
  EXPECT_TRUE(audio.PlayAudio(1)->mute) << "a music group started later starts muted";
  EXPECT_FALSE(audio.PlayAudio(2)->mute);

  EXPECT_EQ(audio.PlayAudio(99), nullptr);
  EXPECT_EQ(log_->Count("not find audio by config 99"), 1);
  EXPECT_EQ(audio.PlayAudio(3), nullptr);
  // Music and effects are still out, so the failed play is compared with the current count, not
  // with 0.
  const int out = audio.pool()->activeCount();
  EXPECT_EQ(audio.PlayAudio(4), nullptr) << "no clip name";
  EXPECT_EQ(audio.pool()->activeCount(), out) << "the source taken went back";

  // This instance never had Init called; the table given to the shared instance does not serve it.
  AudioSystem other;
  EXPECT_EQ(other.PlayAudio(1), nullptr);
  EXPECT_EQ(log_->Count("Play Audio failed, AudioSystem not init"), 1);
}

TEST_F(AudioSystemTest, ScriptsPlayAndAudioPlayerDelays) {
  Audio("2\tFX\t\taudio/sfx\ta\t0\t0\t0\t0\t0\t0\t\t-1\n");
  lua::LuaEnv env;
  // src, count and effectOn are Lua globals so that the Eval calls below can read them; src is
  // read after StopAudio and must still be muted.
  env.DoString(R"(
    local a = ostrel.AudioSystem.instance
    src = a:PlayAudio(2)
    count = a.audioGroupCount
    a:EnableSoundEffect(false)
    effectOn = a.isEffectOn
    a:StopAudio(2)
  )");
  EXPECT_EQ(env.Eval<int>("return count"), 1);
  EXPECT_FALSE(env.Eval<bool>("return effectOn"));
  EXPECT_TRUE(env.Eval<bool>("return src.mute"));

  auto* go = engine::GameObject::Create("Button");
  // Inactive while the component is added, so that the delay does not start before its fields are
  // set.
  go->SetActive(false);
  auto* player = go->AddComponent<AudioPlayer>();
  player->audioConfigID = 2;
  player->delay = 0.5f;
  // The script left sound effects switched off.
  AudioSystem::instance().EnableSoundEffect(true);
  go->SetActive(true);
  Step(0.3f);
  EXPECT_FALSE(AudioSystem::instance().FindGroup(2)->isPlaying());
  go->SetActive(false);  // cancels the pending play
  // 0.6 s since the first activation, past the 0.5 s delay: a play that was not cancelled would
  // have started.
  Step(0.3f);
  EXPECT_FALSE(AudioSystem::instance().FindGroup(2)->isPlaying());
  go->SetActive(true);
  // The delay starts over on activation, and 0.6 s passes it. FindGroup still finds the group made
  // by the script's play.
  Step(0.6f);
  EXPECT_TRUE(AudioSystem::instance().FindGroup(2)->isPlaying());
}

}  // namespace
}  // namespace ostrel::testing
