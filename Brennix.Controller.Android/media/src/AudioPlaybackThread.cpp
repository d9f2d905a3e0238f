/*
 * Plays 48 kHz stereo audio from an AudioPlaybackBuffer on a thread of its own. Start launches
 * RunBody, which reads the settings, asks for audio focus, starts a streaming track and enters
 * PlayUntilStopped. Each round there takes a block of floats, converts it to 16-bit and writes it
 * with a blocking call, which paces the loop; at intervals it also grows the track's buffer after
 * underruns and publishes figures for LastFigures. Stop sets a flag and joins the thread. lock_
 * guards the current run, figuresLock_ the figures.
 */
#include "brennix/app/media/AudioPlaybackThread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "brennix/android/AudioDevice.h"
#include "brennix/android/AudioManager.h"
#include "brennix/android/AudioTrack.h"
#include "brennix/android/Process.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/media/SystemProperties.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::media {

using android::AudioTrack;

namespace {

std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes all of `data`, resuming after short writes; a negative result is a
// failure of the track.
template <class Write>
void WriteAll(std::size_t total, Write write) {
  std::size_t done = 0;
  int idle = 0;
  // `write` gets the offset already done and returns how many elements it took, in the unit of
  // `total`. A callback can end the loop early by claiming the whole remainder, as the stop checks
  // below do.
  while (done < total) {
    const int n = write(done);
    if (n < 0) throw std::runtime_error("audio track write failed with " + std::to_string(n));
    // Zero-length writes are counted over the whole call: the 51st throws, so a track that takes
    // nothing cannot hold the thread here for good.
    if (n == 0 && ++idle > 50) throw std::runtime_error("audio track takes no data");
    done += static_cast<std::size_t>(n);
  }
}

// The properties that change how a run plays, read once per run.
struct PlaybackSettings {
  bool hardwareSync = false;
  int framesOverride = 0;  // 0: the buffer target is the platform's
};

PlaybackSettings ReadPlaybackSettings() {
  PlaybackSettings settings;
  settings.hardwareSync = SystemProperties::Get(QString::fromLatin1(AudioPlaybackThread::HardwareSyncProperty)) ==
                          QString::fromLatin1(AudioPlaybackThread::HardwareSyncWord);
  bool overrideOk = false;
  const int framesOverride =
      SystemProperties::Get(QString::fromLatin1(AudioPlaybackThread::BufferFramesProperty)).toInt(&overrideOk, 10);
  // An unset property or text that is not a decimal number leaves 0. A negative number is stored,
  // but TargetFrames ignores it.
  if (overrideOk) settings.framesOverride = framesOverride;
  return settings;
}

// One set of attributes serves both the focus request and the track. With the sync flag the track
// is fed by the writes in WriteBlock that carry a presentation time.
android::AudioAttributes MediaAttributes(bool hardwareSync) {
  return android::AudioAttributes{android::AudioAttributes::UsageMedia, android::AudioAttributes::ContentTypeMusic,
                                  hardwareSync ? android::AudioAttributes::FlagHwAvSync : 0};
}

// A refused request is only logged: the audio plays without focus.
std::unique_ptr<android::AudioFocusRequest> RequestFocus(android::AudioManager& manager,
                                                         const android::AudioAttributes& attributes,
                                                         const client::ClientLogger& logger) {
  auto focus = std::make_unique<android::AudioFocusRequest>();
  focus->focusGain = android::AudioFocusRequest::GainTransient;
  focus->attributes = attributes;
  const int answer = manager.RequestAudioFocus(*focus);
  if (answer != android::AudioManager::FocusRequestGranted)
    logger.Log("Audio focus not granted: {Result}", std::to_string(answer));
  // Returned even when refused, so the caller abandons the request at the end in either case.
  return focus;
}

std::unique_ptr<AudioTrack> BuildTrack(const android::AudioAttributes& attributes, const android::AudioFormat& format,
                                       int minimumBytes) {
  // The size asked for here sets the capacity, the ceiling for both the initial target and every
  // later growth after underruns; it is therefore at least MinimumTrackBytes even if the platform
  // needs less.
  return AudioTrack::Builder()
      .SetAudioAttributes(attributes)
      .SetAudioFormat(format)
      .SetTransferMode(AudioTrack::ModeStream)
      .SetPerformanceMode(AudioTrack::PerformanceModeLowLatency)
      .SetBufferSizeInBytes(std::max(minimumBytes, AudioPlaybackThread::MinimumTrackBytes))
      .Build();
}

struct TrackSize {
  int capacity = 0;
  int bufferFrames = 0;
  int underruns = 0;
};

// Sizes the track's buffer to its target and starts it playing.
TrackSize StartTrack(AudioTrack& track, int minimumBytes, const PlaybackSettings& settings) {
  TrackSize size;
  size.capacity = track.GetBufferCapacityInFrames();
  size.bufferFrames = track.GetBufferSizeInFrames();
  // SetBufferSizeInFrames returns the size actually granted, which may differ from the target, so
  // its answer is what gets recorded.
  const int chosen = track.SetBufferSizeInFrames(
      AudioPlaybackThread::TargetFrames(size.capacity, minimumBytes, settings.framesOverride));
  if (chosen > 0) size.bufferFrames = chosen;  // a refused resize keeps the size the track has
  // Read before Play as the baseline, so that only underruns of this run count as new.
  size.underruns = track.GetUnderrunCount();
  track.Play();
  const auto routed = track.GetRoutedDevice();
  log::Info(log::AppTag, "audio track: capacity ", size.capacity, " frames, buffer ", size.bufferFrames, " frames",
            settings.framesOverride > 0 ? " override" : "", ", minimum ", minimumBytes, " bytes, performance mode ",
            track.GetPerformanceMode(), settings.hardwareSync ? " hardwaresync" : "", ", device ",
            routed ? routed->productName : std::string(), " type ",
            routed ? std::to_string(routed->type) : std::string());
  return size;
}
}  // namespace

