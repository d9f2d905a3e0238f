// The input-mode tracker's table: which keys, motions and touches switch the
// flag, which keys are gamepad-class, and that only changes are announced.
#include <QtTest>

#include "GamepadTestKit.h"
#include "brennix/app/gamepad/InputModeTracker.h"

using namespace brennix;
namespace brennix::app::gamepad {
namespace Source = android::Source;
namespace Keycode = android::Keycode;

// The flag and its change hook are static and outlive a single test, so every test has to start
// from touch mode and leave no handler behind. The two tables feed single events straight to the
// tracker, and the last test goes through a real activity to check the order of its hooks.
class InputModeTrackerTests : public QObject {
  Q_OBJECT
  int changes_ = 0;
  // Needed to unsubscribe in cleanup: the handler captures this test object, and the hook it is
  // added to is static.
  startup::HookToken token_ = 0;

 private slots:
  // Qt runs this before every test function and every data row. The flag is lowered before the
  // handler is added, so a leftover true from an earlier row is not counted as a change.
  void init() {
    InputModeTracker::SetGamepadActive(false);
    changes_ = 0;
    token_ = InputModeTracker::GamepadActiveChanged.Add([this] { ++changes_; });
  }
  void cleanup() { InputModeTracker::GamepadActiveChanged.Remove(token_); }

  // The class and the flag are separate columns because the returned class ignores the action,
  // while only a key down (0) raises the flag. Pad A with action 1 is therefore gamepad-class but
  // leaves the flag false.
  void keys_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("gamepadClass");
    QTest::addColumn<bool>("active");
    QTest::newRow("pad A down") << Source::Gamepad << Keycode::ButtonA << 0 << true << true;
    QTest::newRow("pad A up") << Source::Gamepad << Keycode::ButtonA << 1 << true << false;
    QTest::newRow("pad A multiple") << Source::Gamepad << Keycode::ButtonA << 2 << true << false;
    QTest::newRow("joystick key") << Source::Joystick << Keycode::ButtonB << 0 << true << true;
    QTest::newRow("remote D-pad") << Source::Dpad << Keycode::DpadDown << 0 << true << true;
    // System keys are not gamepad-class even when a pad sends them, so the key code can overrule
    // the source.
    QTest::newRow("pad volume up") << Source::Gamepad << Keycode::VolumeUp << 0 << false << false;
    QTest::newRow("pad volume down") << Source::Gamepad << Keycode::VolumeDown << 0 << false << false;
    QTest::newRow("pad mute") << Source::Gamepad << Keycode::VolumeMute << 0 << false << false;
    QTest::newRow("pad home") << Source::Gamepad << Keycode::Home << 0 << false << false;
    QTest::newRow("pad power") << Source::Gamepad << Keycode::Power << 0 << false << false;
    // The same key code as the remote D-pad row, but from a keyboard: here the source decides.
    QTest::newRow("keyboard arrow") << Source::Keyboard << Keycode::DpadDown << 0 << false << false;
    // Shares a bit with the gamepad source but lacks the button class, so a check for just any
    // common bit would wrongly accept it.
    QTest::newRow("gamepad bit without button class") << 0x400 << Keycode::ButtonA << 0 << false << false;
  }
  void keys() {
    QFETCH(int, source);
    QFETCH(int, keyCode);
    QFETCH(int, action);
    QFETCH(bool, gamepadClass);
    QFETCH(bool, active);
    android::KeyEvent e;
    e.source = source;
    e.keyCode = keyCode;
    e.action = action;
    QCOMPARE(InputModeTracker::OnKeyEvent(e), gamepadClass);
    QCOMPARE(InputModeTracker::IsGamepadActive(), active);
    // The flag starts false, so a row that ends active has made exactly one change and any other
    // row none.
    QCOMPARE(changes_, active ? 1 : 0);
  }

  void motion_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("axis");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("active");
    QTest::newRow("left stick beyond half") << Source::Joystick << int(android::Axis::X) << 0.51f << true;
    QTest::newRow("left stick up") << Source::Joystick << int(android::Axis::Y) << -0.9f << true;
    QTest::newRow("hat") << Source::Joystick << int(android::Axis::HatY) << 1.0f << true;
    // The threshold is strict and applies to the magnitude: 0.51 and -0.9 switch the flag, 0.5
    // does not.
    QTest::newRow("half exactly") << Source::Joystick << int(android::Axis::X) << 0.5f << false;
    QTest::newRow("right stick") << Source::Joystick << int(android::Axis::Z) << 1.0f << false;
    QTest::newRow("trigger") << Source::Joystick << int(android::Axis::RTrigger) << 1.0f << false;
    QTest::newRow("not a joystick") << Source::Mouse << int(android::Axis::X) << 1.0f << false;
  }
  void motion() {
    QFETCH(int, source);
    QFETCH(int, axis);
    QFETCH(float, value);
    QFETCH(bool, active);
    android::MotionEvent e;
    e.source = source;
    e.SetAxisValue(axis, value);
    InputModeTracker::OnGenericMotionEvent(e);
    QCOMPARE(InputModeTracker::IsGamepadActive(), active);
  }

  void touchSwitchesBackAndRepeatsAreQuiet() {
    android::KeyEvent pad;
    pad.source = Source::Gamepad;
    pad.keyCode = Keycode::ButtonA;
    InputModeTracker::OnKeyEvent(pad);
    InputModeTracker::OnKeyEvent(pad);
    android::MotionEvent stick;
    stick.SetAxisValue(android::Axis::X, 1.0f);
    InputModeTracker::OnGenericMotionEvent(stick);
    // Two key downs and a full stick push count once, because the flag is already up after the
    // first. The first touch below makes it two, and the second touch adds nothing.
    QCOMPARE(changes_, 1);
    InputModeTracker::OnTouch();
    QVERIFY(!InputModeTracker::IsGamepadActive());
    InputModeTracker::OnTouch();
    QCOMPARE(changes_, 2);
  }

  // Install comes after the fixture, whose constructor resets the activity's statics. The key hook
  // set here stands in for the bridge and notes the flag at the moment it runs, so an activity
  // that called it before the tracker would record "bridge sees touch".
  void theActivityReportsToTheTrackerFirst() {
    testing::GamepadFixture f;
    InputModeTracker::Install();
    QStringList order;
    startup::MainActivity::GamepadKeyHook.Set([&](const android::KeyEvent&) {
      order << (InputModeTracker::IsGamepadActive() ? "bridge sees gamepad" : "bridge sees touch");
      return true;
    });
    f.activity->DispatchKeyEvent(testing::PadKey(1, Keycode::ButtonA, true));
    QCOMPARE(order, QStringList{"bridge sees gamepad"});
    android::MotionEvent touch;
    touch.source = Source::Touchscreen;
    touch.action = android::MotionEvent::ActionDown;
    f.activity->DispatchTouchEvent(touch);
    QVERIFY(!InputModeTracker::IsGamepadActive());
    // The source is left at its default, which the tracker must accept as a joystick for the flag
    // to rise again.
    android::MotionEvent stick;
    stick.SetAxisValue(android::Axis::HatX, -1.0f);
    f.activity->DispatchGenericMotionEvent(stick);
    QVERIFY(InputModeTracker::IsGamepadActive());
    InputModeTracker::Uninstall();
    QVERIFY(!startup::MainActivity::InputModeKeyHook.IsSet());
  }
};

}  // namespace brennix::app::gamepad

// Supplies main, which runs the private slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(brennix::app::gamepad::InputModeTrackerTests)
#include "InputModeTrackerTests.moc"
