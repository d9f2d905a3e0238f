// The gamepad bridge through a recording session, fake pads and a hand-driven
// clock: key and motion paths, the three modes, gating, rumble, detach and the
// statistics line.
#include <QtTest>

#include "GamepadTestKit.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/GamepadDeviceManager.h"
#include "brennix/core/GamepadInputMapper.h"

using namespace brennix;
namespace brennix::app::gamepad {
using namespace brennix::app::gamepad::testing;
namespace Key = core::AndroidGamepad;

namespace {
constexpr int kPad = 7;

int Count(const QStringList& calls, const QString& prefix) {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
}

bool PressKey(int code, bool down, int device = kPad) {
  const auto e = PadKey(device, code, down);
  return GamepadBridge::OnKeyEvent(&e);
}

bool Stick(float rz, float z = 0, int device = kPad) {
  auto e = PadMotion(device);
  e.SetAxisValue(android::Axis::Rz, rz);
  e.SetAxisValue(android::Axis::Z, z);
  return GamepadBridge::OnGenericMotionEvent(&e);
}
}  // namespace

class GamepadBridgeTests : public QObject {
  Q_OBJECT
  std::unique_ptr<GamepadFixture> f_;
  std::shared_ptr<android::FakeVibrator> motor1_, motor2_;

 private slots:
  void init() {
    f_ = std::make_unique<GamepadFixture>();
    auto pad = MakePad(kPad, "Pad Seven");
    motor1_ = std::make_shared<android::FakeVibrator>();
    motor2_ = std::make_shared<android::FakeVibrator>();
    pad.vibrators = {motor1_, motor2_};
    AddPad(pad);
  }
  void cleanup() { f_.reset(); }

  void staysDetachedWithoutAnActivity() {
    f_->activity->OnDestroy();
    GamepadBridge::Attach(f_->client);
    QVERIFY(!GamepadBridge::IsAttached());
    QVERIFY(!PressKey(Key::KeyButtonA, true));
  }

  void keysOfTheSelectedPadBecomeReports() {
    f_->Attach(0);
    QVERIFY(GamepadBridge::HasActiveDevice());
    QCOMPARE(GamepadBridge::ActiveDeviceName(), QString("Pad Seven"));
    f_->client->Take();
    QVERIFY(PressKey(Key::KeyButtonA, true));
    QVERIFY(PressKey(Key::KeyButtonA, false));
    QCOMPARE(f_->client->Take(), (QStringList{"pad 4096 0 0 0 0 0 0", "pad 0 0 0 0 0 0 0"}));
    // A key the mapper does not know goes on to the activity; so does a keyboard's.
    QVERIFY(!PressKey(android::Keycode::VolumeUp, true));
    auto keyboard = PadKey(99, Key::KeyButtonA, true);
    keyboard.source = android::Source::Keyboard;
    QVERIFY(!GamepadBridge::OnKeyEvent(&keyboard));
    QVERIFY(f_->client->Take().isEmpty());
  }

  void modes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("gamepad") << 0 << QStringList{"pad 4096 0 0 0 0 0 0", "pad 0 0 0 0 0 0 0"};
    QTest::newRow("mouse") << 1 << QStringList{"button 0 down", "button 0 up"};
    QTest::newRow("both") << 2
                          << QStringList{"button 0 down", "pad 4096 0 0 0 0 0 0", "button 0 up", "pad 0 0 0 0 0 0 0"};
  }
  void modes() {
    QFETCH(int, mode);
    QFETCH(QStringList, calls);
    f_->Attach(mode);
    f_->client->Take();
    PressKey(Key::KeyButtonA, true);
    PressKey(Key::KeyButtonA, false);
    QCOMPARE(f_->client->Take(), calls);
  }

  void modeChangeReleasesEverythingFirst() {
    f_->Attach(2);
    PressKey(Key::KeyButtonB, true);
    f_->client->Take();
    int status = 0;
    GamepadBridge::StatusChanged.Add([&] { ++status; });
    GamepadBridge::SetMode(GamepadBridgeMode::Gamepad);
    QCOMPARE(f_->client->Take(), (QStringList{"pad 0 0 0 0 0 0 0", "button 2 up"}));
    QCOMPARE(status, 1);
    GamepadBridge::SetMode(GamepadBridgeMode::Gamepad);  // same value: nothing
    QCOMPARE(status, 1);
  }