AudioPlaybackThread::AudioPlaybackThread(client::ClientLogger logger, brennix::Clock& clock)
    : clock_(clock), logger_(std::move(logger)) {}

// The steady clock keeps its nanoseconds; another clock counts whole milliseconds.
std::int64_t AudioPlaybackThread::NowNs() const {
  // The clock is recognised by its address. MeasureLatency subtracts the track's nanoTime from
  // this value, so both must share a time base, which the monotonic clock gives. Another clock
  // reading 5 ms yields 5,000,000 ns.
  return &clock_ == &brennix::Clock::Steady() ? MonotonicNs() : clock_.NowMs() * 1'000'000;
}

AudioPlaybackThread::~AudioPlaybackThread() { Stop(); }

std::int16_t AudioPlaybackThread::ToPcm(float sample) { return android::FloatToPcm16(sample); }

// Half the platform's minimum buffer, in frames, but not below MinimumTargetFrames nor above the
// capacity. A stereo 16-bit frame has 4 bytes, so 30720 bytes are 7680 frames and the target is
// 3840, if that exceeds the floor; a capacity of 3000 would cut it to 3000. A positive override
// skips the floor but not the capacity.
int AudioPlaybackThread::TargetFrames(int capacityFrames, int minimumBufferBytes, int framesOverride) {
  if (framesOverride > 0) return std::min(capacityFrames, framesOverride);
  return std::min(capacityFrames, std::max(MinimumTargetFrames, minimumBufferBytes / 4 / 2));
}

void AudioPlaybackThread::Start(std::shared_ptr<core::AudioPlaybackBuffer> source) {
  if (!source) throw std::invalid_argument("source");
  std::lock_guard guard(lock_);
  // A run holds its place until Stop, even when its thread has already ended by failure, so
  // restarting after a failure takes a Stop first.
  if (run_) return;
  // Reset before the thread exists, so the new run cannot have its own failure or block count
  // overwritten.
  failed_ = false;
  blocks_ = 0;
  run_ = std::make_unique<Run>();
  Run& run = *run_;
  // The thread refers to the Run on the heap. Stop moves the pointer, not the object, and keeps it
  // until the join, so the reference holds for the thread's whole life. The source is shared and
  // lives at least as long as the run.
  run.thread = std::thread([this, &run, source = std::move(source)]() mutable {
    pthread_setname_np(pthread_self(), "BrennixAudioOut");
    android::RaiseThreadPriority(android::Process::ThreadPriorityAboveNormal, "audio playback");
    RunBody(run, std::move(source));
  });
}

