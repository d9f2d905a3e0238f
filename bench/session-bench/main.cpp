// session-bench: one session against brennix-test-host on loopback, 1080p60 H.264
// by default, decoded in software by the tests' libavcodec decoder. Prints
//   - host capture -> decoder feed latency p50/p99, and the network part of it
//     (host send -> decoder feed),
//   - input latency from SendMouseMove to the host's receipt p50/p99,
//   - frames per second fed to the decoder and frames lost,
//   - client CPU time per frame (this process: network, media and decode threads),
//   - the handshake: wall time on each side, and the CPU cost of one side's key
//     exchange (CPace, confirmation, key schedule),
//   - the cost of sealing and opening one frame of the stream's mean size.
//
//   session-bench [--seconds 10] [--size 1920x1080] [--fps 60] [--codec h264] [--present 0|1] [--shown WxH]
//
// --present 0 leaves every frame unpresented after the first, so no picture is
// copied out of the decoder (what a surface decoder costs, less its rendering).
// --shown asks for pictures at that size, as the session page does for the size it
// shows them at (by default they come at the stream's size).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include "../common/BenchStats.h"
#include "../common/CommandLine.h"
#include "../common/RecordedStream.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SealedFraming.h"
#include "brennix/client/SessionClient.h"
#include "brennix/client/SessionKeyExchange.h"

using brennix::bench::MonotonicUs;
using brennix::bench::Percentile;

using namespace brennix::client;
using namespace std::chrono_literals;

namespace {
double CpuSeconds() { return brennix::bench::ProcessCpuSeconds(); }
// Runs f the given number of times and returns the mean elapsed seconds of one call; runs must be
// above zero because it is the divisor. 200 calls in 0.1 s give 0.0005.
double Seconds(const std::function<void()>& f, int runs) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < runs; ++i) f();
  return static_cast<double>(t.nsecsElapsed()) / 1e9 / runs;
}

// What the client may spend per frame beyond raw decoding.
constexpr double kCpuOverRawTargetMs = 1.0;

// One side's share of the handshake: what the client (or the host) computes.
void OneSidesKeyExchange() {
  using namespace brennix::client;
  // Both ends are built from the same secret, id and sid. The peer is asked only for its share and
  // never completes its own side.
  const kex::Sid sid = kex::RandomSid();
  kex::Handshake me("bench secret", "123456789", sid), peer("bench secret", "123456789", sid);
  me.Absorb(QByteArray(120, 'h'));
  // A failed exchange ends the process, so that it can't pass as a timed run.
  if (!me.Complete(peer.Share(), true)) std::abort();
  // The tags and keys are thrown away; they are derived because that work belongs to the cost of a
  // handshake.
  [[maybe_unused]] auto tag = me.HostTag();
  [[maybe_unused]] auto tag2 = me.ClientTag();
  [[maybe_unused]] auto keys = me.Keys();
}

}  // namespace

