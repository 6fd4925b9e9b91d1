/*
 * Plays configured sounds by number, with one group of sources per table row. A play request finds
 * or creates the row's group, stops the groups the row excludes, then takes an AudioSource from
 * one shared pool and starts it once its clip is loaded. Groups tick while active, hand finished
 * sources back, and afterwards are dropped at once, after a delay or not at all, as the row's
 * CacheSec says. Init must come before the first play, because it supplies both the table and the
 * pool. The end of the code holds the components and script bindings over the same system.
 */
#include "host/audio/audio_system.h"

#include <algorithm>
#include <limits>

#include "engine/assets/component_registry.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/transform.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/asset_name.h"
#include "host/resource/resource_manager.h"
#include "lua/lua.h"

namespace ostrel {

// ---- source pool ----

AudioSourcePool::AudioSourcePool(engine::GameObject* attachObj, int cap) : Pool(cap), attach_obj_(attachObj) {
  // Sources already on the object join the pool. Without an object the pool starts empty and
  // OnCreate yields null, which PlayAudio passes on as "no source".
  if (!attachObj) return;
  for (engine::AudioSource* s : attachObj->GetComponents<engine::AudioSource>()) Add(s);
}

AudioSourcePool::Src AudioSourcePool::OnCreate() {
  engine::GameObject* go = attach_obj_.get();
  if (!go) return nullptr;
  auto* src = go->AddComponent<engine::AudioSource>();
  // A pooled source must stay silent until StartSource has given it a clip and settings.
  if (src) src->playOnAwake = false;
  return src;
}

void AudioSourcePool::OnDestroy(const Src& src) {
  // The source may have died with its object already, in which case nothing is left to stop.
  if (auto* s = src.get()) {
    s->Stop();
    engine::Object::Destroy(s);
  }
}

namespace {
// Back into the shared pool, stopped and without clip; destroyed when no
// pool is there to take it.
void GiveBack(engine::AudioSource* src, AudioSourcePool* pool) {
  if (!src) return;
  // Position and clip are cleared so the next borrower, possibly another group, starts from zero
  // and the idle source no longer points at this group's clip.
  src->Stop();
  src->set_time(0);
  src->clip = nullptr;
  if (pool) pool->Recycle(src);
  else engine::Object::Destroy(src);
}
AudioSourcePool* SharedPool() { return AudioSystem::HasInstance() ? AudioSystem::instance().pool() : nullptr; }
}  // namespace

// ---- group ----

AudioGroup::~AudioGroup() = default;

// The pool is borrowed: AudioSystem owns it, and its destructor clears this pointer in every group
// it still lists.
void AudioGroup::Init(int id, std::shared_ptr<const AudioConfig> config, AudioSourcePool* pool) {
  id_ = id;
  config_ = std::move(config);
  pool_ = pool;
}

void AudioGroup::Register() {
  // The flag keeps the group from being added twice to the tick manager, so Register and
  // Unregister may be called in any state.
  if (is_registered_) return;
  TickManager::instance().Add(Ticker::Of<&AudioGroup::Tick>(this));
  is_registered_ = true;
}

void AudioGroup::Unregister() {
  if (!is_registered_) return;
  TickManager::instance().Remove(Ticker::Of<&AudioGroup::Tick>(this));
  is_registered_ = false;
}

void AudioGroup::CancelTimer() {
  if (destroy_timer_ == engine::TimerHandle()) return;
  if (auto* app = engine::Application::current()) app->timers().Cancel(destroy_timer_);
  // Resetting the handle marks "no timer", so a second call returns early.
  destroy_timer_ = engine::TimerHandle();
}

// Null is a normal answer as well as a failure: the limit, the minimum interval or an empty-handed
// pool also refuse a play. With async loading the returned source has no clip yet and starts
// later, in OnClipArrived.
engine::AudioSource* AudioGroup::PlayAudio() {
  if (is_destroyed_ || !config_) {
    LogSystem::Error("AudioGroup is destroyed, but still try play on it.");
    return nullptr;
  }
  const AudioConfig& cfg = *config_;
  // Loads under way count as playing. With Max 2, one source playing and one loading give 1 + 1 >=
  // 2, so a third request is refused. Max 0 or less means no limit.
  if (cfg.Max > 0 && int(playing_sources_.size()) + is_loading_ >= cfg.Max) return nullptr;
  const double now = engine::Time::time();
  // has_played_ lets the first play through whatever last_play_time_ holds. Refused requests don't
  // move that time, so the interval runs from the last accepted one.
  if (cfg.MinInterval > 0 && has_played_ && now - last_play_time_ < cfg.MinInterval) return nullptr;
  if (!pool_) return nullptr;
  engine::AudioSource* src = pool_->GetOrCreate().get();
  if (!src) return nullptr;
  if (is_stopped_) Register();
  is_stopped_ = false;
  // A group waiting out its cache time is in use again, so the pending drop must not hit it.
  CancelTimer();
  last_play_time_ = now;
  has_played_ = true;
  try {
    std::string name = cfg.Prefabs.GetRandom();
    if (!IsSafeAssetName(name)) {
      LogSystem::Error("audio {0} has no usable clip name '{1}'", cfg.ID, name);
      GiveBack(src, pool_);
      return nullptr;
    }
    // Prefabs may pick a different clip on each play. The same name as last time reuses the loaded
    // clip; another name releases the clip and its hold before loading.
    if (clip_) {
      if (name == last_clip_name_) {
        StartSource(src, clip_.get());
        return src;
      }
      clip_.reset();
      clip_refer_.Clean();
    }
    // Set before the load so that OnClipArrived can tell whether the group still wants this clip
    // or has moved on.
    last_clip_name_ = name;
    if (cfg.IsAsyncLoad) {
      ++is_loading_;
      engine::Ref<engine::AudioSource> ref(src);
      // The callback holds the group weakly, so a pending load doesn't keep a dropped group alive.
      // The epoch records which run of the group asked.
      std::weak_ptr<AudioGroup> weak = weak_from_this();
      const int epoch = stop_epoch_;
      const std::string ab = cfg.ABName;
      ResourceManager::instance().LoadAudioClipAsync(
          ab, name, [weak, ref, name, epoch, ab](std::shared_ptr<engine::AudioClip> clip) {
            auto group = weak.lock();
            if (group && !group->is_destroyed_) {
              group->OnClipArrived(ref, name, epoch, std::move(clip));
              return;
            }
            // The group was dropped meanwhile: the hold goes back at once and
            // the waiting source to the shared pool.
            if (InstanceSlot<ABRefManager>::Peek()) ABRefManager::instance().DecAssetRef(ab, name);
            GiveBack(ref.get(), SharedPool());
          });
      return src;
    }
    clip_ = ResourceManager::instance().GetAudioClip(cfg.ABName, name);
    clip_refer_.Bind(cfg.ABName, name);
    StartSource(src, clip_.get());
    return src;
  } catch (...) {
    // A failed choice or load must not lose the source.
    LogSystem::Error("audio {0} failed to play: {1}", cfg.ID, DescribeError(std::current_exception()));
    GiveBack(src, pool_);
    return nullptr;
  }
}

void AudioGroup::OnClipArrived(const engine::Ref<engine::AudioSource>& ref, const std::string& name, int epoch,
                               std::shared_ptr<engine::AudioClip> clip) {
  if (is_loading_ > 0) --is_loading_;
  // Taken before the move below, which empties clip. The object itself stays alive in clip_ or
  // side_clips_.
  engine::AudioClip* playWith = clip.get();
  if (name == last_clip_name_) {
    clip_ = std::move(clip);
    clip_refer_.Bind(config_->ABName, name);
  } else {
    // Asked for before the group moved on to another clip.
    auto refer = std::make_unique<AssetRefer>();
    refer->Bind(config_->ABName, name);
    side_clips_.emplace_back(std::move(clip), std::move(refer));
  }
  engine::AudioSource* src = ref.get();
  if (!src) return;
  // A stop in between cancels the start even if the group plays again. A load begun at epoch 0,
  // then Stop and a new play at epoch 1: is_stopped_ is false again, but 0 != 1 sends the old
  // source back. The clip is kept either way.
  if (!is_stopped_ && epoch == stop_epoch_) StartSource(src, playWith);
  else GiveBack(src, pool_ ? pool_ : SharedPool());
}

void AudioGroup::StartSource(engine::AudioSource* src, engine::AudioClip* clip) {
  src->clip = clip;
  src->loop = config_->IsLoop;
  // Mute and volume are read now, not at the request, so changes made during an async load still
  // apply.
  src->mute = is_mute_;
  src->volume = volume_;
  src->Play();
  playing_sources_.emplace_back(src);
}

void AudioGroup::ReturnSource(engine::AudioSource* src) { GiveBack(src, pool_ ? pool_ : SharedPool()); }

void AudioGroup::Stop() {
  if (is_stopped_) return;
  Unregister();
  is_stopped_ = true;
  // Outdates loads still under way. Their sources aren't in playing_sources_ yet and come back
  // through OnClipArrived or, if the group is gone, the load callback.
  ++stop_epoch_;
  auto sources = std::move(playing_sources_);
  playing_sources_.clear();
  for (std::size_t i = sources.size(); i-- > 0;) ReturnSource(sources[i].get());
  // Must stay last: it may drop the group, and a caller such as StopAudio holds only a raw
  // pointer, so no member may be touched afterwards.
  ApplyCacheRule();
}

void AudioGroup::Tick() {
  // Looping groups don't end by themselves; they run until Stop.
  if (is_stopped_ || is_destroyed_ || !config_ || config_->IsLoop) return;
  // Backwards, so erasing skips nothing: with A, B, C and B finished, C slides to index 1 while
  // the loop goes on to A at 0.
  for (std::size_t i = playing_sources_.size(); i-- > 0;) {
    engine::AudioSource* src = playing_sources_[i].get();
    if (src && src->isPlaying()) continue;
    playing_sources_.erase(playing_sources_.begin() + std::ptrdiff_t(i));
    if (src) ReturnSource(src);
  }
  // A pending load keeps the group running though nothing plays yet. With none pending,
  // stop_epoch_ needs no step here.
  if (is_loading_ == 0 && playing_sources_.empty()) {
    Unregister();
    is_stopped_ = true;
    ApplyCacheRule();
  }
}

void AudioGroup::SetMute(bool mute) {
  if (mute == is_mute_) return;
  is_mute_ = mute;
  for (auto& r : playing_sources_)
    if (auto* s = r.get()) s->mute = mute;
}

void AudioGroup::SetVolume(float volume) {
  volume_ = volume;
  for (auto& r : playing_sources_)
    if (auto* s = r.get()) s->volume = volume;
}

void AudioGroup::ApplyCacheRule() {
  // 0 drops the group now, 30 drops it 30 seconds later unless it plays again, and a negative
  // value keeps it with its clip loaded until it is removed.
  const int sec = config_ ? config_->CacheSec : 0;
  if (sec == 0) {
    Drop();
  } else if (sec > 0) {
    CancelTimer();
    if (auto* app = engine::Application::current()) {
      std::weak_ptr<AudioGroup> weak = weak_from_this();
      destroy_timer_ = app->timers().After(
          sec,
          [weak] {
            if (auto g = weak.lock()) {
              // The timer has fired, so its handle is cleared first and Drop has nothing to
              // cancel.
              g->destroy_timer_ = engine::TimerHandle();
              g->Drop();
            }
          },
          life_);
    }
  }
}

void AudioGroup::Drop() {
  if (is_destroyed_) return;
  std::shared_ptr<AudioGroup> keep = weak_from_this().lock();  // the system's list may hold the last reference
  Unregister();
  CancelTimer();
  // Final: from here PlayAudio refuses, a repeated Drop returns early and late clips take the
  // callback's give-back path. Playing sources aren't returned here, so callers empty that list
  // first.
  is_destroyed_ = true;
  if (AudioSystem::HasInstance()) AudioSystem::instance().Forget(this);
  clip_.reset();
  clip_refer_.Clean();
  for (auto& [c, r] : side_clips_) r->Clean();
  side_clips_.clear();
  pool_ = nullptr;
  life_.reset();
}

// ---- system ----

int AudioSystem::next_id_ = 1;

AudioSystem::AudioSystem() = default;

// The groups' clip handles give their holds back through the main thread
// (or not at all once the process is ending).
AudioSystem::~AudioSystem() {
  // Groups may outlive the system in other hands. Marking them destroyed and clearing pool_ keeps
  // them from using the pool that goes away with it.
  auto groups = std::move(audio_groups_);
  for (auto& g : groups) {
    g->is_destroyed_ = true;
    g->pool_ = nullptr;
    g->life_.reset();
  }
}

void AudioSystem::Init(const std::string& text) {
  auto table = std::make_shared<Table>();
  table->LoadString(text);
  Init(std::move(table));
}

void AudioSystem::Init(std::shared_ptr<Table> table) {
  if (is_inited_) {
    LogSystem::Warn("AudioSystem is inited already; the second Init is ignored");
    return;
  }
  audio_configs_ = std::move(table);
  auto* root = engine::GameObject::Create("GlobalAudioSource");
  ResourceManager::Identify(root);
  engine::Object::DontDestroyOnLoad(root);
  root->AddComponent<engine::AudioListener>();
  audio_root_ = root;
  // The pool takes its size as it stands now, so a size meant for it must be set before Init. Its
  // sources become components of this root, which survives scene loads.
  global_source_pool_ = std::make_unique<AudioSourcePool>(root, global_audio_source_pool_size_);
  is_inited_ = true;
}

AudioGroup* AudioSystem::FindGroup(int confid) const {
  for (const auto& g : audio_groups_)
    if (g->audioID() == confid) return g.get();
  return nullptr;
}

engine::AudioSource* AudioSystem::PlayAudio(int confid) {
  if (!is_inited_) {
    LogSystem::Error("Play Audio failed, AudioSystem not init");
    return nullptr;
  }
  // Held by shared pointer because stopping the excluded groups below can erase entries from
  // audio_groups_.
  std::shared_ptr<AudioGroup> group;
  for (const auto& g : audio_groups_)
    if (g->audioID() == confid) {
      group = g;
      break;
    }
  if (!group) {
    std::shared_ptr<AudioConfig> row;
    if (audio_configs_) {
      auto& datas = audio_configs_->GetDatas();
      auto it = datas.find(confid);
      if (it != datas.end()) row = it->second;
    }
    if (!row) {
      LogSystem::Error("not find audio by config " + std::to_string(confid));
      return nullptr;
    }
    if (!IsSafeBundleName(row->ABName)) {
      LogSystem::Error("audio {0} names no usable bundle '{1}'", confid, row->ABName);
      return nullptr;
    }
    group = std::make_shared<AudioGroup>();
    // The group's own number comes from next_id_ and differs from the config number: RemoveGroup
    // expects the former, StopAudio and PlayAudio the latter.
    group->Init(next_id_++, row, global_source_pool_.get());
    audio_groups_.push_back(group);
    // EnableMusic and EnableSoundEffect reach only existing groups, so a new one takes over the
    // current switch of its kind.
    if (row->IsMusic ? !is_music_on_ : !is_effect_on_) group->SetMute(true);
  }
  for (int ex : group->config()->ExclusiveAudios) {
    if (ex == confid) continue;  // a row that silences itself still plays
    if (AudioGroup* other = FindGroup(ex)) other->Stop();
  }
  return group->PlayAudio();
}

// The object is ignored; the sound plays from the shared root like any other.
engine::AudioSource* AudioSystem::PlayAudio(engine::GameObject*, int confid) { return PlayAudio(confid); }

void AudioSystem::StopAudio(int confId) {
  if (AudioGroup* g = FindGroup(confId)) g->Stop();
}

void AudioSystem::EnableMusic(bool on) {
  // Switching off mutes and doesn't stop: music runs on silently and is heard again from wherever
  // it has got to.
  is_music_on_ = on;
  for (auto& g : audio_groups_)
    if (g->isMusic()) g->SetMute(!on);
}

void AudioSystem::EnableSoundEffect(bool on) {
  is_effect_on_ = on;
  for (auto& g : audio_groups_)
    if (!g->isMusic()) g->SetMute(!on);
}

void AudioSystem::Tick() {
  for (std::size_t i = audio_groups_.size(); i-- > 0;) {
    // A group's tick can shrink the list. If three groups become one while index 2 runs, index 1
    // no longer exists and is skipped.
    if (i >= audio_groups_.size()) continue;
    std::shared_ptr<AudioGroup> g = audio_groups_[i];
    g->Tick();
  }
}

void AudioSystem::RemoveGroup(int id) {
  // Collected first, since Stop and Drop erase from audio_groups_ through Forget. With CacheSec 0,
  // Stop has already dropped the group and the second Drop does nothing.
  std::vector<std::shared_ptr<AudioGroup>> doomed;
  for (const auto& g : audio_groups_)
    if (g->ID() == id) doomed.push_back(g);
  for (auto& g : doomed) {
    g->Stop();
    g->Drop();
  }
}

void AudioSystem::Forget(AudioGroup* group) {
  auto it = std::find_if(audio_groups_.begin(), audio_groups_.end(), [group](const auto& g) { return g.get() == group; });
  if (it != audio_groups_.end()) audio_groups_.erase(it);
}

// ---- components ----

void AudioPlayer::OnEnable() {
  if (delay <= 0) {
    AudioSystem::instance().PlayAudio(audioConfigID);
    return;
  }
  if (auto* app = engine::Application::current()) {
    // Copied, so a change to audioConfigID during the delay doesn't affect the waiting play.
    const int id = audioConfigID;
    pending_ = app->timers().After(delay, [id] { AudioSystem::instance().PlayAudio(id); }, Life());
  }
}

void AudioPlayer::OnDisable() {
  // Cancels only a play still waiting for its delay; a sound already started goes on.
  if (auto* app = engine::Application::current()) app->timers().Cancel(pending_);
  pending_ = engine::TimerHandle();
}

void AudioSystemViewer::Update() {
  audioGroupCount = AudioSystem::HasInstance() ? AudioSystem::instance().audioGroupCount() : 0;
}

void RegisterAudioTypes() {
  engine::ComponentRegistry::Register<AudioPlayer>("AudioPlayer");
  engine::ComponentRegistry::Register<AudioSystemViewer>("AudioSystemViewer");
  engine::ComponentRegistry::Register<engine::AudioListener>("AudioListener");
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(audio_system) {
  using ostrel::AudioSystem;
  using engine::AudioSource;
  ostrel::lua::Class<AudioSource>("engine", "AudioSource")
      .Base<engine::Component>()
      .Method("Play", &AudioSource::Play)
      .Method("Stop", &AudioSource::Stop)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Property("time", &AudioSource::time, &AudioSource::set_time);
  // Init and PlayAudio are overloaded, so lambdas choose the signature where a bare member pointer
  // would be ambiguous. Scripts get only the text form of Init.
  ostrel::lua::Class<AudioSystem>("ostrel", "AudioSystem")
      .StaticProperty("instance", [] { return &AudioSystem::instance(); })
      .Method("Init", [](AudioSystem& a, std::string text) { a.Init(text); })
      .Method("Tick", &AudioSystem::Tick)
      .Method("RemoveGroup", &AudioSystem::RemoveGroup)
      .Method("PlayAudio", [](AudioSystem& a, int id) { return a.PlayAudio(id); })
      .Method("PlayAudio", [](AudioSystem& a, engine::GameObject* obj, int id) { return a.PlayAudio(obj, id); })
      .Method("StopAudio", &AudioSystem::StopAudio)
      .Method("EnableMusic", &AudioSystem::EnableMusic)
      .Method("EnableSoundEffect", &AudioSystem::EnableSoundEffect)
      .Property("isMusicOn", &AudioSystem::isMusicOn)
      .Property("isEffectOn", &AudioSystem::isEffectOn)
      .Property("audioGroupCount", &AudioSystem::audioGroupCount)
      .Property("globalAudioSourcePoolSize", &AudioSystem::globalAudioSourcePoolSize,
                &AudioSystem::set_globalAudioSourcePoolSize);
}
