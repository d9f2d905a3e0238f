// media-bench: both video decoders of the application on generated H.264 and
// HEVC at 1080p60 and 720p60, through to the surface (feed time, queue-to-present
// latency, frames never shown, throughput), with a raw libavcodec loop on the
// same stream as the baseline; then the Opus encode and decode cost per 20 ms
// frame and the playback latency on the null device with injected write jitter
// and after an underrun burst. The raw loop and the decoders run in turns,
// several rounds, and a gap is judged on the median of the rounds' paired
// differences, so that the load of a shared machine falls on both sides alike.
//
//   build/bin/media-bench [frames]      (default 240 frames per stream)
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <brennix/ndk_log_sink.h>

#include "../common/BenchStats.h"
#include "../common/CommandLine.h"
#include "../common/RawDecode.h"
#include "StreamGenerator.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/android/Surface.h"
#include "brennix/app/media/AudioPlaybackThread.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/NativeVideoDecoder.h"
#include "brennix/app/media/OpusAudioDecoder.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/media/VideoSurfaceRegistry.h"
#include "brennix/core/AudioPlaybackBuffer.h"
#include "brennix/runtime/Log.h"

using brennix::bench::Percentile;

namespace {

using brennix::zorv::Packet;
using Steady = std::chrono::steady_clock;

std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count();
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Raw libavcodec with the stand-in's settings; the copy a surface makes is part of
// presenting, so the baseline makes it too.
using Baseline = brennix::bench::RawDecodeResult;

Baseline RunRaw(const std::vector<Packet>& packets, AVCodecID id, int fps) {
  return brennix::bench::RunRawDecode(packets, id, fps, true);
}

// The surface's consumer: takes the newest picture as soon as it is there. A
// picture is presented when the surface holds it (its posting time); the
// consumer's own wake-up, the same whichever decoder posted, is counted apart.
class Consumer {
 public:
  explicit Consumer(std::shared_ptr<brennix::android::Surface> surface) : surface_(std::move(surface)) {
    surface_->SetFrameListener([this] {
      {
        std::lock_guard guard(lock_);
        ready_ = true;
      }
      wake_.notify_one();
    });
    thread_ = std::thread([this] {
      for (;;) {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return ready_ || stop_; });
        if (stop_) return;
        ready_ = false;
        guard.unlock();
        if (auto frame = surface_->TakeLatest()) {
          const std::int64_t takenUs = NowMicros();
          const std::int64_t postedUs = frame->postedNs / 1000;
          std::lock_guard record(lock_);
          latencyMs_.push_back(static_cast<double>(postedUs - frame->presentationUs) / 1000.0);
          wakeMs_.push_back(static_cast<double>(takenUs - postedUs) / 1000.0);
        }
      }
    });
  }
  ~Consumer() {
    surface_->SetFrameListener(nullptr);
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  std::vector<double> Latencies() {
    std::lock_guard guard(lock_);
    return latencyMs_;
  }
  std::vector<double> Wakes() {
    std::lock_guard guard(lock_);
    return wakeMs_;
  }

 private:
  std::shared_ptr<brennix::android::Surface> surface_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ready_ = false, stop_ = false;
  std::vector<double> latencyMs_, wakeMs_;
  std::thread thread_;
};

struct DecoderRun {
  std::vector<double> feedMs, latencyMs, wakeMs;
  std::int64_t posted = 0, taken = 0, dropped = 0;
  double fps = 0;
};

