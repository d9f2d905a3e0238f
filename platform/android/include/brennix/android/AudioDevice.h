#pragma once
// The audio devices behind tracks and recorders. PulseAudio is used where a
// sound server answers; otherwise (CI) the null device: a clock that consumes
// written frames and produces recorded ones at real-time pace. The choice is
// made once per process (BRENNIX_AUDIO_DEVICE=null|pulse forces it) and can be
// set by tests. Tracks fall back to the null device; recorders use its tone
// only when it was chosen by name, so a missing microphone is never a beep.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brennix {
class Clock;
}

namespace brennix::android {

enum class AudioBackend { Null, Pulse };

// What the sound server offers to record from, asked without opening a stream.
enum class PulseSourceProbe { NoServer, NoSource, MonitorOnly, Microphone };

// One output stream of interleaved 16-bit PCM.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int CapacityFrames() const = 0;
  virtual int BufferFrames() const = 0;
  virtual int SetBufferFrames(int frames) = 0;  // the size chosen, or negative
  // Frames taken (fewer when not blocking or interrupted), or a negative error.
  virtual int Write(const std::int16_t* samples, int frames, bool blocking) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Stops playing and wakes a blocked writer; queued frames are dropped.
  virtual void Stop() = 0;
  virtual std::int64_t PlayedFrames() const = 0;
  virtual bool Timestamp(std::int64_t& frames, std::int64_t& nanoTime) const = 0;
  virtual int Underruns() const = 0;
  virtual std::string DeviceName() const = 0;
  virtual int DeviceType() const = 0;
};

// One input stream of mono float samples.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;  // wakes a blocked reader, which then answers what it has or -3
  // Samples read (blocking until `count` are there), or a negative error.
  virtual int Read(float* samples, int count) = 0;
};

class AudioDevices {
 public:
  static AudioBackend Backend();
  // Null set here counts as chosen by name: its tone is the microphone.
  static void SetBackend(AudioBackend backend);
  // Forgets the choice; the next use chooses again from the variable and the server.
  static void ChooseAgain();
  static std::unique_ptr<AudioSink> OpenSink(int sampleRate, int channels, int capacityFrames);
  // Null (and logged) when there is no microphone to record from.
  static std::unique_ptr<AudioSource> OpenSource(int sampleRate, int capacitySamples);
  // There is a microphone to record from: the server's default source (not a
  // monitor of an output), or the null device chosen by name. Opens no stream;
  // a "no" is logged when the answer changes.
  static bool CanOpenSource();
  static bool PulseAvailable();
};

// Observation and scripting of the null device (process-wide).
class NullAudioDevice {
 public:
  // The name its sinks route to: what a track reports when it plays to nobody.
  static inline const char* const OutputName = "Null output";
  // The tone the null recorder produces: a sine of this frequency and peak.
  static constexpr double ToneHz = 1000.0;
  static constexpr double TonePeak = 0.25;

  // The next write of every null sink waits this long first (a stalled writer,
  // as when the playback thread loses the processor); consumed once.
  static void StallNextWrite(int milliseconds);
  // Every write first waits a random 0..maxMs (0 turns the jitter off).
  static void SetWriteJitter(int maxMilliseconds, std::uint32_t seed = 1);
  // Every write takes at most this many frames (a short write; 0: no limit).
  static void LimitWrites(int frames);
  // Buffer resizes of null sinks fail (the size stays).
  static void FailResizes(bool fail);
  // Writes to null sinks fail with this code from now on (0: they succeed).
  static void FailWrites(int error);
  // Reads from null sources fail with this code from now on (0: they succeed).
  static void FailReads(int error);
  // What all null sinks were given: frames and the largest absolute sample.
  static std::int64_t FramesWritten();
  static int PeakSample();
  static void ResetCounters();
  // What null sinks take reaches null sources in the order written, at this gain,
  // as a speaker heard by a microphone in one room (0, the default: no path).
  static void SetEchoPath(float gain);
  // Replaces the tone with a generator (sample index -> value); null restores it.
  static void SetSourceGenerator(std::function<float(std::int64_t)> generator);
  // Sees every run of frames a playing null sink takes, with the time (the
  // sinks' clock, ns) its first frame will be heard; null removes it.
  using PlayoutObserver = std::function<void(const std::int16_t* samples, int frames, std::int64_t firstHeardNs)>;
  static void SetPlayoutObserver(PlayoutObserver observer);
  // Null sinks drain by this clock instead of the steady clock (null: the steady
  // clock again), so a test decides when the device plays; a writer waiting for
  // room then waits for the clock to move. Sinks made before the call keep
  // their position in the old clock's terms (the first reading of the new one
  // that is earlier plays nothing).
  static void UseClock(const brennix::Clock* clock);
  // Null sinks that exist now.
  static int OpenSinks();
};

}  // namespace brennix::android
