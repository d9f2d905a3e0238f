// SDL2 game controllers as input devices and vibrators, with a virtual
// controller (dummy video and audio drivers, so it runs headless): hot-plug, the
// events it produces, and two motors that end their one-shots independently.
#include <QtTest>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "brennix/android/InputDevices.h"
#include "brennix/android/SdlGamepadSource.h"
#include "brennix/runtime/Clock.h"

using namespace brennix::android;

namespace {
struct Motors {
  std::atomic<int> low{-1};
  std::atomic<int> high{-1};
};

int SDLCALL Rumble(void* userdata, Uint16 low, Uint16 high) {
  auto* motors = static_cast<Motors*>(userdata);
  motors->low = low;
  motors->high = high;
  return 0;
}
}  // namespace

class SdlControllerTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    qputenv("SDL_VIDEODRIVER", "dummy");
    qputenv("SDL_AUDIODRIVER", "dummy");
  }

  void aVirtualControllerIsAPadWithTwoMotors() {
    InputDevices::Clear();
    std::vector<KeyEvent> keys;
    std::vector<MotionEvent> motions;
    SdlGamepadSource source([&](const KeyEvent& e) { keys.push_back(e); return true; },
                            [&](const MotionEvent& e) { motions.push_back(e); return true; });
    QVERIFY(source.Start());

    Motors motors;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "Virtual Two Motors";
    desc.userdata = &motors;
    desc.Rumble = &Rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    QVERIFY2(index >= 0, SDL_GetError());
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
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
    QCOMPARE(motors.low.load(), 65535);
    QCOMPARE(motors.high.load(), 128 * 257);
    QTRY_COMPARE(motors.low.load(), 0);
    QCOMPARE(motors.high.load(), 128 * 257);
    device.vibrators[1]->Cancel();
    QCOMPARE(motors.high.load(), 0);

    // Unplugged: the held button is released and the device leaves the list.
    keys.clear();
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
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
