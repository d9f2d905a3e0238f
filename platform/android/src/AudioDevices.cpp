#include <cstdlib>
#include <cstring>
#include <mutex>

#include "brennix/android/AudioDevice.h"

namespace brennix::android {

std::unique_ptr<AudioSink> MakeNullSink(int sampleRate, int channels, int capacityFrames);
std::unique_ptr<AudioSource> MakeNullSource(int sampleRate);
std::unique_ptr<AudioSink> MakePulseSink(int sampleRate, int channels, int capacityFrames);
std::unique_ptr<AudioSource> MakePulseSource(int sampleRate, int capacitySamples);
bool ProbePulseServer();

namespace {
struct Selection {
  std::once_flag once;
  std::atomic<AudioBackend> backend{AudioBackend::Null};
  std::atomic<bool> set{false};
};
Selection& Chosen() {
  static Selection selection;
  return selection;
}
}  // namespace

bool AudioDevices::PulseAvailable() { return ProbePulseServer(); }

AudioBackend AudioDevices::Backend() {
  auto& selection = Chosen();
  std::call_once(selection.once, [&] {
    if (selection.set.load()) return;
    const char* forced = std::getenv("BRENNIX_AUDIO_DEVICE");
    if (forced && std::strcmp(forced, "null") == 0) selection.backend = AudioBackend::Null;
    else if (forced && std::strcmp(forced, "pulse") == 0) selection.backend = AudioBackend::Pulse;
    else selection.backend = ProbePulseServer() ? AudioBackend::Pulse : AudioBackend::Null;
  });
  return selection.backend.load();
}

void AudioDevices::SetBackend(AudioBackend backend) {
  auto& selection = Chosen();
  selection.set = true;
  selection.backend = backend;
  std::call_once(selection.once, [] {});
}

std::unique_ptr<AudioSink> AudioDevices::OpenSink(int sampleRate, int channels, int capacityFrames) {
  if (Backend() == AudioBackend::Pulse)
    if (auto sink = MakePulseSink(sampleRate, channels, capacityFrames)) return sink;
  return MakeNullSink(sampleRate, channels, capacityFrames);
}

std::unique_ptr<AudioSource> AudioDevices::OpenSource(int sampleRate, int capacitySamples) {
  if (Backend() == AudioBackend::Pulse)
    if (auto source = MakePulseSource(sampleRate, capacitySamples)) return source;
  return MakeNullSource(sampleRate);
}

bool AudioDevices::CanOpenSource() {
  static const bool can = OpenSource(48000, 960) != nullptr;
  return can;
}

}  // namespace brennix::android
