#pragma once
// The salon's interface sounds. Every clip is made here from tones (no recorded
// sound): signed 16-bit samples, one channel, SampleRate samples per second.
#include <cstdint>
#include <vector>

namespace brennix::zaziv {

enum class SalonClip : std::int32_t {
  Move = 0,     // the selection moved
  Confirm = 1,  // an action was chosen
  Back = 2,     // the panel was put aside
  Open = 3,     // the salon opened over the video
  Close = 4,    // the salon closed
};

class SalonSounds {
 public:
  static constexpr int SampleRate = 22050;
  static constexpr int Channels = 1;

  // The clip's samples; empty for a value that names no clip.
  static std::vector<std::int16_t> GetClipPcm(SalonClip clip);
  static const std::vector<SalonClip>& AllClips();
};

}  // namespace brennix::zaziv
