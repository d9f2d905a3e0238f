// zorv-demo: feeds a real compressed stream through libzorv at a given frame
// rate and prints what reached the window. Without a file it encodes a moving
// test pattern with libx264; with one it plays an Annex-B H.264 or HEVC file.
#include <brennix/media/VideoBitstream.h>
#include <brennix/ndk_window_control.h>
#include <zorv.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "../../bench/common/CommandLine.h"
#include "StreamGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;
using brennix::media::VideoBitstream;

struct Options {
  int fps = 60;
  int frames = 300;
  int width = 1280;
  int height = 720;
  std::string codec;  // h264 or hevc; from the file name when empty
  std::string decoder;
  std::string file;
  std::string save;  // where to write the generated stream
};

const char* const kUsage =
    "usage: zorv-demo [--fps N] [--frames N] [--size WxH] [--codec h264|hevc] [--decoder NAME]\n"
    "                 [--save OUT] [FILE]\n"
    "  Without FILE: a generated stream (libx264, or libx265 with --codec hevc) of --frames\n"
    "  frames at --size; --save OUT also writes it as an Annex-B file.\n"
    "  FILE: an Annex-B H.264 (.h264/.264) or HEVC (.hevc/.h265/.265) elementary stream.\n";

void Usage() { std::fprintf(stderr, "%s", kUsage); }

// Fills `options` from the command line and returns false when the usage text should be shown.
// Numbers go through atoi, so "--fps abc" becomes 0 and is refused by the range check at the end.
bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--fps" || arg == "--frames" || arg == "--size" || arg == "--codec" || arg == "--decoder" ||
        arg == "--save") {
      const char* v = value();
      if (!v) return false;
      if (arg == "--fps") options.fps = std::atoi(v);
      if (arg == "--frames") options.frames = std::atoi(v);
      if (arg == "--codec") options.codec = v;
      if (arg == "--decoder") options.decoder = v;
      if (arg == "--save") options.save = v;
      // Both numbers are needed: "640x360" converts two values, "640" only one and is refused.
      if (arg == "--size" && std::sscanf(v, "%dx%d", &options.width, &options.height) != 2) return false;
    } else if (arg == "-h" || arg == "--help" || (!arg.empty() && arg[0] == '-')) {
      return false;
    } else {
      options.file = arg;
    }
  }
  // Runs after the loop, so the result does not depend on whether FILE or --codec came first.
  // "clip.h265" gives hevc; other names, and no file at all, give h264. The suffix test is
  // case-sensitive.
  if (options.codec.empty()) {
    auto endsWith = [&](const char* suffix) {
      size_t n = std::strlen(suffix);
      return options.file.size() >= n && options.file.compare(options.file.size() - n, n, suffix) == 0;
    };
    options.codec = endsWith(".hevc") || endsWith(".h265") || endsWith(".265") ? "hevc" : "h264";
  }
  return options.fps > 0 && options.frames > 0 && options.width >= 16 && options.height >= 16 &&
         (options.codec == "h264" || options.codec == "hevc");
}

// Counts what reaches the window. The counters are atomic so that the callback may run on another
// thread than the one reading them.
struct Window {
  std::atomic<int64_t> frames{0};
  std::atomic<int32_t> width{0}, height{0};
  static void Sink(void* context, const brennix_frame* frame) {
    // `context` is the Window whose address main registered, so that object must outlive the
    // registration.
    auto* self = static_cast<Window*>(context);
    self->frames.fetch_add(1);
    self->width.store(frame->width);
    self->height.store(frame->height);
  }
};

// Microseconds in, milliseconds out: 3000 over 2 samples gives 1.5. Without samples the result is
// 0, not a division by zero.
double Mean(int64_t sumMicros, int64_t count) { return count ? sumMicros / 1000.0 / count : 0.0; }

// Statistics of every decoder session the run opened, summed.
void AddStats(DecoderStats& total, const DecoderStats& s) {
  total.PacketsQueued += s.PacketsQueued;
  total.FramesRendered += s.FramesRendered;
  total.FramesDropped += s.FramesDropped;
  total.InputUnavailable += s.InputUnavailable;
  total.LatencySumMicros += s.LatencySumMicros;
  total.LatencySamples += s.LatencySamples;
  total.FeedTimeSumMicros += s.FeedTimeSumMicros;
}

// The two means have different divisors: feed time is spread over the packets queued, latency over
// its own sample count.
void PrintStatistics(const DecoderStats& total) {
  std::printf(
      "statistics: queued %lld, rendered %lld, dropped %lld, input unavailable %lld, "
      "mean feed %.3f ms, mean queue-to-render %.3f ms\n",
      static_cast<long long>(total.PacketsQueued), static_cast<long long>(total.FramesRendered),
      static_cast<long long>(total.FramesDropped), static_cast<long long>(total.InputUnavailable),
      Mean(total.FeedTimeSumMicros, total.PacketsQueued), Mean(total.LatencySumMicros, total.LatencySamples));
}