// Does nothing without a run. It joins the playback thread, so it must be called from another one.
void AudioPlaybackThread::Stop() {
  std::unique_ptr<Run> run;
  {
    std::lock_guard guard(lock_);
    // Taken out under the lock but joined outside it, so a blocking write in progress does not
    // hold up other users of lock_.
    run = std::move(run_);
  }
  if (!run) return;
  run->stopRequested = true;
  if (run->thread.joinable()) run->thread.join();
}

AudioPlaybackThread::Figures AudioPlaybackThread::LastFigures() const {
  std::lock_guard guard(figuresLock_);
  return figures_;
}

// The working state of one run, used only on its thread and therefore without a lock. The
// references point at objects RunBody keeps alive until the loop has returned.
struct AudioPlaybackThread::Playback {
  AudioTrack& track;
  core::AudioPlaybackBuffer& source;
  bool hardwareSync = false;
  int capacity = 0;
  int bufferFrames = 0;
  int lastUnderruns = 0;
  std::vector<std::uint8_t> direct;  // the block as bytes, for writes that carry a presentation time
  std::vector<float> block;
  std::vector<std::int16_t> pcm;
  android::AudioTimestamp timestamp;
  std::int64_t writes = 0;
  std::int64_t leadFrames = 0;  // silence written besides the blocks
  std::int64_t statisticsMs = 0;
};

void AudioPlaybackThread::RunBody(Run& run, std::shared_ptr<core::AudioPlaybackBuffer> source) {
  // Track, manager and focus are declared outside the try so that the clean-up at the end reaches
  // whatever had been acquired when a step failed.
  std::unique_ptr<AudioTrack> track;
  android::AudioManager* manager = nullptr;
  std::unique_ptr<android::AudioFocusRequest> focus;
  try {
    const PlaybackSettings settings = ReadPlaybackSettings();
    const android::AudioAttributes attributes = MediaAttributes(settings.hardwareSync);
    manager = android::AudioManager::Service();
    if (manager) focus = RequestFocus(*manager, attributes, logger_);

    const android::AudioFormat format{android::AudioFormat::EncodingPcm16Bit, 48000,
                                      android::AudioFormat::ChannelOutStereo};
    const int minimum = AudioTrack::GetMinBufferSize(48000, format.channelMask, format.encoding);
    // A negative answer is an error code, not a size; passed on, it would be hidden by the floor
    // in BuildTrack.
    if (minimum < 0) throw std::runtime_error("no minimum buffer size for 48 kHz stereo");
    track = BuildTrack(attributes, format, minimum);
    const TrackSize size = StartTrack(*track, minimum, settings);
    // A sound server that would not open a stream leaves the null device: the
    // session plays to nobody, and the user is told.
    if (const auto device = track->GetRoutedDevice();
        android::AudioDevices::Backend() == android::AudioBackend::Pulse && device &&
        device->productName == android::NullAudioDevice::OutputName) {
      // Only reported: failed_ stays false and the run goes on, taking blocks from the source as
      // usual.
      MediaFaults::Report(QStringLiteral("audio device"),
                          QStringLiteral("the sound server would not open a playback stream; no sound"));
    }

    // `direct` stays empty without hardware sync, where it is not used. Starting statisticsMs at
    // the present puts the first statistics line one full interval into the run.
    Playback playback{.track = *track,
                      .source = *source,
                      .hardwareSync = settings.hardwareSync,
                      .capacity = size.capacity,
                      .bufferFrames = size.bufferFrames,
                      .lastUnderruns = size.underruns,
                      .direct = std::vector<std::uint8_t>(settings.hardwareSync ? BlockSamples * 2 : 0),
                      .block = std::vector<float>(BlockSamples),
                      .pcm = std::vector<std::int16_t>(BlockSamples),
                      .timestamp = {},
                      .writes = 0,
                      .leadFrames = 0,
                      .statisticsMs = clock_.NowMs()};
    // Published before the first block, so LastFigures does not go on showing the previous run.
    // The -1 stands until a track timestamp allows a latency to be measured.
    PublishFigures(Figures{0, size.bufferFrames, size.capacity, size.underruns, -1, 0, 0});
    PlayUntilStopped(run, playback);
  } catch (const std::exception& error) {
    // Set only by the handlers here, so a run ended by Stop leaves it false.
    failed_ = true;
    logger_.Log("Audio playback failed: {Message}", error.what());
    log::Failure(log::AppTag, "audio playback thread failed", error);
    MediaFaults::Report(QStringLiteral("audio playback"), QString::fromUtf8(error.what()));
  } catch (...) {
    failed_ = true;
    logger_.Log("Audio playback failed: {Message}", "unknown failure");
    MediaFaults::Report(QStringLiteral("audio playback"), QStringLiteral("unknown failure"));
  }
  if (track) {
    // Stop may throw, for instance on a track that never started playing; that is swallowed so the
    // release and the giving back of focus still happen.
    try {
      track->Stop();
    } catch (...) {
    }
    track->Release();
  }
  if (manager && focus) manager->AbandonAudioFocusRequest(*focus);
}

