#pragma once
// The salon's sound player: each clip prepared once in a static audio track
// (16-bit mono 22050 Hz, sonification use) and replayed from its first sample.
// Platform failures cost only the sound: they are logged, never thrown, and a
// track that failed is released and built again on the next play of its clip.
// UI thread only.
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "brennix/zaziv/ISalonSoundPlayer.h"

namespace brennix::app::media {

// The part of a static audio track that the player uses, so that the platform's
// failures can be scripted in tests.
class ClipTrack {
 public:
  virtual ~ClipTrack() = default;
  virtual int State() const = 0;
  virtual int PlayState() const = 0;
  virtual int Write(std::span<const std::int16_t> samples) = 0;
  virtual void Stop() = 0;
  virtual int ReloadStaticData() = 0;
  virtual void Play() = 0;
  virtual void Release() = 0;
};

class AndroidSoundPlayer final : public zaziv::ISalonSoundPlayer {
 public:
  // Makes an unfilled static track of that many bytes; null or a throw when the
  // platform cannot.
  using TrackMaker = std::function<std::unique_ptr<ClipTrack>(int bufferBytes)>;
  using ClipSource = std::function<std::vector<std::int16_t>(zaziv::SalonClip)>;

  AndroidSoundPlayer();
  // Tests: another track maker or clip source.
  AndroidSoundPlayer(TrackMaker maker, ClipSource clips);
  ~AndroidSoundPlayer() override;
  AndroidSoundPlayer(const AndroidSoundPlayer&) = delete;
  AndroidSoundPlayer& operator=(const AndroidSoundPlayer&) = delete;

  void Play(zaziv::SalonClip clip) override;
  void ReleaseAll() override;

  // A prepared track for the clip's samples, or null (nothing to play, or the
  // platform failed: logged, nothing kept).
  static std::unique_ptr<ClipTrack> CreateTrack(zaziv::SalonClip clip, const TrackMaker& maker,
                                                const ClipSource& clips);
  // The platform's static track with the salon's settings.
  static std::unique_ptr<ClipTrack> MakePlatformTrack(int bufferBytes);

  std::size_t PreparedCount() const { return tracks_.size(); }

 private:
  void Forget(zaziv::SalonClip clip);

  TrackMaker maker_;
  ClipSource clips_;
  std::map<zaziv::SalonClip, std::unique_ptr<ClipTrack>> tracks_;
};

}  // namespace brennix::app::media
