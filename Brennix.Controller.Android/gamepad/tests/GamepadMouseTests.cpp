// Pointer emulation and button remapping as timelines of client calls, on a
// hand-driven clock ticking every 16 ms.
#include <QtTest>

#include "GamepadTestKit.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/core/GamepadInputMapper.h"

using namespace brennix;
namespace brennix::app::gamepad {
using namespace brennix::app::gamepad::testing;
namespace Key = core::AndroidGamepad;

namespace {
constexpr int kPad = 3;

// Drops the bridge's answer on whether the key was consumed, since these tests judge only the
// calls that reach the client.
void Press(int code, bool down) {
  const auto e = PadKey(kPad, code, down);
  GamepadBridge::OnKeyEvent(&e);
}

// Writes both axes in each event, so a new call replaces the whole deflection: RightStick(1, 0)
// also ends an earlier vertical push. The position holds until the next event, and the ticks turn
// it into movement.
void RightStick(float x, float y) {
  auto e = PadMotion(kPad);
  e.SetAxisValue(android::Axis::Z, x);
  e.SetAxisValue(android::Axis::Rz, y);
  GamepadBridge::OnGenericMotionEvent(&e);
}

// Searches from the newest call backwards, so "move 1919,540" as the last move gives (1919, 540).
// (-1, -1) means no move was sent; it cannot be mistaken for a position inside the pointer area.
QPoint LastMove(const QStringList& calls) {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (!it->startsWith("move ")) continue;
    const auto xy = it->mid(5).split(',');
    return {xy[0].toInt(), xy[1].toInt()};
  }
  return {-1, -1};
}
}  // namespace

class GamepadMouseTests : public QObject {
  Q_OBJECT
  std::unique_ptr<GamepadFixture> f_;

 private slots:
  // Leaves attaching to the tests, because each picks its own mode and one must change the
  // client's size before the bridge first sees it.
  void init() {
    f_ = std::make_unique<GamepadFixture>();
    AddPad(MakePad(kPad, "Pad"));
  }
  void cleanup() { f_.reset(); }

