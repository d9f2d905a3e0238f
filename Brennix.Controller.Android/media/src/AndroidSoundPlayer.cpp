/*
 * Plays short PCM clips through static audio tracks, keeping one track per clip in tracks_. The
 * first Play of a clip goes through CreateTrack, which fetches the samples, has the maker build a
 * track of exactly that size and fills it; later plays only rewind and restart that track. An
 * exception during Play is logged and the clip's track dropped, so the caller sees none and the
 * next play builds afresh. Nothing here locks tracks_, so calls on one player must not overlap.
 */
#include "brennix/app/media/AndroidSoundPlayer.h"

#include <stdexcept>

#include "brennix/android/AudioTrack.h"
#include "brennix/runtime/Log.h"
#include "brennix/zaziv/SalonSounds.h"

namespace brennix::app::media {

namespace {

constexpr int UsageAssistanceSonification = 13;

using android::AudioTrack;

// Forwards to an AudioTrack it owns, so that CreateTrack and Play handle the tracks of any
// TrackMaker alike.
class PlatformClipTrack final : public ClipTrack {
 public:
  explicit PlatformClipTrack(std::unique_ptr<AudioTrack> track) : track_(std::move(track)) {}
  int State() const override { return track_->GetState(); }
  int PlayState() const override { return track_->GetPlayState(); }
  int Write(std::span<const std::int16_t> samples) override { return track_->Write(samples); }
  void Stop() override { track_->Stop(); }
  int ReloadStaticData() override { return track_->ReloadStaticData(); }
  void Play() override { track_->Play(); }
  void Release() override { track_->Release(); }