// The flag is looked at once per round, and again before each partial write on the path without
// hardware sync, so a stop waits for at most the write in progress there. There is no sleep: the
// blocking writes keep the loop at the track's pace.
void AudioPlaybackThread::PlayUntilStopped(const Run& run, Playback& playback) {
  while (!run.stopRequested.load()) {
    playback.source.Read(playback.block, NowNs());
    std::transform(playback.block.begin(), playback.block.end(), playback.pcm.begin(), ToPcm);
    WriteLeadSilence(run, playback);
    WriteBlock(run, playback);
    ++playback.writes;
    // Copied to the member so that other threads can follow the progress without touching the
    // run's own state.
    blocks_.store(playback.writes);

    const std::int64_t now = clock_.NowMs();
    // The interval is loaded anew each round, so a change takes effect during a run.
    if (now - playback.statisticsMs < statisticsIntervalMs_.load()) continue;
    playback.statisticsMs = now;
    ReportStatistics(playback);
  }
}

// Once in a while the buffer asks for a little silence, so that the reads
// come just after the host's packets rather than just before them.
void AudioPlaybackThread::WriteLeadSilence(const Run& run, Playback& playback) {
  // At most one block of silence is inserted at a time, however much is asked for.
  const int lead = std::min(playback.source.TakeLeadFrames(), BlockFrames);
  // With hardware sync nothing is inserted: presentation times there are derived from the number
  // of blocks alone, and extra frames would shift the audio against them.
  if (lead <= 0 || playback.hardwareSync) return;
  // Two samples per stereo frame: a lead of 240 frames is 480 zeros.
  const std::vector<std::int16_t> silence(static_cast<std::size_t>(lead) * 2, 0);
  WriteAll(silence.size(), [&](std::size_t done) {
    // Claiming the remainder as written ends WriteAll without an error when a stop comes in.
    if (run.stopRequested.load()) return static_cast<int>(silence.size() - done);
    return playback.track.Write(std::span<const std::int16_t>(silence).subspan(done), AudioTrack::WriteBlocking);
  });
  // The track's framePosition counts these frames too, so without this sum MeasureLatency would
  // come out too low by the silence inserted.
  playback.leadFrames += lead;
  log::Info(log::AppTag, "audio: ", lead, " frames of silence to read after the packets arrive");
}

