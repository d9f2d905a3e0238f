// Device selection, axis ranges and vibrators of the device manager, on fake
// input devices and a hand-driven clock.
#include <QScopeGuard>
#include <QtTest>

#include "GamepadTestKit.h"
#include "brennix/android/Build.h"
#include "brennix/app/gamepad/GamepadDeviceManager.h"

using namespace brennix;
namespace brennix::app::gamepad {
using namespace brennix::app::gamepad::testing;
namespace Source = android::Source;

namespace {
constexpr int kFull = Source::Gamepad | Source::Joystick | Source::Dpad;  // rank 7
constexpr int kButtonsOnly = Source::Gamepad;                             // rank 4

// One pad with one motor, selected.
void SelectPadWith(GamepadDeviceManager& m, std::shared_ptr<android::FakeVibrator> motor) {
  // The caller keeps its own reference to the motor, so it can change the fake's behaviour and
  // read its calls after the manager has picked it up. It must be the only pad: with a single
  // candidate, Refresh selects it.
  auto pad = MakePad(1, "A", kFull);
  pad.vibrators = {std::move(motor)};
  AddPad(pad);
  m.Refresh();
}

// Maps a null SelectedDevice() to nullopt, so a test can compare "nothing selected" and an id
// through the same QCOMPARE without dereferencing null.
std::optional<int> Selected(const GamepadDeviceManager& m) {
  return m.SelectedDevice() ? std::optional<int>(m.SelectedDevice()->id) : std::nullopt;
}
}  // namespace

// Each test builds its own manager on the fixture's clock. Refresh() makes it look at the
// registered pads again, and AcceptsEvent() both answers for one event and may change the
// selection, so the order of these calls is part of what is tested.
class GamepadDeviceManagerTests : public QObject {
  Q_OBJECT
  std::unique_ptr<GamepadFixture> f_;

 private slots:
  // Qt Test runs this before every test function and every data row. A test's manager is a local,
  // so it is gone before cleanup() destroys the clock it was given.
  void init() { f_ = std::make_unique<GamepadFixture>(); }
  void cleanup() { f_.reset(); }

  void twoPadsAtStartSelectTheHigherRank() {
    AddPad(MakePad(1, "Buttons", kButtonsOnly));
    AddPad(MakePad(2, "Full", kFull));
    // Has the same sources as pad 2, so rank alone cannot tell the two apart; only isVirtual
    // differs.
    auto virtualPad = MakePad(3, "Virtual", kFull);
    virtualPad.isVirtual = true;
    AddPad(virtualPad);
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(2));
    QCOMPARE(m.CurrentRank(), std::optional<int>(7));
    QVERIFY(m.Mapper().NewDevice);
  }

