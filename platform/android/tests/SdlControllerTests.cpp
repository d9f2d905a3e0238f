// SDL2 game controllers as input devices and vibrators, with a virtual
// controller (dummy video and audio drivers, so it runs headless): hot-plug, the
// events it produces, and two motors that end their one-shots independently.
#include <QtTest>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VirtualSdlPad.h"
#include "brennix/android/InputDevices.h"
#include "brennix/android/SdlGamepadSource.h"
#include "brennix/runtime/Clock.h"

using namespace brennix::android;

class SdlControllerTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { testing::VirtualSdlPad::UseDummyDrivers(); }

  void aVirtualControllerIsAPadWithTwoMotors() {
    InputDevices::Clear();
    std::vector<KeyEvent> keys;
    std::vector<MotionEvent> motions;
    SdlGamepadSource source(
        [&](const KeyEvent& e) {
          keys.push_back(e);
          return true;
        },
        [&](const MotionEvent& e) {
          motions.push_back(e);
          return true;
        });
    QVERIFY(source.Start());

    testing::VirtualSdlPad pad("Virtual Two Motors");
    QVERIFY2(pad.IsOpen(), pad.Error());
    SDL_Joystick* joystick = pad.Joystick();
    QTRY_COMPARE(InputDevices::GetDeviceIds().size(), std::size_t{1});
    const auto device = *InputDevices::GetDevice(InputDevices::GetDeviceIds().front());
    QCOMPARE(device.name, QString("Virtual Two Motors"));
    QVERIFY(HasSource(device.sources, Source::Gamepad) && HasSource(device.sources, Source::Joystick));
    QVERIFY(!device.isVirtual);
    QCOMPARE(device.GetMotionRange(14)->min, -1.0f);
    QCOMPARE(device.GetMotionRange(17)->min, 0.0f);
    QCOMPARE(device.vibrators.size(), std::size_t{2});

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    QTRY_VERIFY(!keys.empty() && !motions.empty());
    QCOMPARE(keys.front().keyCode, Keycode::ButtonB);
    QCOMPARE(keys.front().deviceId, device.id);
    QTRY_COMPARE(motions.back().GetAxisValue(1), -1.0f);

    // An event that waited in SDL's queue is dated when SDL queued it, so the
    // bridge's latency figure counts the wait.
    keys.clear();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_PumpEvents();
    const std::int64_t queued = brennix::Clock::Steady().NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    source.Poll();
    QCOMPARE(keys.size(), std::size_t{1});
    QCOMPARE(keys.front().keyCode, Keycode::ButtonA);
    QVERIFY2(keys.front().eventTime <= queued + 2 && brennix::Clock::Steady().NowMs() - keys.front().eventTime >= 38,
             qPrintable(QString("queued %1, dated %2").arg(queued).arg(keys.front().eventTime)));

    // The low motor's one-shot ends first; the high one keeps running alone.
    device.vibrators[0]->VibrateOneShot(100, 255);
    device.vibrators[1]->VibrateOneShot(60000, 128);
    QCOMPARE(pad.Rumble().low.load(), 65535);
    QCOMPARE(pad.Rumble().high.load(), 128 * 257);
    QTRY_COMPARE(pad.Rumble().low.load(), 0);
    QCOMPARE(pad.Rumble().high.load(), 128 * 257);
    device.vibrators[1]->Cancel();
    QCOMPARE(pad.Rumble().high.load(), 0);

    // Unplugged: the held button is released and the device leaves the list.
    keys.clear();
    pad.Unplug();
    QTRY_VERIFY(InputDevices::GetDeviceIds().empty());
    QVERIFY(!keys.empty());
    QCOMPARE(keys.back().action, KeyEvent::ActionUp);
    QVERIFY(!device.vibrators[0]->HasVibrator());
    device.vibrators[0]->VibrateOneShot(100, 10);  // harmless once the controller is gone
    source.Stop();
  }
};

QTEST_MAIN(SdlControllerTests)
#include "SdlControllerTests.moc"