void AudioPlaybackThread::WriteBlock(const Run& run, Playback& playback) {
  if (playback.hardwareSync) {
    std::memcpy(playback.direct.data(), playback.pcm.data(), playback.direct.size());
    // Each block stands for 20 ms, counted from the start of the run: the first has time 0 and the
    // third, with writes at 2, has 40 ms. Every part of a block resumed after a short write
    // carries the same time.
    const std::int64_t presentationNs = playback.writes * 20'000'000;
    WriteAll(playback.direct.size(), [&](std::size_t done) {
      return playback.track.Write(std::span<const std::uint8_t>(playback.direct).subspan(done),
                                  AudioTrack::WriteBlocking, presentationNs);
    });
    return;
  }
  WriteAll(playback.pcm.size(), [&](std::size_t done) {
    // the rest would only delay the stop
    if (run.stopRequested.load()) return static_cast<int>(playback.pcm.size() - done);
    return playback.track.Write(std::span<const std::int16_t>(playback.pcm).subspan(done), AudioTrack::WriteBlocking);
  });
}

// Growth comes first, so that the figures and the log line already show the new buffer size and
// underrun count. MeasureLatency then fills in the rest before the figures are published.
void AudioPlaybackThread::ReportStatistics(Playback& playback) {
  GrowAfterUnderruns(playback);
  Figures figures{playback.writes, playback.bufferFrames, playback.capacity, playback.lastUnderruns, -1, 0, 0};
  const std::string latency = MeasureLatency(playback, figures);
  PublishFigures(figures);
  const auto stats = playback.source.Statistics();
  log::Info(log::AppTag, "audio: writes ", playback.writes, latency, ", buffer ", playback.bufferFrames,
            " frames, queued ", playback.source.QueuedFrames(), ", buffer counters ", stats.QueuedFrames, " ",
            stats.WrittenFrames, " ", stats.DroppedFrames, " ", stats.UnderrunReads);
}

// New underruns grow the track's buffer by a block, up to its capacity.
void AudioPlaybackThread::GrowAfterUnderruns(Playback& playback) {
  // The track's count is a running total, so new underruns are the difference from the last look.
  const int underruns = playback.track.GetUnderrunCount();
  if (underruns > playback.lastUnderruns && playback.bufferFrames < playback.capacity) {
    // The capacity caps the request, so the last step can be shorter than a block. A result of
    // zero or less is a refusal and keeps the recorded size.
    const int grown =
        playback.track.SetBufferSizeInFrames(std::min(playback.capacity, playback.bufferFrames + BlockFrames));
    if (grown > 0) playback.bufferFrames = grown;
    log::Info(log::AppTag, "audio underruns: ", underruns - playback.lastUnderruns, " new, buffer now ",
              playback.bufferFrames, " frames");
  }
  // Updated even when the buffer could not grow, so the same underruns are not taken as new at the
  // next interval.
  playback.lastUnderruns = underruns;
}

// Fills the latency figures from the track's timestamp and returns them for the
// statistics line; without a timestamp both stay as they were and the text is empty.
std::string AudioPlaybackThread::MeasureLatency(Playback& playback, Figures& figures) const {
  if (!playback.track.GetTimestamp(playback.timestamp)) return {};
  // The timestamp says which frame was presented at nanoTime; playback has moved on since, so its
  // age is taken off the track's share.
  const double ageMs = static_cast<double>(NowNs() - playback.timestamp.nanoTime) / 1e6;
  // Frames written but not yet presented, as milliseconds, less the age. With 2000 frames
  // outstanding and a timestamp 5 ms old this is 41.7 - 5 = 36.7 ms.
  const double trackMs =
      static_cast<double>(playback.writes * BlockFrames + playback.leadFrames - playback.timestamp.framePosition) *
          1000.0 / 48000.0 -
      ageMs;
  // Each queued entry of the source counts as 20 ms: two of them make 40 ms and, with the 36.7 ms
  // above, a latency of 76.7 ms.
  const double backlogMs = playback.source.QueuedFrames() * 20.0;
  figures.latencyMs = backlogMs + trackMs;
  figures.backlogMs = backlogMs;
  figures.trackMs = trackMs;
  return log::Concat(" latency ", figures.latencyMs, " ms (backlog ", backlogMs, ", track ", trackMs, ")");
}

void AudioPlaybackThread::PublishFigures(const Figures& figures) {
  // Replaced as a whole under the lock, so LastFigures cannot copy a mix of two intervals.
  std::lock_guard guard(figuresLock_);
  figures_ = figures;
}

}  // namespace brennix::app::media
