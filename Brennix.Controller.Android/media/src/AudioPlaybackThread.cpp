#include "brennix/app/media/AudioPlaybackThread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "brennix/android/AudioManager.h"
#include "brennix/android/AudioTrack.h"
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
  while (done < total) {
    const int n = write(done);
    if (n < 0) throw std::runtime_error("audio track write failed with " + std::to_string(n));
    if (n == 0 && ++idle > 50) throw std::runtime_error("audio track takes no data");
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

AudioPlaybackThread::AudioPlaybackThread(client::ClientLogger logger, brennix::Clock& clock)
    : clock_(clock), logger_(std::move(logger)) {}

// The steady clock keeps its nanoseconds; another clock counts whole milliseconds.
std::int64_t AudioPlaybackThread::NowNs() const {
  return &clock_ == &brennix::Clock::Steady() ? MonotonicNs() : clock_.NowMs() * 1'000'000;
}

AudioPlaybackThread::~AudioPlaybackThread() { Stop(); }

std::int16_t AudioPlaybackThread::ToPcm(float sample) { return android::FloatToPcm16(sample); }

int AudioPlaybackThread::TargetFrames(int capacityFrames, int minimumBufferBytes, int framesOverride) {
  if (framesOverride > 0) return std::min(capacityFrames, framesOverride);
  return std::min(capacityFrames, std::max(MinimumTargetFrames, minimumBufferBytes / 4 / 2));
}

void AudioPlaybackThread::Start(std::shared_ptr<core::AudioPlaybackBuffer> source) {
  if (!source) throw std::invalid_argument("source");
  std::lock_guard guard(lock_);
  if (run_) return;
  failed_ = false;
  blocks_ = 0;
  run_ = std::make_unique<Run>();
  Run& run = *run_;
  run.thread = std::thread([this, &run, source = std::move(source)]() mutable {
    pthread_setname_np(pthread_self(), "BrennixAudioOut");
    RunBody(run, std::move(source));
  });
}

void AudioPlaybackThread::Stop() {
  std::unique_ptr<Run> run;
  {
    std::lock_guard guard(lock_);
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

void AudioPlaybackThread::RunBody(Run& run, std::shared_ptr<core::AudioPlaybackBuffer> source) {
  std::unique_ptr<AudioTrack> track;
  android::AudioManager* manager = nullptr;
  std::unique_ptr<android::AudioFocusRequest> focus;
  try {
    const bool hardwareSync =
        SystemProperties::Get(QString::fromLatin1(HardwareSyncProperty)) ==
        QString::fromLatin1(HardwareSyncWord);
    bool overrideOk = false;
    int framesOverride =
        SystemProperties::Get(QString::fromLatin1(BufferFramesProperty)).toInt(&overrideOk, 10);
    if (!overrideOk) framesOverride = 0;

    android::AudioAttributes attributes{android::AudioAttributes::UsageMedia,
                                        android::AudioAttributes::ContentTypeMusic,
                                        hardwareSync ? android::AudioAttributes::FlagHwAvSync : 0};
    manager = android::AudioManager::Service();
    if (manager) {
      focus = std::make_unique<android::AudioFocusRequest>();
      focus->focusGain = android::AudioFocusRequest::GainTransient;
      focus->attributes = attributes;
      const int answer = manager->RequestAudioFocus(*focus);
      if (answer != android::AudioManager::FocusRequestGranted)
        logger_.Log("Audio focus not granted: {Result}", std::to_string(answer));
    }

    const android::AudioFormat format{android::AudioFormat::EncodingPcm16Bit, 48000,
                                      android::AudioFormat::ChannelOutStereo};
    const int minimum = AudioTrack::GetMinBufferSize(48000, format.channelMask, format.encoding);
    if (minimum < 0) throw std::runtime_error("no minimum buffer size for 48 kHz stereo");
    track = AudioTrack::Builder()
                .SetAudioAttributes(attributes)
                .SetAudioFormat(format)
                .SetTransferMode(AudioTrack::ModeStream)
                .SetPerformanceMode(AudioTrack::PerformanceModeLowLatency)
                .SetBufferSizeInBytes(std::max(minimum, MinimumTrackBytes))
                .Build();

    const int capacity = track->GetBufferCapacityInFrames();
    int bufferFrames = track->GetBufferSizeInFrames();
    const int chosen = track->SetBufferSizeInFrames(TargetFrames(capacity, minimum, framesOverride));
    if (chosen > 0) bufferFrames = chosen;  // a refused resize keeps the size the track has
    int lastUnderruns = track->GetUnderrunCount();
    track->Play();
    const auto routed = track->GetRoutedDevice();
    log::Info(log::AppTag, "audio track: capacity ", capacity, " frames, buffer ", bufferFrames, " frames",
              framesOverride > 0 ? " override" : "", ", minimum ", minimum, " bytes, performance mode ",
              track->GetPerformanceMode(), hardwareSync ? " hardwaresync" : "", ", device ",
              routed ? routed->productName : std::string(), " type ", routed ? std::to_string(routed->type) : std::string());

    std::vector<std::uint8_t> direct(hardwareSync ? BlockSamples * 2 : 0);
    std::vector<float> block(BlockSamples);
    std::vector<std::int16_t> pcm(BlockSamples);
    android::AudioTimestamp timestamp;
    std::int64_t writes = 0;
    std::int64_t leadFrames = 0;  // silence written besides the blocks
    std::int64_t statisticsMs = clock_.NowMs();
    {
      std::lock_guard guard(figuresLock_);
      figures_ = Figures{0, bufferFrames, capacity, lastUnderruns, -1, 0, 0};
    }

    while (!run.stopRequested.load()) {
      source->Read(block, NowNs());
      std::transform(block.begin(), block.end(), pcm.begin(), ToPcm);
      // Once in a while the buffer asks for a little silence, so that the reads
      // come just after the host's packets rather than just before them.
      if (const int lead = std::min(source->TakeLeadFrames(), BlockFrames); lead > 0 && !hardwareSync) {
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(lead) * 2, 0);
        WriteAll(silence.size(), [&](std::size_t done) {
          if (run.stopRequested.load()) return static_cast<int>(silence.size() - done);
          return track->Write(std::span<const std::int16_t>(silence).subspan(done), AudioTrack::WriteBlocking);
        });
        leadFrames += lead;
        log::Info(log::AppTag, "audio: ", lead, " frames of silence to read after the packets arrive");
      }
      if (hardwareSync) {
        std::memcpy(direct.data(), pcm.data(), direct.size());
        const std::int64_t presentationNs = writes * 20'000'000;
        WriteAll(direct.size(), [&](std::size_t done) {
          return track->Write(std::span<const std::uint8_t>(direct).subspan(done), AudioTrack::WriteBlocking,
                              presentationNs);
        });
      } else {
        WriteAll(pcm.size(), [&](std::size_t done) {
          if (run.stopRequested.load()) return static_cast<int>(pcm.size() - done);  // the rest would only delay the stop
          return track->Write(std::span<const std::int16_t>(pcm).subspan(done), AudioTrack::WriteBlocking);
        });
      }
      ++writes;
      blocks_.store(writes);

      const std::int64_t now = clock_.NowMs();
      if (now - statisticsMs < statisticsIntervalMs_.load()) continue;
      statisticsMs = now;
      const int underruns = track->GetUnderrunCount();
      if (underruns > lastUnderruns && bufferFrames < capacity) {
        const int grown = track->SetBufferSizeInFrames(std::min(capacity, bufferFrames + BlockFrames));
        if (grown > 0) bufferFrames = grown;
        log::Info(log::AppTag, "audio underruns: ", underruns - lastUnderruns, " new, buffer now ", bufferFrames, " frames");
      }
      lastUnderruns = underruns;
      Figures figures{writes, bufferFrames, capacity, underruns, -1, 0, 0};
      std::string latency;
      if (track->GetTimestamp(timestamp)) {
        const double ageMs = static_cast<double>(NowNs() - timestamp.nanoTime) / 1e6;
        const double trackMs =
            static_cast<double>(writes * BlockFrames + leadFrames - timestamp.framePosition) * 1000.0 / 48000.0 - ageMs;
        const double backlogMs = source->QueuedFrames() * 20.0;
        figures.latencyMs = backlogMs + trackMs;
        figures.backlogMs = backlogMs;
        figures.trackMs = trackMs;
        latency = log::Concat(" latency ", figures.latencyMs, " ms (backlog ", backlogMs, ", track ", trackMs, ")");
      }
      {
        std::lock_guard guard(figuresLock_);
        figures_ = figures;
      }
      const auto stats = source->Statistics();
      log::Info(log::AppTag, "audio: writes ", writes, latency, ", buffer ", bufferFrames, " frames, queued ",
                source->QueuedFrames(), ", buffer counters ", stats.QueuedFrames, " ", stats.WrittenFrames, " ",
                stats.DroppedFrames, " ", stats.UnderrunReads);
    }
  } catch (const std::exception& error) {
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
    try {
      track->Stop();
    } catch (...) {
    }
    track->Release();
  }
  if (manager && focus) manager->AbandonAudioFocusRequest(*focus);
}

}  // namespace brennix::app::media
