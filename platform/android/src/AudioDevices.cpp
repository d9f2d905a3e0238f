#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "brennix/android/AudioDevice.h"
#include "brennix/runtime/Log.h"

namespace brennix::android {

std::unique_ptr<AudioSink> MakeNullSink(int sampleRate, int channels, int capacityFrames);
std::unique_ptr<AudioSource> MakeNullSource(int sampleRate);
std::unique_ptr<AudioSink> MakePulseSink(int sampleRate, int channels, int capacityFrames);
std::unique_ptr<AudioSource> MakePulseSource(int sampleRate, int capacitySamples);
bool ProbePulseServer();
PulseSourceProbe ProbePulseSource();

namespace {
struct Selection {
  std::mutex mutex;
  std::optional<AudioBackend> backend;
  // The null device was asked for by name (the variable or a test), not fallen
  // back to: only then does its tone stand in for a microphone.
  bool nullChosen = false;
  std::optional<bool> lastAnswer;  // what CanOpenSource said last, to log changes only
};
Selection& Chosen() {
  static Selection selection;
  return selection;
}

void Choose(Selection& selection) {
  if (selection.backend) return;
  const char* forced = std::getenv("BRENNIX_AUDIO_DEVICE");
  if (forced && std::strcmp(forced, "null") == 0) {
    selection.backend = AudioBackend::Null;
    selection.nullChosen = true;
  } else if (forced && std::strcmp(forced, "pulse") == 0) {
    selection.backend = AudioBackend::Pulse;
  } else {
    selection.backend = ProbePulseServer() ? AudioBackend::Pulse : AudioBackend::Null;
  }
}

// The null device answers for the microphone only when it was chosen by name.
bool NullIsMicrophone() {
  auto& selection = Chosen();
  std::lock_guard guard(selection.mutex);
  Choose(selection);
  return selection.nullChosen;
}
}  // namespace

bool AudioDevices::PulseAvailable() { return ProbePulseServer(); }

AudioBackend AudioDevices::Backend() {
  auto& selection = Chosen();
  std::lock_guard guard(selection.mutex);
  Choose(selection);
  return *selection.backend;
}

void AudioDevices::SetBackend(AudioBackend backend) {
  auto& selection = Chosen();
  std::lock_guard guard(selection.mutex);
  selection.backend = backend;
  selection.nullChosen = backend == AudioBackend::Null;
  selection.lastAnswer.reset();
}

void AudioDevices::ChooseAgain() {
  auto& selection = Chosen();
  std::lock_guard guard(selection.mutex);
  selection.backend.reset();
  selection.nullChosen = false;
  selection.lastAnswer.reset();
}

std::unique_ptr<AudioSink> AudioDevices::OpenSink(int sampleRate, int channels, int capacityFrames) {
  if (Backend() == AudioBackend::Pulse)
    if (auto sink = MakePulseSink(sampleRate, channels, capacityFrames)) return sink;
  return MakeNullSink(sampleRate, channels, capacityFrames);
}

std::unique_ptr<AudioSource> AudioDevices::OpenSource(int sampleRate, int capacitySamples) {
  // A speaker may fall back to silence; a microphone must not fall back to a
  // tone the host would hear as the user's voice.
  if (Backend() == AudioBackend::Pulse) {
    auto source = MakePulseSource(sampleRate, capacitySamples);
    if (!source) log::Warn(log::AppTag, "microphone: the sound server's recording source could not be opened");
    return source;
  }
  if (NullIsMicrophone()) return MakeNullSource(sampleRate);
  log::Warn(log::AppTag, "microphone: no sound server answers, so there is no microphone");
  return nullptr;
}

bool AudioDevices::CanOpenSource() {
  bool can = false;
  const char* why = "";
  if (Backend() == AudioBackend::Pulse) {
    switch (ProbePulseSource()) {
      case PulseSourceProbe::Microphone: can = true; break;
      case PulseSourceProbe::NoServer: why = "the sound server does not answer"; break;
      case PulseSourceProbe::NoSource: why = "the sound server has no recording source"; break;
      case PulseSourceProbe::MonitorOnly: why = "the sound server's default source only monitors an output"; break;
    }
  } else {
    can = NullIsMicrophone();
    why = "no sound server answers";
  }
  auto& selection = Chosen();
  std::lock_guard guard(selection.mutex);
  if (selection.lastAnswer != can) {
    selection.lastAnswer = can;
    if (!can) log::Info(log::AppTag, "no microphone: ", why);
  }
  return can;
}

}  // namespace brennix::android
