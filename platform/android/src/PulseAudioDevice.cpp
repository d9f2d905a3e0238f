// PulseAudio behind the audio devices. Not yet wired: every open falls back to
// the null device.
#include "brennix/android/AudioDevice.h"

namespace brennix::android {

bool ProbePulseServer() { return false; }
std::unique_ptr<AudioSink> MakePulseSink(int, int, int) { return nullptr; }
std::unique_ptr<AudioSource> MakePulseSource(int, int) { return nullptr; }

}  // namespace brennix::android