  void disabledPassesReleasesOnly() {
    f_->Attach(0);
    PressKey(Key::KeyButtonX, true);
    f_->client->Take();
    GamepadBridge::SetEnabled(false);
    QCOMPARE(f_->client->Take(), QStringList{"pad 0 0 0 0 0 0 0"});
    QVERIFY(!PressKey(Key::KeyButtonA, true));
    QVERIFY(PressKey(Key::KeyButtonX, false));  // reaches the mapper
    QVERIFY(!Stick(1.0f));
    f_->Run(100);
    QVERIFY(f_->client->Take().isEmpty());
    const auto report = GamepadBridge::DeviceManagerForTests()->GetReport();
    QCOMPARE(report->Buttons, std::uint16_t{0});
  }

  void localUiKeepsInputAndReleasesMouseButtons() {
    f_->Attach(1);
    PressKey(Key::KeyButtonA, true);
    f_->client->Take();
    GamepadBridge::SetLocalUiActive(true);
    QCOMPARE(f_->client->Take(), QStringList{"button 0 up"});
    QVERIFY(!PressKey(Key::KeyButtonB, true));
    QVERIFY(!Stick(1.0f));
    // A second pad's input still passes the device check first and can take over.
    AddPad(MakePad(8, "Pad Eight"));
    f_->Run(3100);
    const auto e = PadKey(8, Key::KeyButtonA, true);
    QVERIFY(!GamepadBridge::OnKeyEvent(&e));
    QCOMPARE(GamepadBridge::ActiveDeviceName(), QString("Pad Eight"));
  }

  void motionIsSpacedByFourMilliseconds() {
    f_->Attach(0);
    f_->client->Take();
    QVERIFY(Stick(0.0f, 1.0f));
    f_->clock.Advance(3);
    QVERIFY(Stick(0.0f, 0.5f));  // 3 ms later: not sent
    QCOMPARE(f_->client->Take().size(), 1);
    f_->clock.Advance(1);
    QVERIFY(Stick(0.0f, 0.6f));
    QCOMPARE(f_->client->Take().size(), 1);
    f_->Tick();  // the tick asks again with the newest state: unchanged, nothing
    QVERIFY(f_->client->Take().isEmpty());
  }

  // A report held back by the spacing leaves when the spacing ends, with neither
  // another event nor a tick to carry it.
  void heldMotionLeavesWhenItsSpacingEnds() {
    f_->Attach(0);
    f_->client->Take();
    QVERIFY(Stick(0.0f, 1.0f));
    f_->clock.Advance(3);
    QVERIFY(Stick(0.0f, 0.5f));
    QCOMPARE(f_->client->Take().size(), 1);
    QTest::qWait(10);
    QVERIFY(f_->client->Take().isEmpty());  // still inside the spacing by the bridge's clock
    f_->clock.Advance(1);
    QStringList sent;
    QTRY_VERIFY((sent += f_->client->Take(), !sent.isEmpty()));
    QCOMPARE(sent.size(), 1);
    f_->Tick();  // the held state went out already
    QVERIFY(f_->client->Take().isEmpty());
  }

  void attachingAnotherClientReleasesThePreviousHost() {
    f_->Attach(0);
    auto* manager = GamepadBridge::DeviceManagerForTests();
    GamepadBridge::Attach(f_->client);  // the same session: nothing changes
    QCOMPARE(GamepadBridge::DeviceManagerForTests(), manager);
    PressKey(Key::KeyButtonY, true);
    auto other = std::make_shared<FakeGamepadClient>(f_->clock);
    f_->client->Take();
    GamepadBridge::Attach(other);
    QCOMPARE(f_->client->Take(), QStringList{"pad 0 0 0 0 0 0 0"});
    QVERIFY(!f_->client->HasFeedbackHandler());
    QVERIFY(other->HasFeedbackHandler());
  }

  void detachSendsEveryReleaseBeforeLettingGo() {
    f_->Attach(1);
    PressKey(Key::KeyButtonA, true);  // held left button
    PressKey(Key::KeyButtonX, true);  // middle up pending
    PressKey(Key::KeyButtonY, true);  // second click pending
    PressKey(Key::KeyButtonStart, true);
    PressKey(Key::KeyButtonStart, false);  // Escape up pending
    GamepadBridge::Detach();
    const QStringList calls = f_->client->Calls();
    for (const QString& what : {QString("button 0"), QString("button 1"), QString("button 2"), QString("key 27")})
      QVERIFY2(Count(calls, what + " down") == Count(calls, what + " up"), qPrintable(calls.join(", ")));
    QVERIFY(Count(calls, "key 27 down") == 1);
    QVERIFY(!f_->client->HasFeedbackHandler());
    f_->Run(100);  // nothing afterwards
    QCOMPARE(f_->client->Calls(), calls);
  }

