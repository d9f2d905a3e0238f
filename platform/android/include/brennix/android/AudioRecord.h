#pragma once
// The framework audio recorder, on the process's audio device: PulseAudio's
// default source where a sound server runs, or the null device's known tone
// (1 kHz, peak 0.25) at real-time pace when the null device was chosen by name;
// without either the recorder is uninitialised. The echo canceller and noise suppressor
// run on WebRTC's audio processing over 10 ms blocks of the recorder's session;
// the canceller's reference is what the audio tracks play.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace brennix::android {

class AudioSource;
class AudioEffectsChain;

class AudioRecord {
 public:
  static constexpr int SourceVoiceCommunication = 7;
  static constexpr int StateUninitialized = 0;
  static constexpr int StateInitialized = 1;
  static constexpr int RecordStateStopped = 1;
  static constexpr int RecordStateRecording = 3;
  static constexpr int ReadBlocking = 0;
  static constexpr int ErrorInvalidOperation = -3;
  static constexpr int ErrorBadValue = -2;
  static constexpr int ErrorDeadObject = -6;

  // Bytes, or ErrorBadValue for parameters no device takes.
  static int GetMinBufferSize(int sampleRate, int channelMask, int encoding);

  // Check GetState: a recorder the device refused is uninitialised.
  AudioRecord(int source, int sampleRate, int channelMask, int encoding, int bufferBytes);
  ~AudioRecord();
  AudioRecord(const AudioRecord&) = delete;
  AudioRecord& operator=(const AudioRecord&) = delete;

  int GetState() const { return state_; }
  int GetRecordingState() const { return recording_.load() ? RecordStateRecording : RecordStateStopped; }
  int GetAudioSessionId() const { return sessionId_; }
  // Throws std::logic_error on an uninitialised recorder.
  void StartRecording();
  // Wakes a blocked Read, which then returns what it has or an error.
  void Stop();
  void Release();
  // Mono float samples read (blocking), or a negative error.
  int Read(std::span<float> samples, int mode = ReadBlocking);

  // Test scripting: the next recorders are refused, or refuse to start.
  static void FailNextInitialisations(int count);
  static void FailNextStarts(int count);

 private:
  std::unique_ptr<AudioSource> source_;
  std::shared_ptr<AudioEffectsChain> effects_;
  int state_ = StateUninitialized;
  int sessionId_ = 0;
  std::atomic<bool> recording_{false};
  std::mutex readLock_;
};

// The two platform effects attached to a recorder's audio session.
class AudioEffect {
 public:
  virtual ~AudioEffect() = default;
  // 0 on success, negative otherwise.
  int SetEnabled(bool enabled);
  bool GetEnabled() const { return enabled_; }
  void Release();

 protected:
  AudioEffect(std::shared_ptr<AudioEffectsChain> chain, bool echo) : chain_(std::move(chain)), echo_(echo) {}
  std::shared_ptr<AudioEffectsChain> chain_;
  bool echo_;
  bool enabled_ = false;
};

class AcousticEchoCanceler final : public AudioEffect {
 public:
  static bool IsAvailable();
  // Null when unavailable or the session is unknown.
  static std::unique_ptr<AcousticEchoCanceler> Create(int audioSession);

 private:
  using AudioEffect::AudioEffect;
};

class NoiseSuppressor final : public AudioEffect {
 public:
  static bool IsAvailable();
  static std::unique_ptr<NoiseSuppressor> Create(int audioSession);

 private:
  using AudioEffect::AudioEffect;
};

// What a track hands the device (interleaved 16-bit PCM): the echo cancellers of
// the recorders open now take it as the sound their microphone may pick up.
// Only 48 kHz output is taken (the session's audio; the salon's clips are not).
void FeedPlayedAudio(const std::int16_t* samples, int frames, int channels, int sampleRate);

// Test scripting of effect availability (both answer as the library allows by default).
void SetAudioEffectsAvailableForTests(bool available);

}  // namespace brennix::android