DecoderRun RunDecoder(const std::vector<Packet>& packets, const std::string& codecId, bool native, int fps) {
  int owner = 0;
  auto surface = brennix::android::Surface::Create(1920, 1080);
  brennix::app::media::VideoSurfaceRegistry::SetSurface(surface, &owner);
  DecoderRun run;
  {
    Consumer consumer(surface);
    std::unique_ptr<brennix::media::IVideoDecoder> decoder;
    if (native) decoder = std::make_unique<brennix::app::media::NativeVideoDecoder>(codecId);
    else decoder = std::make_unique<brennix::app::media::MediaCodecVideoDecoder>(codecId, true);
    const auto period = std::chrono::nanoseconds(fps > 0 ? 1'000'000'000LL / fps : 0);
    const auto start = Steady::now();
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (fps > 0) std::this_thread::sleep_until(start + period * static_cast<std::int64_t>(i));
      const auto before = Steady::now();
      decoder->Feed(packets[i]);
      run.feedMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - before).count());
    }
    // Every packet must be decoded (later ones refer to it), so the stream is
    // through when its last picture is: throughput is packets over that time.
    const auto settle = Steady::now() + std::chrono::milliseconds(500);
    std::int64_t lastSerial = 0;
    auto lastAt = Steady::now();
    while (Steady::now() < settle) {
      if (surface->FramesPosted() != lastSerial) {
        lastSerial = surface->FramesPosted();
        lastAt = Steady::now();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.fps = static_cast<double>(packets.size()) / std::chrono::duration<double>(lastAt - start).count();
    decoder->Dispose();
    run.latencyMs = consumer.Latencies();
    run.wakeMs = consumer.Wakes();
  }
  run.posted = surface->FramesPosted();
  run.taken = surface->FramesTaken();
  run.dropped = surface->FramesDropped();
  brennix::app::media::VideoSurfaceRegistry::ClearSurface(&owner);
  return run;
}

// The present gap a decoder may add to raw decoding at 1080p.
constexpr double kPresentGapTargetMs = 0.25;

// `codec`: "h264" or "hevc" for that codec's rows only, empty for all.
bool VideoFigures(int frames, int rounds, const std::string& codec) {
  bool met = true;
  struct Case {
    const char* label;
    const char* encoder;
    const char* codecId;
    AVCodecID id;
    int width, height;
  };
  const Case cases[] = {
      {"H.264 1080p60", "libx264", "h264", AV_CODEC_ID_H264, 1920, 1080},
      {"H.264 720p60", "libx264", "h264", AV_CODEC_ID_H264, 1280, 720},
      {"HEVC 1080p60", "libx265", "hevc", AV_CODEC_ID_HEVC, 1920, 1080},
      {"HEVC 720p60", "libx265", "hevc", AV_CODEC_ID_HEVC, 1280, 720},
  };
  std::printf("video: %d frames per stream, fed at 60 fps (latency, frames not shown) and flat out (throughput)\n",
              frames);
  for (const Case& c : cases) {
    if (!codec.empty() && codec != c.codecId) continue;
    if (!brennix::zorv::HasEncoder(c.encoder)) {
      std::printf("%s: no %s encoder, skipped\n", c.label, c.encoder);
      continue;
    }
    brennix::zorv::StreamSettings settings;
    settings.encoder = c.encoder;
    settings.width = c.width;
    settings.height = c.height;
    settings.frames = frames;
    settings.fps = 60;
    settings.keyInterval = 120;
    settings.bitrate = c.height >= 1080 ? 12'000'000 : 6'000'000;
    const auto packets = brennix::zorv::GenerateStream(settings);
    std::vector<bool> decoders;  // native (when available) and framework
    if (brennix::app::media::NativeVideoDecoder::IsAvailable()) decoders.push_back(true);
    decoders.push_back(false);
    struct Figures {
      std::vector<double> feedMs, latencyMs, wakeMs, gaps, gaps99, ratios;
      long long notShown = 0;
    };
    std::vector<Figures> figures(decoders.size());
    std::vector<double> rawMs, rawFps;
    for (int round = 0; round < rounds; ++round) {
      // Paced: raw and each decoder in turns, the first one moving each round.
      const std::size_t sides = decoders.size() + 1;
      Baseline raw, rawFlat;
      std::vector<DecoderRun> paced(decoders.size()), flat(decoders.size());
      for (std::size_t k = 0; k < sides; ++k) {
        const std::size_t side = (k + static_cast<std::size_t>(round)) % sides;
        if (side == 0) {
          raw = RunRaw(packets, c.id, 60);
          rawFlat = RunRaw(packets, c.id, 0);
        } else {
          paced[side - 1] = RunDecoder(packets, c.codecId, decoders[side - 1], 60);
          flat[side - 1] = RunDecoder(packets, c.codecId, decoders[side - 1], 0);
        }
      }
      const double rawP50 = Percentile(raw.decodeMs, 0.5), rawP99 = Percentile(raw.decodeMs, 0.99);
      rawMs.insert(rawMs.end(), raw.decodeMs.begin(), raw.decodeMs.end());
      rawFps.push_back(rawFlat.fps);
      for (std::size_t d = 0; d < decoders.size(); ++d) {
        Figures& f = figures[d];
        f.feedMs.insert(f.feedMs.end(), paced[d].feedMs.begin(), paced[d].feedMs.end());
        f.latencyMs.insert(f.latencyMs.end(), paced[d].latencyMs.begin(), paced[d].latencyMs.end());
        f.wakeMs.insert(f.wakeMs.end(), paced[d].wakeMs.begin(), paced[d].wakeMs.end());
        f.gaps.push_back(Percentile(paced[d].latencyMs, 0.5) - rawP50);
        f.gaps99.push_back(Percentile(paced[d].latencyMs, 0.99) - rawP99);
        f.ratios.push_back(rawFlat.fps > 0 ? flat[d].fps / rawFlat.fps : 0.0);
        f.notShown += static_cast<long long>(packets.size()) - paced[d].taken;
      }
    }
    std::printf("%s, %d rounds\n  %-9s decode p50 %6.2f ms p99 %6.2f ms | flat out %7.1f frames/s (median)\n", c.label,
                rounds, "raw", Percentile(rawMs, 0.5), Percentile(rawMs, 0.99), Percentile(rawFps, 0.5));
    for (std::size_t d = 0; d < decoders.size(); ++d) {
      const Figures& f = figures[d];
      const double gap = Percentile(f.gaps, 0.5);
      std::string perRound;
      for (double g : f.gaps) perRound += (perRound.empty() ? "" : " ") + std::to_string(g).substr(0, 5);
      std::printf(
          "  %-9s present p50 %6.2f ms p99 %6.2f ms (%+.2f / %+.2f vs raw, rounds %s) | consumer wake p50 "
          "%.3f ms | feed p50 %6.3f ms p99 %6.3f ms | not shown %lld of %zu | flat out %.0f%% of raw\n",
          decoders[d] ? "native" : "framework", Percentile(f.latencyMs, 0.5), Percentile(f.latencyMs, 0.99), gap,
          Percentile(f.gaps99, 0.5), perRound.c_str(), Percentile(f.wakeMs, 0.5), Percentile(f.feedMs, 0.5),
          Percentile(f.feedMs, 0.99), f.notShown, packets.size() * static_cast<std::size_t>(rounds),
          100.0 * Percentile(f.ratios, 0.5));
      if (c.height >= 1080) {
        const bool gapMet = gap <= kPresentGapTargetMs;
        std::printf("    target: present p50 - raw decode p50 <= +%.2f ms (median of the rounds): %s\n",
                    kPresentGapTargetMs, gapMet ? "met" : "missed");
        met = met && gapMet;
      }
    }
  }
  return met;
}

