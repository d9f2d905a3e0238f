#pragma once
// What plays the salon's clips: the application's speaker. Called on the UI thread.
#include "brennix/zaziv/SalonSounds.h"

namespace brennix::zaziv {

class ISalonSoundPlayer {
 public:
  virtual ~ISalonSoundPlayer() = default;
  // Plays the clip from its first sample, restarting it when it is playing.
  virtual void Play(SalonClip clip) = 0;
  // Stops and releases every prepared clip; a later Play prepares it again.
  virtual void ReleaseAll() = 0;
};

using ISoundPlayer = ISalonSoundPlayer;

}  // namespace brennix::zaziv
