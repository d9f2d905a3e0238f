#pragma once
// The application's audio output: one thread per run that pulls 20 ms blocks
// of 48 kHz stereo floats from the client's playback buffer, converts them to
// 16-bit PCM and writes them to a low-latency streaming audio track, holding
// transient audio focus while it plays. The track's buffer starts small and
// grows by 20 ms after underruns; latency statistics go to the log every 2 s.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "brennix/client/AudioContracts.h"
#include "brennix/client/ClientLogger.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::media {

class AudioPlaybackThread final : public client::IAudioOutput {
 public:
  static inline const char* const HardwareSyncProperty = "debug.brennix.audio.sync";
  static inline const char* const BufferFramesProperty = "debug.brennix.audiobuffer";
  static inline const char* const HardwareSyncWord = "hwsync";
  static constexpr int BlockSamples = 1920;
  static constexpr int BlockFrames = 960;
  static constexpr int MinimumTrackBytes = 19200;
  static constexpr int MinimumTargetFrames = 1920;

  // What one run measured, for the statistics line, tests and the benchmark.
  struct Figures {
    std::int64_t writes = 0;
    int bufferFrames = 0;
    int capacityFrames = 0;
    int underruns = 0;
    double latencyMs = -1;  // backlog + track; -1 until a timestamp was had
    double backlogMs = 0;
    double trackMs = 0;
  };

  // The clock times the statistics and is the one the track's timestamps are
  // compared with (tests pass the clock their audio device runs on).
  explicit AudioPlaybackThread(client::ClientLogger logger, brennix::Clock& clock = brennix::Clock::Steady());
  ~AudioPlaybackThread() override;

  // Throws std::invalid_argument without a source. Does nothing while a run is
  // recorded (also one that ended by failure) until Stop.
  void Start(std::shared_ptr<core::AudioPlaybackBuffer> source) override;
  // Asks the run to stop and joins it: the thread ends after the block it is
  // writing, so nothing of it outlives Stop.
  void Stop() override;
  void Dispose() { Stop(); }

  // The playback buffer target: the override when above 0, else the larger of
  // 40 ms and half the platform minimum; never beyond the capacity.
  static int TargetFrames(int capacityFrames, int minimumBufferBytes, int framesOverride);
  // One float sample as a 16-bit PCM value: clamped, scaled by 32767, rounded
  // half to even; NaN is 0.
  static std::int16_t ToPcm(float sample);

  Figures LastFigures() const;
  // 20 ms blocks written by the current (or last) run.
  std::int64_t BlocksWritten() const { return blocks_.load(); }
  bool EndedByFailure() const { return failed_.load(); }
  // Shorter statistics periods for tests.
  void SetStatisticsIntervalMs(int ms) { statisticsIntervalMs_ = ms; }

 private:
  struct Run {
    std::atomic<bool> stopRequested{false};
    std::thread thread;
  };
  // One run's open track, its block buffers and what the run counted.
  struct Playback;
  void RunBody(Run& run, std::shared_ptr<core::AudioPlaybackBuffer> source);
  void PlayUntilStopped(const Run& run, Playback& playback);
  static void WriteLeadSilence(const Run& run, Playback& playback);
  static void WriteBlock(const Run& run, Playback& playback);
  void ReportStatistics(Playback& playback);
  static void GrowAfterUnderruns(Playback& playback);
  std::string MeasureLatency(Playback& playback, Figures& figures) const;
  void PublishFigures(const Figures& figures);
  std::int64_t NowNs() const;

  brennix::Clock& clock_;

  client::ClientLogger logger_;
  std::mutex lock_;
  std::unique_ptr<Run> run_;
  std::atomic<bool> failed_{false};
  std::atomic<std::int64_t> blocks_{0};
  std::atomic<int> statisticsIntervalMs_{2000};
  mutable std::mutex figuresLock_;
  Figures figures_;
};

}  // namespace brennix::app::media