// Sets up recording, runs one session, matches the host's events with the client's own times, then
// decodes the same packets raw for the CPU target. Returns 0 when the target is met, 1 when the
// host or its video does not come up, 3 when the target is missed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A negative status means carry on; zero or above is the exit status.
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv,
          "usage: session-bench [--seconds N] [--size WxH] [--fps N] [--codec NAME] [--present 0|1] [--shown WxH]\n"
          "  one session against brennix-test-host on loopback (default 10 s of 1920x1080 H.264 at 60 fps).\n",
          {"--seconds", "--size", "--fps", "--codec", "--present", "--shown"});
      status >= 0) {
    return status;
  }
  int seconds = 10, fps = 60;
  QString size = "1920x1080", codec = "h264", shown;
  bool present = true;
  const QStringList args = app.arguments();
  // Options are read as name and value pairs, hence the step of two and the check that a value
  // follows. A repeated option keeps its last value.
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--seconds") seconds = args[i + 1].toInt();
    else if (args[i] == "--size") size = args[i + 1];
    else if (args[i] == "--fps") fps = args[i + 1].toInt();
    else if (args[i] == "--codec") codec = args[i + 1];
    else if (args[i] == "--present") present = args[i + 1] != "0";
    else if (args[i] == "--shown") shown = args[i + 1];
  }
  // A directory set by the caller wins; otherwise the tools are looked for beside this program.
  // This has to happen before the host is started.
  if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_TOOLS_DIR")) {
    qputenv("BRENNIX_TEST_TOOLS_DIR", QCoreApplication::applicationDirPath().toUtf8());
  }
  testing::InstallTestMedia({codec.toStdString()});
  ClientPlatformHooks::InactivityLimitMs = 5000;
  // Recording begins before the client exists, so the raw decode at the end has the session's
  // packets from the start.
  const auto fedPackets = brennix::bench::RecordFedPackets();

  // Times of one frame in microseconds. They are subtracted directly from the host's t_us values,
  // which works only while both processes read the same machine's clock.
  struct Feed {
    std::uint64_t captureUs, receivedUs, feedUs;
  };
  // Guards feeds, which the observer fills while main clears and copies it.
  std::mutex mutex;
  // Keyed by frame number and ordered, so the first and last entries bound the measured range.
  std::map<std::uint32_t, Feed> feeds;
  SessionClient::SetFeedObserver(
      [&](std::uint32_t n, std::uint64_t captureUs, std::uint64_t receivedUs, std::uint64_t feedUs) {
        std::lock_guard lock(mutex);
        feeds[n] = {captureUs, receivedUs, feedUs};
      });

  testing::TestHostProcess host;
  // The secret must be the one handed to the client below.
  if (!host.Start("bench secret", {"--size", size, "--fps", QString::number(fps), "--codecs", codec, "--log-frames"})) {
    std::fprintf(stderr, "session-bench: the test host did not start\n");
    return 1;
  }
  // Zero means the state was never reached; the handshake line then prints 0.00 for the client.
  std::uint64_t authenticatingUs = 0, setUpUs = 0;
  SessionClient client(host.DirectAddress(), "123456789", SecretHolder{"bench secret"}, "bench", std::nullopt);
  // "1280x720" splits into two sides; an empty option yields a single part, which leaves the
  // picture size unset.
  const QStringList shownSides = shown.split('x');
  if (shownSides.size() == 2) client.SetVideoPictureSize(shownSides[0].toInt(), shownSides[1].toInt());
  client.ConnectionStateChanged.Add([&](std::int32_t state) {
    if (state == SessionClient::StateAuthenticating) authenticatingUs = MonotonicUs();
    if (state == SessionClient::StateWaitingForVideo) setUpUs = MonotonicUs();
  });
  testing::SessionRecorder recorder(client, present);
  if (!recorder.WaitForState(SessionClient::StateStreaming, 10s)) {
    std::fprintf(stderr, "session-bench: no video from the test host\n");
    return 1;
  }
  // Warm-up: let the encoder and decoder settle.
  testing::WaitUntil([] { return false; }, 1s);
  {
    // Drops the frames of the start and warm-up, whose latencies would distort the percentiles.
    // Frames may still be arriving, hence the lock.
    std::lock_guard lock(mutex);
    feeds.clear();
  }
  const double cpuStart = CpuSeconds();
  // The x position is the only link between a move sent here and the host's mouse_move event, so
  // each x may be used once.
  std::map<int, std::uint64_t> inputSent;
  int nextX = 0;
  QTimer input;
  input.setTimerType(Qt::PreciseTimer);
  QObject::connect(&input, &QTimer::timeout, [&] {
    const int x = nextX++ % 1920;
    inputSent[x] = MonotonicUs();
    client.SendMouseMove(x, 540);
    if (nextX >= 1920) input.stop();  // positions must stay unique
  });
  // One move every 5 ms uses up the 1920 positions in about 9.6 s, so a longer run has no input
  // towards its end.
  input.start(5);
  QElapsedTimer run;
  run.start();
  // The elapsed time ends the wait; the timeout is 5 s longer and only a backstop.
  testing::WaitUntil([&] { return run.elapsed() >= seconds * 1000; }, std::chrono::seconds(seconds + 5));
  input.stop();
  // Read before the key exchange and sealing loops below, which spend CPU time in this same
  // process.
  const double cpu = CpuSeconds() - cpuStart;
  // Gives the last moves time to reach the host and be logged.
  testing::WaitUntil([] { return false; }, 300ms);

  std::map<std::uint32_t, Feed> fed;
  {
    std::lock_guard lock(mutex);
    // Works on a copy from here on, since the session is still up and the observer may still add
    // frames.
    fed = feeds;
  }
  std::vector<double> captureToFeed, sendToFeed, sendToReceipt, inputLatency;
  std::uint32_t firstFed = fed.empty() ? 0 : fed.begin()->first, lastFed = fed.empty() ? 0 : fed.rbegin()->first;
  int sent = 0;
  for (const auto& e : host.Events("video_sent")) {
    const auto n = static_cast<std::uint32_t>(e["n"].toInteger());
    // Only frames between the first and last one fed count. With 61 to 660 fed, a sent frame 661
    // is ignored as possibly under way, while a missing 100 is counted as lost.
    if (n < firstFed || n > lastFed) continue;
    // Counted before the lookup, so sent minus matched is the number lost: 600 sent and 598
    // matched give 2.
    ++sent;
    auto it = fed.find(n);
    if (it == fed.end()) continue;
    captureToFeed.push_back(static_cast<double>(it->second.feedUs - it->second.captureUs) / 1000.0);
    // The client's time is made signed before subtracting, so a small negative difference stays
    // negative instead of wrapping. A feed at 5002500 us of a frame sent at 5001000 us gives 1.5
    // ms.
    sendToFeed.push_back(static_cast<double>(static_cast<std::int64_t>(it->second.feedUs) - e["t_us"].toInteger()) /
                         1000.0);
    sendToReceipt.push_back(
        static_cast<double>(static_cast<std::int64_t>(it->second.receivedUs) - e["t_us"].toInteger()) / 1000.0);
  }
  for (const auto& e : host.Events("mouse_move")) {
    auto it = inputSent.find(e["x"].toInt());
    if (it != inputSent.end())
      inputLatency.push_back(static_cast<double>(e["t_us"].toInteger() - static_cast<qint64>(it->second)) / 1000.0);
  }
  // The span runs from the first feed to the last, so it holds one interval fewer than frames: 601
  // frames over 10 s are 60 fps. Fewer than two frames give 0.
  const double spanSeconds =
      fed.size() > 1 ? static_cast<double>(fed.rbegin()->second.feedUs - fed.begin()->second.feedUs) / 1e6 : 0;
  const double fedFps = spanSeconds > 0 ? static_cast<double>(fed.size() - 1) / spanSeconds : 0;

  std::printf("session-bench: %s %s at %d fps for %d s on loopback, pictures %s\n", qPrintable(codec), qPrintable(size),
              fps, seconds, shown.isEmpty() ? "at the stream's size" : qPrintable("shown at " + shown));
  std::printf("  video capture->feed   p50 %7.2f ms   p99 %7.2f ms   (%zu frames; includes host encoding)\n",
              Percentile(captureToFeed, 0.5), Percentile(captureToFeed, 0.99), captureToFeed.size());
  std::printf("  video send->receipt   p50 %7.3f ms   p99 %7.3f ms   (the network path)\n",
              Percentile(sendToReceipt, 0.5), Percentile(sendToReceipt, 0.99));
  std::printf("  video send->feed      p50 %7.3f ms   p99 %7.3f ms   (network path and the wait for the decoder)\n",
              Percentile(sendToFeed, 0.5), Percentile(sendToFeed, 0.99));
  std::printf("  input move->host      p50 %7.3f ms   p99 %7.3f ms   (%zu moves)\n", Percentile(inputLatency, 0.5),
              Percentile(inputLatency, 0.99), inputLatency.size());
  std::printf("  frames fed            %.2f fps, %d sent, %zu fed, %d lost\n", fedFps, sent, captureToFeed.size(),
              sent - static_cast<int>(captureToFeed.size()));
  // 0.9 s of CPU over 600 frames is 1.5 ms per frame, and 9% of one core over 10 s. With no frames
  // the result is 0, which fails the target below.
  const double cpuPerFrame = fed.empty() ? 0.0 : cpu * 1000.0 / static_cast<double>(fed.size());
  std::printf("  client CPU            %.2f ms per frame (%.1f%% of one core)\n", cpuPerFrame, cpu * 100.0 / seconds);
  // The host's share runs from its first hello to its first auth_ok, and is 0 when either event is
  // absent.
  const auto hostHello = host.Events("hello"), hostSetUp = host.Events("auth_ok");
  const double hostMs =
      hostHello.isEmpty() || hostSetUp.isEmpty()
          ? 0.0
          : static_cast<double>(hostSetUp.front()["t_us"].toInteger() - hostHello.front()["t_us"].toInteger()) / 1000.0;
  std::printf(
      "  handshake             client %.2f ms (connected -> welcome), host %.2f ms (hello -> set-up), %.3f ms CPU per "
      "side\n",
      setUpUs > authenticatingUs && authenticatingUs ? static_cast<double>(setUpUs - authenticatingUs) / 1000.0 : 0.0,
      hostMs, Seconds(OneSidesKeyExchange, 200) * 1000.0);
  qint64 frameBytes = 0, frameCount = 0;
  for (const auto& e : host.Events("video_sent")) {
    frameBytes += e["bytes"].toInteger();
    ++frameCount;
  }
  {
    using namespace brennix::client::wire;
    // Mean over all the frames the host sent, warm-up included; 100000 bytes stand in when there
    // were none.
    const auto mean = frameCount ? frameBytes / frameCount : 100000;
    const QByteArray frame =
        Encode(brennix::client::wire::VideoFrame{1, 1, 0, QByteArray(static_cast<qsizetype>(mean), 'v')});
    const QByteArray big = Encode(brennix::client::wire::VideoFrame{1, 1, VideoFlagKey, QByteArray(1024 * 1024, 'k')});
    SealKey key{};
    // Any fixed key will do for timing, but the sealer and the opener must hold the same one.
    key.fill(7);
    FrameSealer sealer(key), sealer2(key);
    FrameOpener opener(key);
    const int runs = 2000;
    std::vector<QByteArray> sealed;
    // Reserved up front so that the vector does not regrow inside the timed loop.
    sealed.reserve(runs);
    const double seal = Seconds([&] { sealed.push_back(sealer.Seal(frame)); }, runs);
    // Opens the messages in the order they were sealed. Both loops must make the same number of
    // runs, or next would pass the end of sealed.
    std::size_t next = 0;
    const double open = Seconds(
        [&] {
          opener.Open({reinterpret_cast<const std::uint8_t*>(sealed[next].constData()),
                       static_cast<std::size_t>(sealed[next].size())});
          ++next;
        },
        runs);
    const double sealBig = Seconds([&] { sealer2.Seal(big); }, 200);
    // Bytes over seconds over 1e9: 1 MiB sealed in 500 us is about 2.1 GB/s.
    std::printf(
        "  sealing (AES-256-GCM) %.1f us to seal, %.1f us to open a %lld-byte frame (the mean here); 1 MiB: %.0f us "
        "(%.1f GB/s)\n",
        seal * 1e6, open * 1e6, static_cast<long long>(mean), sealBig * 1e6,
        static_cast<double>(big.size()) / sealBig / 1e9);
  }
  // The client is disconnected and disposed before the raw decode, so that the recorded packets
  // are no longer growing and the session takes no CPU time from the comparison. Both waits are
  // bounded.
  brennix::WaitFor(client.DisconnectAsync(), 2s);
  brennix::WaitFor(client.DisposeAsync(), 3s);
  // The observer refers to the local mutex and map, so it is removed before they go out of scope.
  SessionClient::SetFeedObserver({});
  const auto raw = brennix::bench::DecodeRecordedRaw(codec.toStdString(), *fedPackets);
  const double rawMs = raw.cpuMsPerFrame;
  // A zero on either side means nothing was measured and counts as missed. With raw decoding at
  // 2.40 ms the limit is 3.40 ms, so 3.10 ms passes.
  const bool cpuMet = cpuPerFrame > 0 && rawMs > 0 && cpuPerFrame <= rawMs + kCpuOverRawTargetMs;
  std::printf("  raw decode            %.2f ms CPU per frame (the same decoder on the %zu packets fed, nothing else)\n",
              rawMs, raw.packets);
  std::printf("  target: client CPU per frame <= raw decode + %.2f ms (%.2f ms): %s\n", kCpuOverRawTargetMs,
              rawMs + kCpuOverRawTargetMs, cpuMet ? "met" : "missed");
  return cpuMet ? 0 : 3;
}