  // Each row: keys pressed (+) and released (-) at a time, then the calls the host
  // sees with the time of the tick (or key) that sent them.
  void buttonTable_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("script");  // "t=0 +99" press X at 0
    QTest::addColumn<QStringList>("timeline");
    QTest::newRow("A holds left") << 1 << QStringList{"t=0 +96", "t=100 -96"}
                                  << QStringList{"t=0 button 0 down", "t=100 button 0 up"};
    QTest::newRow("B holds right") << 1 << QStringList{"t=0 +97", "t=40 -97"}
                                   << QStringList{"t=0 button 2 down", "t=40 button 2 up"};
    // The release at 5 ms does not end the click. The button goes up on a tick, and the one at 16
    // ms is still too early, so 32 is the first that sends it.
    QTest::newRow("X quick click") << 1 << QStringList{"t=0 +99", "t=5 -99"}
                                   << QStringList{"t=0 button 1 down", "t=32 button 1 up"};
    QTest::newRow("Y double click") << 1 << QStringList{"t=0 +100", "t=10 -100"}
                                    << QStringList{"t=0 button 0 down", "t=32 button 0 up", "t=32 button 0 down",
                                                   "t=64 button 0 up"};
    // Repeats also leave on ticks: 192 is the twelfth and 384 the twenty-fourth. The release at
    // 400 stops the series.
    QTest::newRow("L1 wheel repeat") << 1 << QStringList{"t=0 +102", "t=400 -102"}
                                     << QStringList{"t=0 wheel 120", "t=192 wheel 120", "t=384 wheel 120"};
    QTest::newRow("R1 wheel down") << 1 << QStringList{"t=0 +103", "t=100 -103"} << QStringList{"t=0 wheel -120"};
    // Escape is sent on release, once the press is known to be short. Its up waits for a tick:
    // those at 112 and 128 come too soon, 144 sends it. Held for 900 ms, as in the next row, START
    // counts as the menu gesture and sends no key.
    QTest::newRow("START in mouse mode") << 1 << QStringList{"t=0 +108", "t=100 -108"}
                                         << QStringList{"t=100 key 27 down", "t=144 key 27 up"};
    QTest::newRow("START menu gesture") << 1 << QStringList{"t=0 +108", "t=900 -108"} << QStringList{};
    QTest::newRow("START in mode 2") << 2 << QStringList{"t=0 +108", "t=100 -108"} << QStringList{};
    QTest::newRow("others") << 1 << QStringList{"t=0 +98", "t=0 +104", "t=0 +106", "t=10 -98"} << QStringList{};
    QTest::newRow("mode 0") << 0 << QStringList{"t=0 +96", "t=0 +99", "t=0 +102", "t=50 -96"} << QStringList{};
  }
  void buttonTable() {
    QFETCH(int, mode);
    QFETCH(QStringList, script);
    QFETCH(QStringList, timeline);
    f_->Attach(mode);
    f_->client->Take();
    std::int64_t now = 0;
    for (const QString& step : script) {
      const auto parts = step.split(' ');
      const std::int64_t at = parts[0].mid(2).toLongLong();
      // Ticks due at or before the step run ahead of its key. For t=100 six ticks reach 96, then
      // the clock moves 4 ms. Ticks count on from now, so a time off the 16 ms grid belongs in the
      // last step of a script.
      while (now + 16 <= at) {
        f_->Tick();
        now += 16;
      }
      f_->clock.Advance(at - now);
      now = at;
      Press(parts[1].mid(1).toInt(), parts[1].startsWith('+'));
    }
    // Returns to the grid: after t=100 it adds 12 ms and ticks at 112. The 500 ms run that follows
    // lets pending releases go out and shows that nothing else comes after them.
    f_->clock.Advance(16 - now % 16);
    now += 16 - now % 16;
    GamepadBridge::OnTick();
    f_->Run(500);
    // Pad reports and pointer moves are left out, so the rows for modes 0 and 2 show only whether
    // button, wheel or key calls were made.
    QStringList seen;
    for (const QString& line : f_->client->Timeline())
      if (!line.contains(" pad ") && !line.contains(" move ")) seen << line;
    QCOMPARE(seen, timeline);
  }

  void pushingTheStickUpMovesThePointerUp() {
    f_->Attach(1);
    QCOMPARE(LastMove(f_->client->Calls()), QPoint(960, 540));  // centred on the first tick
    RightStick(0.0f, -1.0f);                                    // Android's Y is negative upwards
    f_->Run(500);
    const QPoint up = LastMove(f_->client->Calls());
    QVERIFY2(up.y() < 540 && up.x() == 960, qPrintable(f_->client->Calls().join(", ")));
    RightStick(1.0f, 0.0f);
    f_->Run(500);
    QVERIFY(LastMove(f_->client->Calls()).x() > 960);
  }

  // From the centre to the last column, 1919, is 959 px, which the speed curve covers in about 1.4
  // s, so 3 s is ample. The 160 ms after that hold ten ticks, and each repeats the clamped
  // position.
  void thePointerStopsAtTheEdgeAndKeepsSending() {
    f_->Attach(1);
    RightStick(1.0f, 0.0f);
    f_->Run(3000);
    f_->client->Take();
    f_->Run(160);
    const auto calls = f_->client->Take();
    QCOMPARE(calls.size(), 10);
    for (const auto& c : calls) QCOMPARE(c, QString("move 1919,540"));
  }

  // 90 px/s for 16 ms is 1.44 px, hence 961. Had the 160 ms at rest counted as held time, the
  // speed would be 234 px/s and the step nearly 4 px.
  void restingStickSendsNothingAndRestartsTheCurve() {
    f_->Attach(1);
    RightStick(0.0f, 0.0f);
    f_->client->Take();
    f_->Run(160);
    QVERIFY(f_->client->Take().isEmpty());
    RightStick(1.0f, 0.0f);
    f_->Tick();  // 90 px/s over 16 ms, times the mapper's full deflection
    QCOMPARE(LastMove(f_->client->Take()), QPoint(961, 540));
  }

  // With a width of 0 there is no centre to start from, so the ticks send no move. The first tick
  // after the size is known places the pointer at its centre before any stick movement shows.
  void anUnknownPointerAreaWaits() {
    f_->client->width = 0;
    f_->Attach(1);
    RightStick(1.0f, 0.0f);
    f_->Run(100);
    QCOMPARE(LastMove(f_->client->Calls()), QPoint(-1, -1));
    f_->client->width = 800;
    f_->client->height = 600;
    f_->client->Take();
    f_->Tick();
    QCOMPARE(f_->client->Take().first(), QString("move 400,300"));
  }

  void oneTickMovesAtMostAQuarterSecond() {
    f_->Attach(1);
    RightStick(1.0f, 0.0f);
    f_->Run(2000);  // full speed
    // The pointer already rests at the old right edge, so the area is widened to keep the clamp
    // from hiding the step. At 1500 px/s a quarter second is 375 px; the full 5 s would be 7500.
    f_->client->width = 100000;
    const int x0 = LastMove(f_->client->Calls()).x();
    f_->clock.Advance(5000);  // the UI thread stalled
    GamepadBridge::OnTick();
    QCOMPARE(LastMove(f_->client->Calls()).x() - x0, 375);
  }

  // The speed grows by 0.9 px/s per millisecond held: 90 + 0.9 * 1000 = 990. It reaches 1500 after
  // 1410 / 0.9, about 1567 ms, and stays there.
  void speedCurve_data() {
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<double>("speed");
    QTest::newRow("start") << 0 << 90.0;
    QTest::newRow("1 s") << 1000 << 990.0;
    QTest::newRow("cap") << 1567 << 1500.0;
    QTest::newRow("later") << 5000 << 1500.0;
  }
  void speedCurve() {
    QFETCH(int, heldMs);
    QFETCH(double, speed);
    QVERIFY(qAbs(GamepadMouse::PointerSpeed(heldMs) - speed) < 1.0);
  }
};

}  // namespace brennix::app::gamepad

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class, for the slots to be found and linked.
QTEST_MAIN(brennix::app::gamepad::GamepadMouseTests)
#include "GamepadMouseTests.moc"
