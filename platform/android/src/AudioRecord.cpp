/*
 * Records mono float audio and runs it through WebRTC echo cancelling and noise suppression before
 * the caller sees it. Each recorder that opens gets a session number and an effects chain; a table
 * of weak references lets effect objects find the chain by number, and lets FeedPlayedAudio pass
 * playback to the chains that cancel echo. Read pulls from the source and then processes in place.
 * Separate locks guard reading, the session table and each chain, because capture, playback and
 * control may run on different threads.
 */
#include "brennix/android/AudioRecord.h"

#include <array>
#include <map>
#include <stdexcept>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "FaultCountdown.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioTrack.h"

namespace brennix::android {

// WebRTC audio processing for one recorder session, mono 48 kHz in 10 ms blocks.
class AudioEffectsChain {
 public:
  static constexpr int BlockSamples = 480;

  AudioEffectsChain() : processing_(Create()) {}
  ~AudioEffectsChain() { delete processing_; }
  bool Usable() const { return processing_ != nullptr; }
  bool Echo() {
    std::lock_guard guard(lock_);
    return echo_;
  }

  // What the device plays, mono 48 kHz: the canceller's reference, in 10 ms blocks.
  void AnalyzePlayed(std::span<const float> mono) {
    std::lock_guard guard(lock_);
    if (!processing_ || !echo_) return;
    // Playback need not arrive in whole blocks: a feed of 700 samples hands over 480 and keeps 220
    // for the next call to complete.
    for (float sample : mono) {
      reverse_[reverseFill_++] = sample;
      if (reverseFill_ < BlockSamples) continue;
      reverseFill_ = 0;
      const float* channel = reverse_.data();
      processing_->AnalyzeReverseStream(&channel, BlockSamples, 48000, webrtc::AudioProcessing::kMono);
    }
  }

  int Enable(bool echo, bool enabled) {
    std::lock_guard guard(lock_);
    if (!processing_) return -1;
    const int result =
        echo ? processing_->echo_cancellation()->Enable(enabled) : processing_->noise_suppression()->Enable(enabled);
    // The flags change only after the library accepts, so they match what it really runs.
    if (result != webrtc::AudioProcessing::kNoError) return -1;
    (echo ? echo_ : noise_) = enabled;
    // Drops a partly filled block, so samples from before the switch are not joined to later
    // playback.
    if (echo) reverseFill_ = 0;
    return 0;
  }

  // Processes the whole 10 ms blocks of `samples` in place; a short tail is left as it is.
  void Process(std::span<float> samples) {
    std::lock_guard guard(lock_);
    if (!processing_ || (!echo_ && !noise_)) return;
    for (std::size_t at = 0; at + BlockSamples <= samples.size(); at += BlockSamples) {
      float* channel = samples.data() + at;
      // The delay is found from the signals (delay-agnostic mode): a desktop's
      // reported output latency is not worth trusting.
      if (echo_) processing_->set_stream_delay_ms(0);
      processing_->ProcessStream(&channel, BlockSamples, 48000, webrtc::AudioProcessing::kMono, 48000,
                                 webrtc::AudioProcessing::kMono, &channel);
    }
  }

 private:
  static webrtc::AudioProcessing* Create() {
    webrtc::Config config;
    // The config takes ownership of both options, so they are not deleted here.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    return webrtc::AudioProcessing::Create(config);
  }

