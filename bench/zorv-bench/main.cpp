// zorv-bench: queue-to-render latency, feed time, drops and throughput of
// libzorv on the FFmpeg-backed codec, fed at real-time pace and flat out, with
// a plain libavcodec send/receive loop on the same stream as the baseline. The
// two run in turns, several rounds, and each figure is judged on the median of
// the rounds' paired differences, so that the load of a shared machine, which
// changes from one second to the next, falls on both sides alike.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchStats.h"
#include "../common/CommandLine.h"
#include "../common/RawDecode.h"
#include "StreamGenerator.h"

using brennix::bench::Percentile;

namespace {

using brennix::zorv::Packet;
using Steady = std::chrono::steady_clock;

int64_t NowMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

using Baseline = brennix::bench::RawDecodeResult;

// What libzorv may add to raw decoding: queue-to-render p50 over decode p50 at
// 1080p, and flat-out throughput against the raw loop.
constexpr double kLatencyGapTargetMs = 0.25;
constexpr double kThroughputTarget = 1.0;
constexpr int kFlatPasses = 2;  // flat-out passes over the stream per round

Baseline RunBaseline(const std::vector<Packet>& packets, int fps) {
  return brennix::bench::RunRawDecode(packets, AV_CODEC_ID_H264, fps, false);
}

struct Renders {
  std::mutex lock;
  std::vector<double> latencyMs;
  int64_t lastRenderUs = 0;
  static void Sink(void* context, const brennix_frame* frame) {
    auto* self = static_cast<Renders*>(context);
    int64_t now = NowMicros();
    std::lock_guard guard(self->lock);
    self->latencyMs.push_back((now - frame->presentation_us) / 1000.0);
    self->lastRenderUs = now;
  }
};

struct Run {
  std::vector<double> latencyMs;
  std::vector<double> feedMs;
  DecoderStats stats{};
  int64_t notQueued = 0;
  double seconds = 0;
};

Run RunZorv(const std::vector<Packet>& packets, int fps) {
  Renders renders;
  renders.latencyMs.reserve(packets.size());
  ANativeWindow* window = brennix_window_create(1920, 1080);
  brennix_window_set_frame_sink(window, &Renders::Sink, &renders, BRENNIX_FRAME_I420);
  DecoderSession* session = zorv_ouvrir("", "video/avc", window);
  if (!session) throw std::runtime_error("no libzorv session");
  Run run;
  run.feedMs.reserve(packets.size());
  const auto period = std::chrono::nanoseconds(fps > 0 ? 1000000000LL / fps : 0);
  const auto start = Steady::now();
  const int64_t startUs = NowMicros();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (fps > 0) std::this_thread::sleep_until(start + period * static_cast<int64_t>(i));
    auto before = Steady::now();
    int32_t result = zorv_nourrir(session, packets[i].data(), static_cast<int32_t>(packets[i].size()));
    run.feedMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - before).count());
    if (result < 0) ++run.notQueued;
  }
  // The run ends with its last render: wait until every frame is shown or
  // nothing more came for 100 ms (frames dropped as older than a newer one).
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard guard(renders.lock);
    if (renders.latencyMs.size() >= packets.size() || NowMicros() - renders.lastRenderUs > 100000) break;
  }
  run.seconds = (renders.lastRenderUs - startUs) / 1e6;
  zorv_releve_lire(session, &run.stats);
  zorv_fermer(session);
  brennix_window_set_frame_sink(window, nullptr, nullptr, 0);
  ANativeWindow_release(window);
  run.latencyMs = renders.latencyMs;
  return run;
}

