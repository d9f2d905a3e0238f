// End to end: an SDL2 virtual game controller, read by the SDL gamepad source,
// routed by the activity through the input-mode tracker and the gamepad bridge
// into a real session with the test host, which records the reports and answers
// a pressed trigger with rumble that reaches the controller's motors.
#include <QtTest>

#include <SDL.h>

#include <atomic>

#include "TestHostProcess.h"
#include "TestMedia.h"
#include "VirtualSdlPad.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/android/InputDevices.h"
#include "brennix/android/SdlGamepadSource.h"
#include "brennix/app/gamepad/GamepadBridge.h"
#include "brennix/app/gamepad/InputModeTracker.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
namespace brennix::app::gamepad {
using namespace std::chrono_literals;

namespace {
constexpr const char* kSecret = "pad secret 7";
constexpr const char* kCode = "123456789";
}  // namespace

class GamepadSessionTests : public QObject {
  Q_OBJECT
  client::testing::InstalledMedia media_;

 private slots:
  void initTestCase() {
    android::testing::VirtualSdlPad::UseDummyDrivers();
    client::ClientPlatformHooks::InactivityLimitMs = 4000;
    media_ = client::testing::InstallTestMedia();
  }

  void aVirtualControllerDrivesTheTestHost() {
    startup::MainActivity::ResetStaticsForTests();
    android::InputDevices::Clear();
    GamepadBridge::SetManualTicksForTests(false);
    GamepadBridge::SetClockForTests(nullptr);
    GamepadBridge::ResetForTests();
    auto platform = std::make_shared<android::FakeActivityPlatform>();
    startup::MainActivity activity(platform);
    activity.OnCreate();
    InputModeTracker::SetGamepadActive(false);
    InputModeTracker::Install();
    GamepadBridge::Install();

    android::SdlGamepadSource source(
        [&](const android::KeyEvent& e) { return activity.DispatchKeyEvent(e); },
        [&](const android::MotionEvent& e) { return activity.DispatchGenericMotionEvent(e); });
    QVERIFY(source.Start());

    android::testing::VirtualSdlPad pad("Brennix Virtual Pad");
    QVERIFY2(pad.IsOpen(), pad.Error());
    SDL_Joystick* joystick = pad.Joystick();
    QTRY_VERIFY(!android::InputDevices::GetDeviceIds().empty());
    const auto device = android::InputDevices::GetDevice(android::InputDevices::GetDeviceIds().front());
    QCOMPARE(device->name, QString("Brennix Virtual Pad"));
    QCOMPARE(device->vibrators.size(), std::size_t{2});

    client::testing::TestHostProcess host;
    QVERIFY(host.Start(kSecret, {"--size", "320x240", "--fps", "30"}));
    auto session = std::make_unique<client::SessionClient>(host.DirectAddress(), kCode, client::SecretHolder{kSecret},
                                                           "Pad Device", std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(session->ConnectionState(), client::SessionClient::StateStreaming, 10000);

    GamepadBridge::Attach(*session);
    GamepadBridge::SetMode(GamepadBridgeMode::Gamepad);
    GamepadBridge::SetEnabled(session->GamepadInputAllowed());
    QVERIFY(GamepadBridge::Enabled());
    QTRY_VERIFY(GamepadBridge::HasActiveDevice());
    QCOMPARE(GamepadBridge::ActiveDeviceName(), QString("Brennix Virtual Pad"));

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    QVERIFY(host.WaitFor("gamepad", [](const QJsonObject& o) { return (o["buttons"].toInt() & 0x1000) != 0; }));
    QVERIFY(InputModeTracker::IsGamepadActive());
    // Pushing the left stick up reads as positive Y in the report.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    QVERIFY(host.WaitFor("gamepad", [](const QJsonObject& o) { return o["ly"].toInt() == 32767; }));
    // A pressed right trigger: the host answers with rumble on the second motor.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    QVERIFY(host.WaitFor("gamepad", [](const QJsonObject& o) { return o["rt"].toInt() == 255; }));
    QTRY_COMPARE(pad.Rumble().high.load(), 65535);
    QCOMPARE(pad.Rumble().low.load(), 0);

    // Detaching leaves nothing held on the host.
    GamepadBridge::Detach();
    QVERIFY(host.WaitFor("gamepad", [](const QJsonObject& o) {
      return o["buttons"].toInt() == 0 && o["rt"].toInt() == 0 && o["ly"].toInt() == 0;
    }));

    QVERIFY(WaitFor(session->DisposeAsync(), 3s));
    session.reset();
    pad.Unplug();
    source.Stop();
    GamepadBridge::Uninstall();
    InputModeTracker::Uninstall();
    activity.OnDestroy();
  }
};

}  // namespace brennix::app::gamepad

QTEST_MAIN(brennix::app::gamepad::GamepadSessionTests)
#include "GamepadSessionTests.moc"