 private:
  std::unique_ptr<AudioTrack> track_;
};

// Releases a track that is not handed on, whatever went wrong after it was made.
void ReleaseQuietly(ClipTrack& track) {
  // Nothing may escape: callers run inside catch handlers, where a second exception would replace
  // the first, and under the destructor, where it would end the process.
  try {
    track.Release();
  } catch (const std::exception& error) {
    log::Failure(log::AppTag, "a clip track could not be released", error);
  } catch (...) {
    log::Error(log::AppTag, "a clip track could not be released");
  }
}

int ClipNumber(zaziv::SalonClip clip) { return static_cast<int>(clip); }

}  // namespace

AndroidSoundPlayer::AndroidSoundPlayer() : AndroidSoundPlayer(&MakePlatformTrack, &zaziv::SalonSounds::GetClipPcm) {}

AndroidSoundPlayer::AndroidSoundPlayer(TrackMaker maker, ClipSource clips)
    : maker_(std::move(maker)), clips_(std::move(clips)) {}

AndroidSoundPlayer::~AndroidSoundPlayer() { ReleaseAll(); }

// The buffer must hold the whole clip, because a static track is filled once and then replayed
// from its own memory. Returns null when the builder yields no track.
std::unique_ptr<ClipTrack> AndroidSoundPlayer::MakePlatformTrack(int bufferBytes) {
  android::AudioAttributes attributes;
  attributes.usage = UsageAssistanceSonification;
  attributes.contentType = android::AudioAttributes::ContentTypeSonification;
  android::AudioFormat format;
  format.sampleRate = zaziv::SalonSounds::SampleRate;
  format.encoding = android::AudioFormat::EncodingPcm16Bit;
  format.channelMask = android::AudioFormat::ChannelOutMono;
  auto track = AudioTrack::Builder()
                   .SetAudioAttributes(attributes)
                   .SetAudioFormat(format)
                   .SetBufferSizeInBytes(bufferBytes)
                   .SetTransferMode(AudioTrack::ModeStatic)
                   .Build();
  if (!track) return nullptr;
  return std::make_unique<PlatformClipTrack>(std::move(track));
}

// Returns a track that is filled and ready to play, or null when there is nothing to play or the
// platform did not set it up. An exception leaves only after the track has been released.
std::unique_ptr<ClipTrack> AndroidSoundPlayer::CreateTrack(zaziv::SalonClip clip, const TrackMaker& maker,
                                                           const ClipSource& clips) {
  const std::vector<std::int16_t> samples = clips ? clips(clip) : std::vector<std::int16_t>{};
  if (samples.empty()) return nullptr;  // nothing to play
  // The size is in bytes, two per mono 16-bit sample: 4800 samples ask for 9600 bytes.
  std::unique_ptr<ClipTrack> track = maker(static_cast<int>(samples.size() * sizeof(std::int16_t)));
  if (!track) {
    log::Warn(log::AppTag, "no audio track for clip ", ClipNumber(clip));
    return nullptr;
  }
  // From here on a track that is not handed back is released.
  try {
    // A static track waits for its data; anything else means the platform did
    // not set it up, and it would never sound.
    const int state = track->State();
    if (state != AudioTrack::StateNoStaticData && state != AudioTrack::StateInitialized) {
      log::Warn(log::AppTag, "audio track for clip ", ClipNumber(clip), " not set up (state ", state, ")");
      ReleaseQuietly(*track);
      return nullptr;
    }
    // Write counts samples, not bytes. A full write must also move the track to StateInitialized,
    // the state Play later checks; a short one would leave the clip cut off.
    const int written = track->Write(samples);
    if (written != static_cast<int>(samples.size()) || track->State() != AudioTrack::StateInitialized) {
      log::Warn(log::AppTag, "clip ", ClipNumber(clip), " not written to its track (", written, " of ", samples.size(),
                ")");
      ReleaseQuietly(*track);
      return nullptr;
    }
  } catch (...) {
    ReleaseQuietly(*track);
    throw;
  }
  return track;
}

void AndroidSoundPlayer::Play(zaziv::SalonClip clip) {
  try {
    auto found = tracks_.find(clip);
    if (found != tracks_.end() && found->second->State() != AudioTrack::StateInitialized) {
      // The platform lost it (a dead device): build it again.
      log::Warn(log::AppTag, "audio track for clip ", ClipNumber(clip), " lost; preparing it again");
      // Forget erases the map entry, so the old iterator is dead and is set to end() to take the
      // building path below.
      Forget(clip);
      found = tracks_.end();
    }
    if (found == tracks_.end()) {
      auto track = CreateTrack(clip, maker_, clips_);
      // No entry is stored for a failed build, so the next Play of this clip tries again.
      if (!track) return;
      found = tracks_.emplace(clip, std::move(track)).first;
    }
    ClipTrack& track = *found->second;
    // A clip still sounding is stopped first, so playing it again restarts it from the beginning
    // instead of layering it over itself.
    if (track.PlayState() == AudioTrack::PlayStatePlaying) track.Stop();
    if (const int result = track.ReloadStaticData(); result != AudioTrack::Success) {
      // Thrown to reach the handlers below, which log it and drop the track as for a platform
      // exception.
      throw std::runtime_error("rewinding the clip failed with " + std::to_string(result));
    }
    track.Play();
  } catch (const std::exception& error) {
    log::Failure(log::AppTag, "a clip could not be played", error);
    Forget(clip);
  } catch (...) {
    log::Error(log::AppTag, "a clip could not be played");
    Forget(clip);
  }
}

// The clip is not heard; its track is released so that the next play tries afresh.
void AndroidSoundPlayer::Forget(zaziv::SalonClip clip) {
  // The entry may be absent, since CreateTrack can throw before Play has stored a track.
  if (auto found = tracks_.find(clip); found != tracks_.end()) {
    ReleaseQuietly(*found->second);
    tracks_.erase(found);
  }
}

void AndroidSoundPlayer::ReleaseAll() {
  // Tracks are released before the map lets go of them. The emptied map stays usable: a later Play
  // builds its track anew.
  for (auto& [clip, track] : tracks_) ReleaseQuietly(*track);
  tracks_.clear();
}

}  // namespace brennix::app::media
