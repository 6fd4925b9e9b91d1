#pragma once
// Sounds by the id of a row of the audio table "AudioConfig". Every row that
// has played owns an AudioGroup (its playing sources and its cached clip);
// all groups draw their sources from one pool on "GlobalAudioSource", an
// object kept across scene loads. Main thread only.
#include <boost/describe/class.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/base/life.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/runtime/timers.h"
#include "host/config/audio_config.h"
#include "host/config/config_parser.h"
#include "host/core/pool.h"
#include "host/core/singleton.h"
#include "host/resource/asset_refer.h"

namespace ostrel {

// Audio sources on one object; new ones are added to it, destroyed ones removed.
class AudioSourcePool : public Pool<engine::Ref<engine::AudioSource>> {
 public:
  using Src = engine::Ref<engine::AudioSource>;
  // Starts with every source already on attachObj as idle.
  AudioSourcePool(engine::GameObject* attachObj, int cap);
  engine::GameObject* attachObj() const { return attach_obj_.get(); }

 protected:
  Src OnCreate() override;
  void OnDestroy(const Src& src) override;

 private:
  engine::Ref<engine::GameObject> attach_obj_;
};

class AudioGroup : public std::enable_shared_from_this<AudioGroup> {
 public:
  AudioGroup() = default;
  AudioGroup(const AudioGroup&) = delete;
  AudioGroup& operator=(const AudioGroup&) = delete;
  ~AudioGroup();

  void Init(int id, std::shared_ptr<const AudioConfig> config, AudioSourcePool* pool);
  // The source started (or waiting for its clip), or null when refused.
  engine::AudioSource* PlayAudio();
  void Stop();
  void Tick();
  void SetMute(bool mute);
  void SetVolume(float volume);

  int ID() const { return id_; }
  int audioID() const { return config_ ? config_->ID : 0; }
  bool isMusic() const { return config_ && config_->IsMusic; }
  bool isPlaying() const { return !is_stopped_; }
  bool isDestroyed() const { return is_destroyed_; }
  const AudioConfig* config() const { return config_.get(); }
  AudioSourcePool* pool() const { return pool_; }
  int playingCount() const { return static_cast<int>(playing_sources_.size()); }
  int loadingCount() const { return is_loading_; }
  const std::string& lastClipName() const { return last_clip_name_; }
  // Expires when the group is dropped: the tick manager skips it from then on.
  engine::WeakLife Life() const { return life_; }

 private:
  friend class AudioSystem;
  void StartSource(engine::AudioSource* src, engine::AudioClip* clip);
  void ReturnSource(engine::AudioSource* src);
  void OnClipArrived(const engine::Ref<engine::AudioSource>& src, const std::string& name, int epoch,
                     std::shared_ptr<engine::AudioClip> clip);
  void ApplyCacheRule();
  void CancelTimer();
  void Register();
  void Unregister();
  // Removes it from the system, releases its clips, marks it destroyed.
  void Drop();

  std::shared_ptr<const AudioConfig> config_;
  int id_ = 0;
  double last_play_time_ = 0;
  bool has_played_ = false;  // no start yet: MinInterval does not apply
  std::vector<engine::Ref<engine::AudioSource>> playing_sources_;
  std::string last_clip_name_;
  std::shared_ptr<engine::AudioClip> clip_;
  AssetRefer clip_refer_;
  // Clips that arrived under a name no longer current: kept, with their
  // holds, for the sources playing them, until the group changes clip or drops.
  std::vector<std::pair<std::shared_ptr<engine::AudioClip>, std::unique_ptr<AssetRefer>>> side_clips_;
  int is_loading_ = 0;
  int stop_epoch_ = 0;  // a stop makes clips still on their way start nothing
  float volume_ = 1;
  bool is_mute_ = false;
  bool is_stopped_ = true;
  bool is_registered_ = false;
  AudioSourcePool* pool_ = nullptr;
  engine::TimerHandle destroy_timer_;
  bool is_destroyed_ = false;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

class AudioSystem : public Singleton<AudioSystem> {
 public:
  using Table = ConfigParser<AudioConfig>;
  AudioSystem();
  ~AudioSystem();

  // Parses `text` as the audio table, then Init(table).
  void Init(const std::string& text);
  void Init(std::shared_ptr<Table> table);
  engine::AudioSource* PlayAudio(int confid);
  engine::AudioSource* PlayAudio(engine::GameObject* obj, int confid);
  void StopAudio(int confId);
  void EnableMusic(bool on);
  void EnableSoundEffect(bool on);
  // Every group, from the last to the first.
  void Tick();
  // Stops and drops the groups with that group id.
  void RemoveGroup(int id);

  int audioGroupCount() const { return static_cast<int>(audio_groups_.size()); }
  int globalAudioSourcePoolSize() const { return global_audio_source_pool_size_; }
  void set_globalAudioSourcePoolSize(int size) { global_audio_source_pool_size_ = size; }
  bool isMusicOn() const { return is_music_on_; }
  bool isEffectOn() const { return is_effect_on_; }
  bool isInited() const { return is_inited_; }
  AudioSourcePool* pool() const { return global_source_pool_.get(); }
  engine::GameObject* audioRoot() const { return audio_root_.get(); }
  // The first group of that row, or null.
  AudioGroup* FindGroup(int confid) const;

 private:
  friend class AudioGroup;
  void Forget(AudioGroup* group);

  bool is_inited_ = false;
  static int next_id_;
  int global_audio_source_pool_size_ = 8;
  std::shared_ptr<Table> audio_configs_;
  engine::Ref<engine::GameObject> audio_root_;
  std::vector<std::shared_ptr<AudioGroup>> audio_groups_;
  bool is_music_on_ = true;
  bool is_effect_on_ = true;
  std::unique_ptr<AudioSourcePool> global_source_pool_;
};

// Plays a sound when enabled, at once or after `delay` seconds of game time.
class AudioPlayer : public engine::Component {
 public:
  float delay = 0;
  int audioConfigID = 0;

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(AudioPlayer, (), (delay, audioConfigID), (), ())

 private:
  engine::TimerHandle pending_;
};

// Shows how many groups are live (a debug view).
class AudioSystemViewer : public engine::Component {
 public:
  int audioGroupCount = 0;
  void Update() override;
  BOOST_DESCRIBE_CLASS(AudioSystemViewer, (), (audioGroupCount), (), ())
};

// Registers the audio components by name, for scenes and templates.
void RegisterAudioTypes();

}  // namespace ostrel