  void rumbleFollowsTheHost() {
    f_->Attach(0);
    f_->client->Feedback(65535, 257);  // client thread in real life: posted
    QTRY_COMPARE(motor1_->Running(), 255);
    QCOMPARE(motor2_->Running(), 1);
    QCOMPARE(motor1_->Calls().back().durationMs, std::int64_t{500});
    motor1_->ClearCalls();
    f_->Run(320);  // re-issued every 150 ms
    QCOMPARE(motor1_->Calls().size(), std::size_t{2});
    // One motor to zero while the other runs: it stops now, not 500 ms later.
    f_->client->Feedback(65535, 0);
    QTRY_COMPARE(motor2_->Running(), 0);
    QCOMPARE(motor1_->Running(), 255);
    f_->client->Feedback(0, 0);
    QTRY_COMPARE(motor1_->Running(), 0);
  }

  // A host that asks once for steady rumble keeps it until it sends zero or the
  // session ends: it is not expected to repeat itself.
  void rumbleHoldsUntilZeroOrTheSessionEnds() {
    f_->Attach(0);
    f_->client->Feedback(30000, 30000);
    QTRY_VERIFY(motor1_->Running() > 0);
    f_->Run(60'000);
    motor1_->ClearCalls();
    f_->Run(1000);  // still re-issued, each one-shot before the last one ends
    QCOMPARE(motor1_->Calls().size(), std::size_t{1000 / GamepadBridge::RumbleRefreshMs});
    QCOMPARE(motor1_->Running(), 30000 / 257);
    QCOMPARE(motor2_->Running(), 30000 / 257);
    GamepadBridge::Detach();
    QCOMPARE(motor1_->Running(), 0);
    QCOMPARE(motor2_->Running(), 0);
  }

  void feedbackAfterDetachIsDropped() {
    f_->Attach(0);
    auto client = f_->client;
    GamepadBridge::Detach();
    client->Feedback(65535, 65535);  // removed: nothing is posted
    // A closure posted now runs after anything the feedback posted.
    bool flushed = false;
    QMetaObject::invokeMethod(
        qApp, [&flushed] { flushed = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(flushed);
    QCOMPARE(motor1_->Running(), 0);
  }

  void menuGestureRaisesMenuRequested() {
    f_->Attach(0);
    int menus = 0;
    GamepadBridge::MenuRequested.Add([&] { ++menus; });
    PressKey(Key::KeyButtonStart, true);
    f_->Run(790);
    QCOMPARE(menus, 0);
    f_->Run(32);
    QCOMPARE(menus, 1);
    f_->Run(500);
    QCOMPARE(menus, 1);
  }

  void unpluggingThePadRaisesStatusChanged() {
    f_->Attach(0);
    int status = 0;
    GamepadBridge::StatusChanged.Add([&] { ++status; });
    android::InputDevices::Remove(kPad);
    f_->Run(1100);
    QCOMPARE(status, 1);
    QVERIFY(!GamepadBridge::HasActiveDevice());
    QCOMPARE(GamepadBridge::ActiveDeviceName(), QString());
  }

  void statisticsLineEveryTwoSeconds() {
    f_->Attach(0);
    for (int i = 0; i < 20; ++i) {
      f_->clock.Advance(10);
      auto e = PadMotion(kPad, f_->clock.NowMs() - 3);
      e.SetAxisValue(android::Axis::X, (i % 2) ? 1.0f : -1.0f);
      GamepadBridge::OnGenericMotionEvent(&e);
    }
    f_->Run(2100);
    const QString line = GamepadBridge::LastStatisticsLine();
    QVERIFY2(line.contains("events=20") && line.contains("latency avg=3") && line.contains("link=lan"),
             qPrintable(line));
    QVERIFY2(line.contains("n=19 p50=10 p95=10 max=10 >50ms=0"), qPrintable(line));
    f_->Run(2100);  // a window without input writes no line
    QCOMPARE(GamepadBridge::LastStatisticsLine(), line);
  }
};

}  // namespace brennix::app::gamepad

QTEST_MAIN(brennix::app::gamepad::GamepadBridgeTests)
#include "GamepadBridgeTests.moc"