// The generated stream (also saved when asked), or the file's access units.
std::vector<brennix::zorv::Packet> LoadPackets(const Options& options) {
  // The size, --frames and --save affect the packets only on this path; a file is split and fed
  // whole.
  if (options.file.empty()) {
    brennix::zorv::StreamSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.frames = options.frames;
    settings.fps = options.fps;
    // Two seconds' worth of frames, 120 at 60 fps. This matters after a decoder error, when main
    // skips packets up to the next key frame.
    settings.keyInterval = options.fps * 2;
    settings.encoder = options.codec == "hevc" ? "libx265" : "libx264";
    std::vector<brennix::zorv::Packet> packets = brennix::zorv::GenerateStream(settings);
    std::printf("generated %zu %s packets, %dx%d, with %s\n", packets.size(), options.codec.c_str(), options.width,
                options.height, settings.encoder.c_str());
    if (!options.save.empty()) {
      FILE* out = std::fopen(options.save.c_str(), "wb");
      if (!out) throw std::runtime_error("cannot write " + options.save);
      // Packets are written back to back with nothing added between them.
      for (const auto& packet : packets) std::fwrite(packet.data(), 1, packet.size(), out);
      std::fclose(out);
    }
    return packets;
  }
  std::vector<brennix::zorv::Packet> packets =
      brennix::zorv::SplitAnnexB(brennix::zorv::ReadFile(options.file), options.codec);
  std::printf("read %zu %s access units from %s\n", packets.size(), options.codec.c_str(), options.file.c_str());
  return packets;
}

}  // namespace

int main(int argc, char** argv) {
  // A status of 0 or more ends the program with that status; a negative one lets the run go on.
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv, kUsage, {"--fps", "--frames", "--size", "--codec", "--decoder", "--save"}, 1);
      status >= 0) {
    return status;
  }
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::vector<brennix::zorv::Packet> packets;
  try {
    packets = LoadPackets(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zorv-demo: %s\n", error.what());
    return 1;
  }
  if (packets.empty()) {
    std::fprintf(stderr, "zorv-demo: no packets\n");
    return 1;
  }

  const char* mime = options.codec == "hevc" ? "video/hevc" : "video/avc";
  const int32_t kind = options.codec == "hevc" ? brennix::media::CodecKindHevc : brennix::media::CodecKindH264;
  Window sink;
  ANativeWindow* window = brennix_window_create(options.width, options.height);
  // Registered before the session opens, so that the first frame is counted too.
  brennix_window_set_frame_sink(window, &Window::Sink, &sink, BRENNIX_FRAME_I420);
  DecoderSession* session = zorv_ouvrir(options.decoder.c_str(), mime, window);
  if (!session) {
    std::fprintf(stderr, "zorv-demo: no decoder session for %s\n", mime);
    ANativeWindow_release(window);
    return 1;
  }

  DecoderStats total{};
  int64_t shown = 0, skipped = 0, reopened = 0;
  // Decoding can only start at a key frame, so this is set at the beginning and again after each
  // error.
  bool waitForKey = true;
  const auto period = std::chrono::nanoseconds(1000000000LL / options.fps);
  const auto start = Clock::now();
  for (size_t i = 0; i < packets.size(); ++i) {
    // Each packet is due at a time counted from the start, not from the packet before, so slow
    // feeds do not add up. At 60 fps the period is 16666666 ns and packet 120 is due after about 2
    // s; a late packet goes in at once. Skipped packets use up their slot as well.
    std::this_thread::sleep_until(start + period * static_cast<int64_t>(i));
    const auto& packet = packets[i];
    if (waitForKey && !VideoBitstream::IsKeyFrame(kind, packet)) {
      ++skipped;
      continue;
    }
    waitForKey = false;
    int32_t result = zorv_nourrir(session, packet.data(), static_cast<int32_t>(packet.size()));
    // The session is kept, but the packet is not fed again and the ones after it are skipped up to
    // the next key frame. With key frames at 0, 120 and 240, a failure at 130 skips 131 to 239,
    // which is 109 packets.
    if (result == -1) {
      waitForKey = true;
    } else if (result == -2) {
      DecoderStats s;
      zorv_releve_lire(session, &s);
      AddStats(total, s);
      zorv_fermer(session);
      session = zorv_ouvrir(options.decoder.c_str(), mime, window);
      ++reopened;
      waitForKey = true;
      if (!session) break;
    } else if (result > 0) {
      // A positive result is a number of frames, so one feed can add more than one.
      shown += result;
    }
  }
  // Taken before the pause below, so the reported time covers the feeding only.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Gives frames still in the decoder a moment to reach the sink before the counters are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int32_t width = 0, height = 0;
  zorv_taille(session, &width, &height);
  DecoderStats s;
  zorv_releve_lire(session, &s);
  AddStats(total, s);
  // The order matters: the session draws into the window and is closed first, then the sink is
  // detached while its object still exists, and the window is released last.
  zorv_fermer(session);
  brennix_window_set_frame_sink(window, nullptr, nullptr, 0);
  ANativeWindow_release(window);

  std::printf("fed %zu packets in %.2f s at %d fps (%lld skipped before a key frame, %lld re-opens)\n", packets.size(),
              seconds, options.fps, static_cast<long long>(skipped), static_cast<long long>(reopened));
  std::printf("frames rendered: %lld (reported by the feeds: %lld), visible size %dx%d\n",
              static_cast<long long>(sink.frames.load()), static_cast<long long>(shown), width, height);
  PrintStatistics(total);
  // Succeeds as soon as one frame has reached the sink; dropped frames or re-opens do not change
  // the exit status.
  return sink.frames.load() > 0 ? 0 : 1;
}