  std::mutex lock_;
  webrtc::AudioProcessing* processing_;
  bool echo_ = false;
  bool noise_ = false;
  std::array<float, BlockSamples> reverse_{};
  int reverseFill_ = 0;
};

namespace {
std::atomic<int> failInitialisations{0};
std::atomic<int> failStarts{0};
std::atomic<bool> effectsAvailable{true};
std::atomic<int> nextSession{1};

// Never destroyed: a recorder released on a capture thread that the process's end
// outruns (one the pool joins, or one detached at exit) still finds them intact.
std::mutex& SessionsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<int, std::weak_ptr<AudioEffectsChain>>& Sessions() {
  static auto* sessions = new std::map<int, std::weak_ptr<AudioEffectsChain>>;
  return *sessions;
}

// Null both for an unknown session and for one whose chain has already gone.
std::shared_ptr<AudioEffectsChain> ChainOf(int session) {
  std::lock_guard guard(SessionsLock());
  auto it = Sessions().find(session);
  return it == Sessions().end() ? nullptr : it->second.lock();
}

// The first call builds and discards a trial chain; its answer holds for the life of the process.
bool LibraryUsable() {
  static const bool usable = AudioEffectsChain().Usable();
  return usable;
}
}  // namespace

// The result is in bytes: at 48000 Hz, 48000 / 50 is 960 samples, so 3840 for float and 1920 for
// 16-bit.
int AudioRecord::GetMinBufferSize(int sampleRate, int channelMask, int encoding) {
  if (sampleRate < 8000 || sampleRate > 48000 || channelMask != AudioFormat::ChannelInMono) return ErrorBadValue;
  if (encoding != AudioFormat::EncodingPcmFloat && encoding != AudioFormat::EncodingPcm16Bit) return ErrorBadValue;
  // 20 ms of the format: the capture period.
  return sampleRate / 50 * (encoding == AudioFormat::EncodingPcmFloat ? 4 : 2);
}

// Failure does not throw: each early return comes before state_ is set to StateInitialized. 16-bit
// passes the size check above but is refused here, as Read delivers floats only.
AudioRecord::AudioRecord(int source, int sampleRate, int channelMask, int encoding, int bufferBytes) {
  const int minimum = GetMinBufferSize(sampleRate, channelMask, encoding);
  if (TakeScriptedFault(failInitialisations) || minimum < 0 || bufferBytes < minimum || source < 0 ||
      encoding != AudioFormat::EncodingPcmFloat)
    return;
  // Four bytes per float sample: a buffer of 3840 bytes asks for 960 samples.
  source_ = AudioDevices::OpenSource(sampleRate, bufferBytes / 4);
  if (!source_) return;
  sessionId_ = nextSession.fetch_add(1);
  effects_ = std::make_shared<AudioEffectsChain>();
  {
    std::lock_guard guard(SessionsLock());
    Sessions()[sessionId_] = effects_;
  }
  // Set last, because Read and Release take this state as proof that the source and the effects
  // exist.
  state_ = StateInitialized;
}

AudioRecord::~AudioRecord() { Release(); }

void AudioRecord::StartRecording() {
  if (state_ != StateInitialized) throw std::logic_error("startRecording() called on an uninitialized recorder");
  // A scripted failure returns without throwing, as a source that will not start does, so callers
  // must check whether recording began.
  if (TakeScriptedFault(failStarts)) return;
  recording_ = source_->Start();
}

void AudioRecord::Stop() {
  if (state_ != StateInitialized) throw std::logic_error("stop() called on an uninitialized recorder");
  // Cleared before the source stops, so a Read that begins now is refused. readLock_ is not taken
  // here, because a blocked Read holds it.
  recording_ = false;
  source_->Stop();
}

void AudioRecord::Release() {
  // Makes a second call harmless, including the destructor's after an explicit release.
  if (state_ != StateInitialized) return;
  recording_ = false;
  // Must come before taking readLock_: a Read waiting in the source holds that lock, and stopping
  // the source is what lets it return.
  source_->Stop();
  {
    std::lock_guard guard(readLock_);  // a blocked read has returned
    state_ = StateUninitialized;
  }
  std::lock_guard guard(SessionsLock());
  // New effects can no longer find the session, while those already created keep the chain alive
  // through their own reference.
  Sessions().erase(sessionId_);
}

int AudioRecord::Read(std::span<float> samples, int mode) {
  if (mode != ReadBlocking) return ErrorBadValue;
  std::lock_guard guard(readLock_);
  if (state_ != StateInitialized) return ErrorInvalidOperation;
  if (!recording_.load()) return ErrorInvalidOperation;
  // May be fewer samples than asked for; zero or an error code goes back to the caller
  // unprocessed.
  const int n = source_->Read(samples.data(), static_cast<int>(samples.size()));
  if (n > 0) effects_->Process(samples.first(static_cast<std::size_t>(n)));
  return n;
}

void FeedPlayedAudio(const std::int16_t* samples, int frames, int channels, int sampleRate) {
  if (frames <= 0 || channels <= 0 || sampleRate != 48000) return;
  std::vector<std::shared_ptr<AudioEffectsChain>> chains;
  {
    // Strong references are collected under the table lock and used after it is dropped, so
    // analysis does not hold up recorders opening or closing, and a chain released meanwhile stays
    // alive until the end.
    std::lock_guard guard(SessionsLock());
    for (const auto& [session, weak] : Sessions())
      if (auto chain = weak.lock(); chain && chain->Echo()) chains.push_back(std::move(chain));
  }
  if (chains.empty()) return;
  std::vector<float> mono(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    int sum = 0;
    for (int c = 0; c < channels; ++c) sum += samples[f * channels + c];
    // Averages the channels and scales to -1..1: a stereo frame of 16384 and 0 gives 16384 / 65536
    // = 0.25.
    mono[static_cast<std::size_t>(f)] = static_cast<float>(sum) / (32768.0f * static_cast<float>(channels));
  }
  for (const auto& chain : chains) chain->AnalyzePlayed(mono);
}

void AudioRecord::FailNextInitialisations(int count) { failInitialisations = count; }
void AudioRecord::FailNextStarts(int count) { failStarts = count; }

int AudioEffect::SetEnabled(bool enabled) {
  if (!chain_) return AudioRecord::ErrorInvalidOperation;
  const int result = chain_->Enable(echo_, enabled);
  if (result == 0) enabled_ = enabled;
  return result;
}

void AudioEffect::Release() {
  // The chain may live on with its recorder, so dropping the reference alone would leave the
  // processing running. An effect that was not enabled leaves the switch as it is.
  if (chain_ && enabled_) chain_->Enable(echo_, false);
  chain_.reset();
}

bool AcousticEchoCanceler::IsAvailable() { return effectsAvailable.load() && LibraryUsable(); }
bool NoiseSuppressor::IsAvailable() { return effectsAvailable.load() && LibraryUsable(); }

std::unique_ptr<AcousticEchoCanceler> AcousticEchoCanceler::Create(int audioSession) {
  if (!IsAvailable()) return nullptr;
  // Looked up once and then shared, so the effect stays usable after the recorder is released.
  auto chain = ChainOf(audioSession);
  if (!chain) return nullptr;
  return std::unique_ptr<AcousticEchoCanceler>(new AcousticEchoCanceler(std::move(chain), true));
}

std::unique_ptr<NoiseSuppressor> NoiseSuppressor::Create(int audioSession) {
  if (!IsAvailable()) return nullptr;
  auto chain = ChainOf(audioSession);
  if (!chain) return nullptr;
  return std::unique_ptr<NoiseSuppressor>(new NoiseSuppressor(std::move(chain), false));
}

void SetAudioEffectsAvailableForTests(bool available) { effectsAvailable = available; }

}  // namespace brennix::android
