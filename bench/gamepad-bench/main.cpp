// gamepad-bench: how long a gamepad event waits until the bridge hands its state
// to SendGamepadMessage, with the real 16 ms tick and the 4 ms motion spacing,
// for motion at 1000 Hz and 125 Hz, short flicks and button presses; then the bridge's own
// statistics line and the pointer emulation's speed curve.
//
//   gamepad-bench [--seconds N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "../common/BenchStats.h"
#include "../common/CommandLine.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/android/InputDevices.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/GamepadInputMapper.h"

using brennix::bench::Percentile;

using namespace brennix;
using namespace brennix::app;

namespace {
constexpr int kPad = 1;

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Matches each sent report to the events whose state it carries.
class MeasuringClient final : public gamepad::IGamepadClient {
 public:
  struct Pending {
    std::int64_t atUs;
    std::uint16_t buttons;
    std::int16_t leftX;
  };
  std::deque<Pending> pending;
  std::vector<double> latenciesMs;
  int messages = 0;

  void SendGamepadMessage(const core::GamepadMessage& message) override {
    ++messages;
    const std::int64_t now = NowUs();
    const auto& r = message.Report;
    // The newest pending event this report reflects; it and every older one are done.
    auto match = std::find_if(pending.rbegin(), pending.rend(),
                              [&](const Pending& p) { return p.buttons == r.Buttons && p.leftX == r.LeftX; });
    if (match == pending.rend()) return;
    const auto last = std::next(match).base();
    for (auto it = pending.begin(); it <= last; ++it)
      latenciesMs.push_back(static_cast<double>(now - it->atUs) / 1000.0);
    pending.erase(pending.begin(), std::next(last));
  }
  void SendMouseMove(std::int32_t, std::int32_t) override {}
  void SendMouseButton(std::int32_t, bool) override {}
  void SendMouseWheel(std::int32_t) override {}
  void SendKey(std::int32_t, bool) override {}
  std::int32_t PointerAreaWidth() const override { return 1920; }
  std::int32_t PointerAreaHeight() const override { return 1080; }
  std::optional<QString> LinkLabel() const override { return QStringLiteral("bench"); }
  std::uint64_t AddFeedbackHandler(FeedbackHandler) override { return 1; }
  void RemoveFeedbackHandler(std::uint64_t) override {}
};

struct Scenario {
  const char* name;
  int intervalMs;      // between events
  bool keys;           // button presses instead of stick motion
  double targetP99Ms;  // motion waits at most its 4 ms spacing; a press goes at once
  int burst = 0;       // events in a row, then `pause` intervals without any (0: steady)
  int pause = 0;
};

bool Run(const Scenario& scenario, int seconds) {
  gamepad::GamepadBridge::ResetForTests();  // a statistics window of this row only
  auto client = std::make_shared<MeasuringClient>();
  gamepad::GamepadBridge::Attach(client);
  gamepad::GamepadBridge::SetMode(gamepad::GamepadBridgeMode::Gamepad);
  gamepad::GamepadBridge::SetEnabled(true);

  core::GamepadInputMapper shadow;  // what the report will say for a stick value
  std::uint16_t buttons = 0;
  std::int16_t leftX = 0;
  int n = 0, ticks = 0;
  QTimer source;
  source.setTimerType(Qt::PreciseTimer);
  source.setInterval(scenario.intervalMs);
  QObject::connect(&source, &QTimer::timeout, [&] {
    if (scenario.burst > 0 && ticks++ % (scenario.burst + scenario.pause) >= scenario.burst) return;
    ++n;
    const std::int64_t nowMs = Clock::Steady().NowMs();
    if (scenario.keys) {
      const bool down = (n % 2) == 1;
      android::KeyEvent e;
      e.action = down ? android::KeyEvent::ActionDown : android::KeyEvent::ActionUp;
      e.keyCode = android::Keycode::ButtonA;
      e.deviceId = kPad;
      e.source = android::Source::Gamepad | android::Source::Joystick;
      e.eventTime = e.downTime = nowMs;
      buttons = down ? core::GamepadButtons::A : 0;
      client->pending.push_back({NowUs(), buttons, leftX});
      startup::MainActivity::Current()->DispatchKeyEvent(e);
    } else {
      const float value = 0.2f + 0.8f * static_cast<float>(n % 97) / 97.0f;
      shadow.SetAxis(0, value);
      leftX = shadow.GetReport().LeftX;
      android::MotionEvent e;
      e.deviceId = kPad;
      e.source = android::Source::Joystick;
      e.eventTime = nowMs;
      e.SetAxisValue(android::Axis::X, value);
      client->pending.push_back({NowUs(), buttons, leftX});
      startup::MainActivity::Current()->DispatchGenericMotionEvent(e);
    }
  });
  source.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  source.stop();
  gamepad::GamepadBridge::Detach();

  const auto& l = client->latenciesMs;
  std::printf("%-22s events %6d  messages %6d  latency p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", scenario.name, n,
              client->messages, Percentile(l, 0.5), Percentile(l, 0.99),
              l.empty() ? 0.0 : *std::max_element(l.begin(), l.end()));
  std::printf("  bridge statistics: %s\n", qPrintable(gamepad::GamepadBridge::LastStatisticsLine()));
  const bool met = !l.empty() && Percentile(l, 0.99) <= scenario.targetP99Ms;
  std::printf("  target: p99 <= %.1f ms: %s\n", scenario.targetP99Ms, met ? "met" : "missed");
  return met;
}

void PrintSpeedCurve() {
  std::printf("\npointer speed (host px/s) by time out of the dead zone and stick deflection\n");
  std::printf("%8s %10s %10s %10s %10s\n", "held ms", "25 %", "50 %", "75 %", "100 %");
  core::GamepadInputMapper mapper;
  for (int held = 0; held <= 2000; held += 200) {
    std::printf("%8d", held);
    for (float raw : {0.25f, 0.5f, 0.75f, 1.0f}) {
      mapper.SetAxis(2, raw);  // right stick X through the mapper's dead zone
      const double deflection = mapper.GetReport().RightX / 32767.0;
      std::printf(" %10.0f", gamepad::GamepadMouse::PointerSpeed(held) * deflection);
    }
    std::printf("\n");
  }
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const int status = brennix::bench::CheckCommandLine(
          argc, argv,
          "usage: gamepad-bench [--seconds N]   (default 4 s per row)\n"
          "  gamepad event to SendGamepadMessage latency under the bridge's 16 ms tick,\n"
          "  the bridge's statistics line and the pointer speed curve.\n",
          {"--seconds"});
      status >= 0) {
    return status;
  }
  int seconds = 4;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--seconds") seconds = std::max(1, QByteArray(argv[i + 1]).toInt());

  android::InputDeviceInfo pad;
  pad.id = kPad;
  pad.name = QStringLiteral("Bench Pad");
  pad.sources = android::Source::Gamepad | android::Source::Joystick;
  android::InputDevices::Add(pad);
  auto platform = std::make_shared<android::FakeActivityPlatform>();
  startup::MainActivity activity(platform);
  activity.OnCreate();
  gamepad::GamepadBridge::Install();

  std::printf("gamepad event to SendGamepadMessage, 16 ms tick, %d s per row\n", seconds);
  bool met = true;
  // Flicks: three events 1 ms apart, then 20 ms still; the last of each is held
  // back by the spacing with nothing after it.
  for (const Scenario& s :
       {Scenario{"stick motion 1000 Hz", 1, false, 5.0}, Scenario{"stick motion 125 Hz", 8, false, 5.0},
        Scenario{"stick flicks 1000 Hz", 1, false, 5.0, 3, 20}, Scenario{"button presses 20 Hz", 50, true, 1.0}})
    met = Run(s, seconds) && met;
  PrintSpeedCurve();

  gamepad::GamepadBridge::Uninstall();
  activity.OnDestroy();
  return met ? 0 : 3;
}
