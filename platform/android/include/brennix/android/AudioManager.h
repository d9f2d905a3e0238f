#pragma once
// The framework audio service's focus requests. A desktop has no other
// application to duck, so focus is granted unless a test scripts the answer.
#include <atomic>
#include <memory>

#include "brennix/android/AudioTrack.h"

namespace brennix::android {

struct AudioFocusRequest {
  static constexpr int GainTransient = 2;
  int focusGain = GainTransient;
  AudioAttributes attributes;
};

class AudioManager {
 public:
  static constexpr int FocusRequestFailed = 0;
  static constexpr int FocusRequestGranted = 1;
  static constexpr int FocusRequestDelayed = 2;

  // The application context's audio service; null when a test removed it.
  static AudioManager* Service();
  static void SetServiceAvailable(bool available);

  int RequestAudioFocus(const AudioFocusRequest& request);
  int AbandonAudioFocusRequest(const AudioFocusRequest& request);

  // Test scripting and observation.
  void SetFocusAnswer(int answer) { answer_ = answer; }
  int FocusHeld() const { return held_.load(); }
  int FocusRequests() const { return requests_.load(); }
  void ResetForTests();

 private:
  std::atomic<int> answer_{FocusRequestGranted};
  std::atomic<int> held_{0};
  std::atomic<int> requests_{0};
};

}  // namespace brennix::android