  // At the first Refresh rank decides, but once pads are known the last input does. B and C are
  // both rank 4, so when A goes, only C's event at 100 ms separates them.
  void afterAnUnplugInputDecidesAmongOldPads() {
    AddPad(MakePad(1, "A", kFull));
    AddPad(MakePad(2, "B", kButtonsOnly));
    AddPad(MakePad(3, "C", kButtonsOnly));
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(1));
    QVERIFY(m.AcceptsEvent(1, nullptr, kFull));
    f_->clock.Advance(100);
    // Refused because A spoke only 100 ms ago. The call still matters: without it the Refresh
    // after the unplug would find two silent pads and select neither.
    QVERIFY(!m.AcceptsEvent(3, nullptr, kButtonsOnly));  // not selected: its time is kept
    android::InputDevices::Remove(1);
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(3));  // the one that gave input
    android::InputDevices::Remove(3);
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(2));  // a single remaining candidate
  }

  // B and C were both present at the first Refresh and have given no input. When A leaves there is
  // nothing to prefer one by, so the selection stays empty until an event arrives, and that event
  // is accepted and selects its pad in one step.
  void twoIdleOldPadsSelectNothingUntilOneSpeaks() {
    AddPad(MakePad(1, "A", kFull));
    AddPad(MakePad(2, "B", kButtonsOnly));
    AddPad(MakePad(3, "C", kButtonsOnly));
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    android::InputDevices::Remove(1);
    m.Refresh();
    QCOMPARE(Selected(m), std::nullopt);
    QVERIFY(m.AcceptsEvent(2, nullptr, kButtonsOnly));  // nothing selected: any ranked pad
    QCOMPARE(Selected(m), std::optional<int>(2));
  }

  // Timeline: A speaks at 0 and B at 1000, which is refused but remembered. At 3500 A has been
  // idle for 3500 ms and B's input is the newer, so Refresh switches. At 7000 B has been silent
  // for 6000 ms, so A's event takes over without a Refresh.
  void aSecondPadTakesOverOnlyWhenTheRuleAllows() {
    AddPad(MakePad(1, "A", kFull));
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    QVERIFY(m.AcceptsEvent(1, nullptr, kFull));
    AddPad(MakePad(2, "B", kFull));
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(1));  // a new pad does not take over by itself
    f_->clock.Advance(1000);
    QVERIFY(!m.AcceptsEvent(2, nullptr, kFull));  // the selected one spoke 1 s ago
    f_->clock.Advance(2500);
    m.Refresh();  // B spoke after A, A idle 3.5 s: a refresh switches
    QCOMPARE(Selected(m), std::optional<int>(2));
    f_->clock.Advance(3500);
    QVERIFY(m.AcceptsEvent(1, nullptr, kFull));  // and an event switches at once
    QCOMPARE(Selected(m), std::optional<int>(1));
  }

  void anEventWithoutDeviceObjectStillCounts() {
    AddPad(MakePad(5, "", kFull));
    GamepadDeviceManager m(f_->clock);
    // No Refresh has run and the device pointer is null, so the manager has to look up id 5 by
    // itself and select it from within the event.
    QVERIFY(m.AcceptsEvent(5, nullptr, Source::Joystick));
    QCOMPARE(m.DeviceName(), QString("5"));                  // nameless: its id
    QVERIFY(!m.AcceptsEvent(6, nullptr, Source::Joystick));  // the id resolves to nothing
  }

  void aFailingServiceChangesNothing() {
    AddPad(MakePad(1, "A", kFull));
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    android::InputDevices::SetServiceFailsForTests(true);
    // QCOMPARE and QVERIFY return from the function when they fail. The guard clears the static
    // flag on that path too; otherwise the failure would leak into the tests that follow.
    const auto restore = qScopeGuard([] { android::InputDevices::SetServiceFailsForTests(false); });
    m.Refresh();
    QCOMPARE(Selected(m), std::optional<int>(1));
    QVERIFY(m.AcceptsEvent(1, nullptr, kFull));
  }

  // Both axes feed the left trigger, whose range is read back at index 4. Brake at 2.0 of 0..2 is
  // full travel and gives 255; had LTrigger been used, 0.5 of 0..1 would give only about half of
  // that.
  void brakeAndGasWinOverTheTriggers() {
    auto pad = MakePad(1, "Wheel", kFull);
    pad.motionRanges[android::Axis::LTrigger] = {0.0f, 1.0f};
    pad.motionRanges[android::Axis::Brake] = {0.0f, 2.0f};
    AddPad(pad);
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    QCOMPARE(m.Mapper().GetDeviceProfile(4), (core::AxisRange{0.0f, 2.0f}));
    auto e = PadMotion(1);
    e.SetAxisValue(android::Axis::LTrigger, 0.5f);
    e.SetAxisValue(android::Axis::Brake, 2.0f);
    m.ApplyMotion(e);
    QCOMPARE(m.GetReport()->LeftTrigger, std::uint8_t{255});
  }

  void vibrators_data() {
    QTest::addColumn<int>("api");
    QTest::addColumn<int>("motors");
    QTest::addColumn<bool>("phoneVibrates");
    QTest::addColumn<QString>("note");
    QTest::newRow("two motors") << 34 << 2 << true << QString();
    QTest::newRow("no motors, phone") << 34 << 0 << true
                                      << QString("the gamepad has no motors; the device vibrates instead");
    QTest::newRow("no motors, desktop") << 34 << 0 << false << QString("no vibration available");
    // Differs from the "phone" row only in the API level: a phone vibrator is registered here as
    // well, yet it must stay unused.
    QTest::newRow("no motors, api 30") << 30 << 0 << true << QString("no vibration available");
  }
  void vibrators() {
    QFETCH(int, api);
    QFETCH(int, motors);
    QFETCH(bool, phoneVibrates);
    QFETCH(QString, note);
    // The API level and the phone's vibrator are put in place before the manager exists and
    // selects the pad, so its choice of motors is made with the row's values.
    auto profile = android::Device::Profile();
    profile.apiLevel = api;
    android::Device::Set(profile);
    auto phone = std::make_shared<android::FakeVibrator>();
    if (phoneVibrates) android::SystemVibrator::SetForTests(phone);
    auto pad = MakePad(1, "A", kFull);
    // Keeps the fakes under their concrete type, because the checks need Running(), while the pad
    // holds the same objects.
    std::vector<std::shared_ptr<android::FakeVibrator>> fakes;
    for (int i = 0; i < motors; ++i) {
      fakes.push_back(std::make_shared<android::FakeVibrator>());
      pad.vibrators.push_back(fakes.back());
    }
    AddPad(pad);
    GamepadDeviceManager m(f_->clock);
    m.Refresh();
    // A missing note reads as an empty string, which is how the two-motor row states that there is
    // nothing to report.
    QCOMPARE(m.VibrationNote().value_or(QString()), note);
    // The strengths differ on purpose: 200 and 100 show that each motor gets its own value, and
    // that a single phone motor gets 200 rather than 100 or a sum.
    m.Vibrate(200, 100);
    if (motors == 2) {
      QCOMPARE(fakes[0]->Running(), 200);
      QCOMPARE(fakes[1]->Running(), 100);
    } else {
      QCOMPARE(phone->Running(), note.isEmpty() || note.contains("instead") ? 200 : 0);  // the larger one
    }
  }

  // One failure is final for the selected pad: the motor works again before the second Vibrate,
  // yet no call reaches it. The fake does not record the failed attempt either, so an empty list
  // covers both calls.
  void aVibrationFailureTurnsVibrationOff() {
    auto motor = std::make_shared<android::FakeVibrator>();
    motor->failVibrate = true;
    GamepadDeviceManager m(f_->clock);
    SelectPadWith(m, motor);
    m.Vibrate(10, 10);
    QCOMPARE(m.VibrationNote(), std::optional<QString>("vibration failed"));
    motor->failVibrate = false;
    m.Vibrate(10, 10);
    QVERIFY(motor->Calls().empty());
  }

  void noAmplitudeControlUsesTheDefault() {
    auto motor = std::make_shared<android::FakeVibrator>();
    motor->amplitudeControl = false;
    GamepadDeviceManager m(f_->clock);
    SelectPadWith(m, motor);
    // Neither 3 nor 9 may appear in the call: a motor without amplitude control gets the default
    // amplitude, still as a 500 ms one-shot.
    m.Vibrate(3, 9);
    QCOMPARE(motor->Calls().back(), (android::FakeVibrator::Call{false, 500, android::Vibrator::DefaultAmplitude}));
  }
};

}  // namespace brennix::app::gamepad

QTEST_MAIN(brennix::app::gamepad::GamepadDeviceManagerTests)
#include "GamepadDeviceManagerTests.moc"