void OpusFigures() {
  brennix::app::media::OpusAudioEncoder encoder(64000);
  brennix::app::media::OpusAudioDecoder decoder;
  std::vector<float> block(1920);
  std::vector<double> encodeUs, decodeUs;
  std::int64_t n = 0;
  for (int b = 0; b < 500; ++b) {
    for (int i = 0; i < 960; ++i, ++n)
      block[2 * i] = block[2 * i + 1] =
          static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 48000));
    auto t0 = Steady::now();
    const auto packets = encoder.Encode(block);
    encodeUs.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
    for (const auto& packet : packets) {
      t0 = Steady::now();
      decoder.DecodeToArray(
          {reinterpret_cast<const std::uint8_t*>(packet.data()), static_cast<std::size_t>(packet.size())});
      decodeUs.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
    }
  }
  std::printf("opus: encode %.1f us mean (p99 %.1f us), decode %.1f us mean (p99 %.1f us) per 20 ms frame\n",
              Mean(encodeUs), Percentile(encodeUs, 0.99), Mean(decodeUs), Percentile(decodeUs, 0.99));
}

// Host packet to speaker, per packet: the feeder marks each packet's first stereo
// frame (left = packet number, right = a fixed value no other sample has) and the
// null device says when each written frame will be heard.
class PacketClock {
 public:
  static constexpr std::int16_t MarkRight = -16384;
  static constexpr int Numbers = 30000;
  void Written(int number, std::int64_t ns) {
    std::lock_guard guard(lock_);
    writtenNs_[static_cast<std::size_t>(number % Numbers)] = ns;
  }
  void Played(const std::int16_t* samples, int frames, std::int64_t firstHeardNs) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < frames; ++i) {
      const std::int16_t left = samples[2 * i], right = samples[2 * i + 1];
      if (right != MarkRight || left < 1 || left > Numbers) continue;
      const std::int64_t written = writtenNs_[static_cast<std::size_t>(left - 1)];
      if (written == 0) continue;
      const std::int64_t heard = firstHeardNs + static_cast<std::int64_t>(i) * 1'000'000'000 / 48000;
      heard_.push_back({written, static_cast<double>(heard - written) / 1e6});
    }
  }
  // Latencies of the packets written in [fromNs, toNs).
  std::vector<double> Between(std::int64_t fromNs, std::int64_t toNs) {
    std::lock_guard guard(lock_);
    std::vector<double> out;
    for (const auto& h : heard_)
      if (h.writtenNs >= fromNs && h.writtenNs < toNs) out.push_back(h.ms);
    return out;
  }
  // When packets written from `fromNs` on were last above `limitMs` (fromNs when never).
  std::int64_t LastAbove(std::int64_t fromNs, double limitMs) {
    std::lock_guard guard(lock_);
    std::int64_t last = fromNs;
    for (const auto& h : heard_)
      if (h.writtenNs >= fromNs && h.ms > limitMs) last = std::max(last, h.writtenNs);
    return last;
  }

 private:
  struct Heard {
    std::int64_t writtenNs;
    double ms;
  };
  std::mutex lock_;
  std::vector<std::int64_t> writtenNs_ = std::vector<std::int64_t>(Numbers, 0);
  std::vector<Heard> heard_;
};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// Threads that keep `count` cores busy until the object dies, as other programs on
// a user's machine would.
class BusyCores {
 public:
  explicit BusyCores(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

bool PlaybackFigures(int busyCores) {
  using brennix::android::NullAudioDevice;
  BusyCores busy(busyCores);
  brennix::android::AudioDevices::SetBackend(brennix::android::AudioBackend::Null);
  auto buffer = std::make_shared<brennix::core::AudioPlaybackBuffer>(8);
  brennix::app::media::AudioPlaybackThread playback(brennix::client::ClientLogger("Bench"));
  playback.SetStatisticsIntervalMs(500);  // the checks that grow the buffer, 4x as often as in a session
  PacketClock clock;
  NullAudioDevice::SetPlayoutObserver([&clock](const std::int16_t* samples, int frames, std::int64_t heardNs) {
    clock.Played(samples, frames, heardNs);
  });
  std::atomic<bool> stop{false};
  // The host's packets arrive every 20 ms with up to 4 ms of network jitter.
  std::thread feeder([&] {
    std::vector<float> packet(1920, 0.1f);
    std::uint32_t seed = 7;
    auto next = Steady::now();
    for (int n = 0; !stop; ++n) {
      const int number = n % PacketClock::Numbers + 1;
      packet[0] = static_cast<float>(number) / 32767.0f;
      packet[1] = static_cast<float>(PacketClock::MarkRight) / 32767.0f;
      clock.Written(number - 1, NowNs());
      buffer->Write(packet);
      seed = seed * 1664525u + 1013904223u;
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next + std::chrono::microseconds(seed % 4000));
    }
  });
  // Prime as the client does (two packets), then play.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  NullAudioDevice::SetWriteJitter(3);
  playback.Start(buffer);
  std::vector<double> steady;
  const auto sampleFor = [&](int ms, std::vector<double>& out) {
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    while (Steady::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto figures = playback.LastFigures();
      if (figures.latencyMs >= 0) out.push_back(figures.latencyMs);
    }
  };
  sampleFor(1000, steady);  // warm-up
  steady.clear();
  const std::int64_t steadyFrom = NowNs();
  sampleFor(4000, steady);
  const std::int64_t steadyTo = NowNs();
  const int bufferBefore = playback.LastFigures().bufferFrames;
  // An underrun burst: the writer loses the processor three times.
  for (int i = 0; i < 3; ++i) {
    NullAudioDevice::StallNextWrite(120);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto burstEnd = Steady::now();
  const std::int64_t burstEndNs = NowNs();
  double recoveredMs = -1;
  std::vector<double> after;
  const auto end = burstEnd + std::chrono::seconds(4);
  while (Steady::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto figures = playback.LastFigures();
    if (figures.latencyMs < 0) continue;
    after.push_back(figures.latencyMs);
    if (recoveredMs < 0 && figures.latencyMs <= 40.0)
      recoveredMs = std::chrono::duration<double, std::milli>(Steady::now() - burstEnd).count();
  }
  const auto figures = playback.LastFigures();
  playback.Stop();
  stop = true;
  feeder.join();
  const auto stats = buffer->Statistics();
  NullAudioDevice::SetPlayoutObserver(nullptr);
  NullAudioDevice::ResetCounters();
  // Host packet to speaker, per packet.
  const auto packets = clock.Between(steadyFrom, steadyTo);
  const auto settled = clock.Between(burstEndNs + 1'000'000'000, burstEndNs + 4'000'000'000);
  const double backMs = static_cast<double>(clock.LastAbove(burstEndNs, 90.0) - burstEndNs) / 1e6;
  const double p50 = Percentile(packets, 0.5), p99 = Percentile(packets, 0.99), settledP50 = Percentile(settled, 0.5);
  std::printf("playback (null device, 3 ms write jitter, 4 ms arrival jitter, %d other cores busy)\n", busyCores);
  std::printf("  host packet -> speaker, steady: p50 %.1f ms p99 %.1f ms (%zu packets), track buffer %d frames\n", p50,
              p99, packets.size(), bufferBefore);
  std::printf(
      "  after a burst of 3 underruns: track buffer %d frames, back at <= 90 ms after %.0f ms, then p50 %.1f ms "
      "p99 %.1f ms (%zu packets)\n",
      figures.bufferFrames, backMs, settledP50, Percentile(settled, 0.99), settled.size());
  std::printf(
      "  statistics line (backlog + track at each check): steady p50 %.1f ms p99 %.1f ms; after the burst p50 "
      "%.1f ms, under 40 ms after %s\n",
      Percentile(steady, 0.5), Percentile(steady, 0.99), Percentile(after, 0.5),
      recoveredMs < 0 ? "never (within 4 s)" : (std::to_string(static_cast<int>(recoveredMs)) + " ms").c_str());
  std::printf("  buffer counters: written %lld, dropped %lld, underrun reads %lld\n",
              static_cast<long long>(stats.WrittenFrames), static_cast<long long>(stats.DroppedFrames),
              static_cast<long long>(stats.UnderrunReads));
  const bool steadyMet = !packets.empty() && p50 <= 50.0 && p99 <= 70.0;
  const bool burstMet = !settled.empty() && settledP50 <= 90.0 && backMs <= 1000.0;
  std::printf(
      "  targets: steady p50 <= 50 ms and p99 <= 70 ms: %s; after the burst back at <= 90 ms within 1 s and "
      "p50 <= 90 ms: %s\n",
      steadyMet ? "met" : "missed", burstMet ? "met" : "missed");
  return steadyMet && burstMet;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv,
          "usage: media-bench [--rounds R] [--only video|h264|hevc|audio] [FRAMES]\n"
          "  (default 240 frames per stream, at least 30; 3 rounds)\n"
          "  the application's two video decoders to the surface against raw libavcodec,\n"
          "  in turns; the Opus costs and the playback latency on the null device, on a quiet\n"
          "  machine and with two fifths of the cores kept busy.\n",
          {"--rounds", "--only"}, 1);
      status >= 0) {
    return status;
  }
  int frames = 240, rounds = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--only") only = argv[++i];
    else frames = std::max(30, std::atoi(argv[i]));
  }
  const bool codecOnly = only == "h264" || only == "hevc";
  if (!only.empty() && only != "video" && only != "audio" && !codecOnly) {
    std::fprintf(stderr, "media-bench: --only takes video, h264, hevc or audio (see --help)\n");
    return 2;
  }
  brennix_log_set_stderr_level(6);  // errors only: the figures are the output
  const bool videoMet = only == "audio" || VideoFigures(frames, rounds, codecOnly ? only : std::string());
  bool playbackMet = true;
  if (only.empty() || only == "audio") {
    OpusFigures();
    // Quiet first, then with two fifths of the cores kept busy by other work.
    const int busy = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) * 2 / 5);
    playbackMet = PlaybackFigures(0);
    playbackMet = PlaybackFigures(busy) && playbackMet;
  }
  return videoMet && playbackMet ? 0 : 3;
}