// Samples of every round together, counters summed.
Run Pool(const std::vector<Run>& runs) {
  Run pooled;
  for (const Run& run : runs) {
    pooled.latencyMs.insert(pooled.latencyMs.end(), run.latencyMs.begin(), run.latencyMs.end());
    pooled.feedMs.insert(pooled.feedMs.end(), run.feedMs.begin(), run.feedMs.end());
    pooled.stats.FramesRendered += run.stats.FramesRendered;
    pooled.stats.FramesDropped += run.stats.FramesDropped;
    pooled.notQueued += run.notQueued;
    pooled.seconds += run.seconds;
  }
  return pooled;
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

void Report(const char* label, const Run& run, size_t packets) {
  int64_t decoded = run.stats.FramesRendered + run.stats.FramesDropped;
  int64_t lost = static_cast<int64_t>(packets) - run.stats.FramesRendered;
  std::printf(
      "  %-10s latency p50 %6.2f ms p99 %6.2f ms | feed p50 %6.3f ms p99 %6.3f ms | rendered %lld, dropped %lld "
      "(not shown %lld, not queued %lld) | %7.1f frames/s decoded, %7.1f shown\n",
      label, Percentile(run.latencyMs, 0.5), Percentile(run.latencyMs, 0.99), Percentile(run.feedMs, 0.5),
      Percentile(run.feedMs, 0.99), static_cast<long long>(run.stats.FramesRendered),
      static_cast<long long>(run.stats.FramesDropped), static_cast<long long>(lost),
      static_cast<long long>(run.notQueued), decoded / run.seconds, run.stats.FramesRendered / run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv,
          "usage: zorv-bench [--frames N] [--rounds R]   (default 600 frames, 10 s at 60 fps, and 3 rounds per size)\n"
          "  libzorv against a plain libavcodec loop at 1080p60 and 720p60, in turns.\n",
          {"--frames", "--rounds"});
      status >= 0) {
    return status;
  }
  int frames = 600;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    else rounds = std::atoi(argv[i + 1]);
  }
  if (frames < 10) frames = 10;
  if (rounds < 1) rounds = 1;
  struct Size {
    const char* name;
    int width, height, bitrate;
  } sizes[] = {{"1080p60", 1920, 1080, 20000000}, {"720p60", 1280, 720, 10000000}};
  bool allMet = true;
  try {
    for (const Size& size : sizes) {
      brennix::zorv::StreamSettings settings;
      settings.width = size.width;
      settings.height = size.height;
      settings.frames = frames;
      settings.fps = 60;
      settings.keyInterval = 120;
      settings.bitrate = size.bitrate;
      std::vector<Packet> packets = brennix::zorv::GenerateStream(settings);
      std::printf("%s H.264 (libx264 ultrafast, zero latency, %d frames, %d kbit/s), %d rounds\n", size.name, frames,
                  size.bitrate / 1000, rounds);
      // Each round: paced, then flat out, the raw loop and libzorv in turns,
      // the one that goes first changing from round to round.
      std::vector<Run> pacedRuns, flatRuns;
      std::vector<double> rawPacedMs, gaps, ratios;
      int64_t pacedShown = 0;
      size_t flatPackets = 0;
      std::vector<std::vector<Packet>> chunks;
      for (size_t first = 0; first < packets.size(); first += static_cast<size_t>(settings.keyInterval)) {
        const size_t end = std::min(packets.size(), first + static_cast<size_t>(settings.keyInterval));
        chunks.emplace_back(packets.begin() + static_cast<std::ptrdiff_t>(first),
                            packets.begin() + static_cast<std::ptrdiff_t>(end));
      }
      for (int round = 0; round < rounds; ++round) {
        const bool rawFirst = round % 2 == 0;
        Baseline raw;
        Run paced;
        if (rawFirst) raw = RunBaseline(packets, 60);
        paced = RunZorv(packets, 60);
        if (!rawFirst) raw = RunBaseline(packets, 60);
        // Flat out, the load of a shared machine changes faster than a whole
        // stream decodes: short pairs, one key-frame interval each, judged alone.
        std::vector<double> rawFps, zorvFps, pairRatios;
        for (int pass = 0; pass < kFlatPasses; ++pass) {
          for (size_t c = 0; c < chunks.size(); ++c) {
            const bool rawBefore = (static_cast<size_t>(pass + round) + c) % 2 == 0;
            Baseline rawFlat;
            if (rawBefore) rawFlat = RunBaseline(chunks[c], 0);
            Run flat = RunZorv(chunks[c], 0);
            if (!rawBefore) rawFlat = RunBaseline(chunks[c], 0);
            const double fps = (flat.stats.FramesRendered + flat.stats.FramesDropped) / flat.seconds;
            rawFps.push_back(rawFlat.fps);
            zorvFps.push_back(fps);
            pairRatios.push_back(fps / rawFlat.fps);
            ratios.push_back(fps / rawFlat.fps);
            flatPackets += chunks[c].size();
            flatRuns.push_back(std::move(flat));
          }
        }
        const double rawP50 = Percentile(raw.decodeMs, 0.5);
        const double gap = Percentile(paced.latencyMs, 0.5) - rawP50;
        const double flatFps = Median(zorvFps);
        gaps.push_back(gap);
        rawPacedMs.insert(rawPacedMs.end(), raw.decodeMs.begin(), raw.decodeMs.end());
        pacedShown += paced.stats.FramesRendered;
        std::printf(
            "  round %d   raw decode p50 %6.2f ms, libzorv latency p50 %6.2f ms (%+.2f) | flat out raw %7.1f, "
            "libzorv %7.1f frames/s (median pair %.1f%%)\n",
            round + 1, rawP50, Percentile(paced.latencyMs, 0.5), gap, Median(rawFps), flatFps,
            100.0 * Median(pairRatios));
        pacedRuns.push_back(std::move(paced));
      }
      std::printf("  %-10s decode p50 %6.2f ms p99 %6.2f ms (at 60 fps, all rounds)\n", "baseline",
                  Percentile(rawPacedMs, 0.5), Percentile(rawPacedMs, 0.99));
      Report("real-time", Pool(pacedRuns), packets.size() * static_cast<size_t>(rounds));
      Report("flat out", Pool(flatRuns), flatPackets);
      const double latencyGap = Median(gaps);
      const double throughput = Median(ratios);
      const int64_t pacedLost = static_cast<int64_t>(packets.size()) * rounds - pacedShown;
      const bool noDrop = pacedLost == 0;
      // Latency is judged at 1080p, the size the goal names; throughput at every size.
      const bool gapJudged = size.height >= 1080;
      const bool gapMet = !gapJudged || latencyGap <= kLatencyGapTargetMs;
      char gapTarget[48];
      std::snprintf(gapTarget, sizeof gapTarget, gapJudged ? "<= %.2f ms: " : "<= %.2f ms at 1080p only",
                    kLatencyGapTargetMs);
      std::printf(
          "  targets (medians of the rounds): p50 latency - baseline decode = %+.2f ms (%s%s); real-time drops "
          "%lld (%s); throughput %.1f%% of baseline (>= %.0f%%: %s)\n",
          latencyGap, gapTarget, gapJudged ? (gapMet ? "met" : "missed") : "", static_cast<long long>(pacedLost),
          noDrop ? "met" : "missed", throughput * 100, kThroughputTarget * 100,
          throughput >= kThroughputTarget ? "met" : "missed");
      allMet = allMet && gapMet && noDrop && throughput >= kThroughputTarget;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zorv-bench: %s\n", error.what());
    return 1;
  }
  return allMet ? 0 : 3;
}
