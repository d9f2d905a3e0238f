// The activity's lifecycle, hook slots and events, run-time permissions and
// window operations, on the scriptable platform.
#include <atomic>
#include <memory>
#include <thread>

#include <QtTest>

#include "brennix/android/Build.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/android/InputDevices.h"
#include "brennix/app/startup/ActivityBridge.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/runtime/Async.h"

using namespace brennix;
namespace brennix::app::startup {
using android::FakeActivityPlatform;
using android::PermissionAnswer;

namespace {
// Changes the API level alone and keeps the rest of the profile; cleanup() restores the default
// device afterwards.
void SetApi(int level) {
  auto profile = android::Device::Profile();
  profile.apiLevel = level;
  android::Device::Set(profile);
}
}  // namespace

class ActivityTests : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this after each test function and each data row. The hooks, events and device
  // profile are static, so without it one test's handlers would still be there in the next.
  void cleanup() {
    MainActivity::ResetStaticsForTests();
    android::Device::Reset();
    android::InputDevices::Clear();
  }

  void currentFollowsTheNewestActivity() {
    QCOMPARE(MainActivity::Current(), nullptr);
    auto platform = std::make_shared<FakeActivityPlatform>();
    auto first = std::make_unique<MainActivity>(platform);
    first->OnCreate();
    // Both instances share one platform, so only the order of creation tells them apart.
    auto second = std::make_unique<MainActivity>(platform);
    second->OnCreate();
    first->OnDestroy();  // an older instance leaves the newer one current
    QCOMPARE(MainActivity::Current(), second.get());
    second->OnDestroy();
    QCOMPARE(MainActivity::Current(), nullptr);
  }

  void slotsAreClearedOnlyByTheirOwner() {
    // Set() returns a token that names the owner. The second Set() replaces the handler and makes
    // the first token stale.
    auto first = MainActivity::BackHandler.Set([] { return true; });
    auto second = MainActivity::BackHandler.Set([] { return false; });
    QVERIFY(!MainActivity::BackHandler.ClearIfOwner(first));  // an old owner leaves the newer handler
    QVERIFY(MainActivity::BackHandler.IsSet());
    // The result false identifies the second handler; the first one would return true.
    QCOMPARE(MainActivity::BackHandler.Get()(), false);
    QVERIFY(MainActivity::BackHandler.ClearIfOwner(second));
    QVERIFY(!MainActivity::BackHandler.IsSet());
    // The slot is already empty here, and token 0 clears nothing either.
    QVERIFY(!MainActivity::BackHandler.ClearIfOwner(0));
  }

  void eventsAddRemoveFromManyThreadsAndSurviveAThrowingHandler() {
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    // Four threads make 200 add and remove pairs each, 800 in all, on one static event. An update
    // lost between threads would make a Remove() fail or leave a subscriber behind.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          auto token = MainActivity::Resumed.Add([&] { calls.fetch_add(1); });
          QVERIFY(MainActivity::Resumed.Remove(token));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    QVERIFY(!MainActivity::Resumed.HasSubscribers());

    // The throwing handler is added first, so a count of 1 below proves that Raise() went on to
    // the next subscriber.
    MainActivity::Resumed.Add([] { throw std::runtime_error("handler bug"); });
    MainActivity::Resumed.Add([&] { calls.fetch_add(1); });
    calls = 0;
    MainActivity::Resumed.Raise();  // must not throw
    QCOMPARE(calls.load(), 1);
  }

  void resumeReappliesImmersiveThenRaises() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    MainActivity::SetImmersive(true);
    // Forgets what SetImmersive() wrote, so a value seen by the handler can only come from
    // OnResume().
    platform->systemBarsHidden.reset();
    QStringList seen;
    // The handler records the platform state at the moment of the event. Checking after OnResume()
    // would not show whether the bars were hidden before or after the subscribers ran.
    MainActivity::Resumed.Add([&] {
      seen << QStringLiteral("resumed hidden=%1 unbuffered=%2")
                  .arg(platform->systemBarsHidden.value_or(false))
                  .arg(platform->unbufferedSources.value_or(0), 0, 16);
    });
    activity.OnResume();
    QCOMPARE(seen, QStringList{"resumed hidden=1 unbuffered=1000410"});
    activity.OnDestroy();
  }

  void permissions() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);

    // No activity: false at once.
    auto none = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    // The future must already be finished, since result() would otherwise block this thread.
    QVERIFY(none.isFinished());
    QCOMPARE(none.result(), false);

    activity.OnCreate();
    // With this policy the permission is granted without a question, so the future is finished on
    // return and the request counter keeps its first value, 19712.
    platform->permissionPolicy = PermissionAnswer::Grant;
    auto granted = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    QVERIFY(granted.isFinished() && granted.result());
    QCOMPARE(MainActivity::NextPermissionRequestCode(), 19712);  // no code used

    platform->permissionPolicy = PermissionAnswer::Ask;
    // Each request takes the next code, even for a permission already being asked for: a gets
    // 19712, b 19713, c 19714 and d 19715. The answers below are matched by these codes.
    auto a = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    auto b = MainActivity::RequestPermissionAsync(android::Permission::BluetoothConnect);
    auto c = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    auto d = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    QCOMPARE(platform->permissionRequests.size(), std::size_t(4));
    QCOMPARE(platform->permissionRequests[0].requestCode, 19712);
    QCOMPARE(platform->permissionRequests[1].requestCode, 19713);
    QCOMPARE(platform->permissionRequests[1].permissions, QStringList{android::Permission::BluetoothConnect});

    activity.OnRequestPermissionsResult(4242, {}, {0});  // not ours: nothing changes
    QCOMPARE(MainActivity::PendingPermissionRequestCount(), 4);

    // The grant results decide: {0, 0} grants a, {0, -1} refuses b because one entry is not 0, and
    // an empty list refuses c. The names "x" and "y" were never asked for, which shows that the
    // code alone finds the request.
    activity.OnRequestPermissionsResult(19712, {"x", "y"}, {0, 0});
    activity.OnRequestPermissionsResult(19713, {"x", "y"}, {0, -1});
    activity.OnRequestPermissionsResult(19714, {}, {});  // interrupted
    // The waits are bounded, so a lost completion fails the test instead of hanging it.
    QVERIFY(WaitFor(a, std::chrono::seconds(5)) && a.result());
    QVERIFY(WaitFor(b, std::chrono::seconds(5)) && !b.result());
    QVERIFY(WaitFor(c, std::chrono::seconds(5)) && !c.result());
    // The same permission was answered twice under other codes, yet d must still be open.
    QVERIFY(!d.isFinished());

    // A result delivered to a re-created activity still completes the request.
    activity.OnDestroy();
    MainActivity recreated(platform);
    recreated.OnCreate();
    // 19715 is the code d received from the first activity, so the pending requests and their
    // codes have to outlive that object.
    recreated.OnRequestPermissionsResult(19715, {"x"}, {0});
    QVERIFY(WaitFor(d, std::chrono::seconds(5)) && d.result());
    recreated.OnDestroy();
  }

  // The user may think it over: a request waits for its answer however long it
  // takes, across a re-creation, and ends unanswered only with the activity.
  void aRequestWaitsForItsAnswerUntilTheActivityEnds() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    auto activity = std::make_unique<MainActivity>(platform);
    activity->OnCreate();
    auto slow = MainActivity::RequestPermissionAsync(android::Permission::RecordAudio);
    auto never = MainActivity::RequestPermissionAsync(android::Permission::BluetoothConnect);
    // qWait keeps the event loop running, so a timer that gave up on requests within 300 ms would
    // get to fire here.
    QTest::qWait(300);
    QVERIFY(!slow.isFinished() && !never.isFinished());
    // An empty name list with a single 0 result still counts as granted.
    activity->OnRequestPermissionsResult(platform->permissionRequests[0].requestCode, {}, {0});
    QVERIFY(WaitFor(slow, std::chrono::seconds(5)) && slow.result());

    // The platform is not finishing at this point, which is what marks the destruction as a
    // re-creation and keeps the request pending.
    activity->OnDestroy();  // re-created: still waiting
    activity = std::make_unique<MainActivity>(platform);
    activity->OnCreate();
    QVERIFY(!never.isFinished());
    QCOMPARE(MainActivity::PendingPermissionRequestCount(), 1);

    // Set before OnDestroy(), which reads it to tell a final end from a re-creation. The open
    // request is then completed with false and leaves the pending table, so its waiter is not left
    // hanging.
    platform->finishing = true;  // ends for good: no answer can come
    activity->OnDestroy();
    QVERIFY(WaitFor(never, std::chrono::seconds(5)));
    QCOMPARE(never.result(), false);
    QCOMPARE(MainActivity::PendingPermissionRequestCount(), 0);
  }

  // Below API 30 the visibility flags are written and the bars stay untouched; from API 30 on it
  // is the other way round. So one of the last two columns is -1 in each row.
  void immersive_data() {
    QTest::addColumn<int>("api");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("cutout");
    QTest::addColumn<int>("visibility");  // -1: not written
    QTest::addColumn<int>("barsHidden");  // -1: untouched
    // The expected cutout mode when on depends on the level: 1 at API 29, 3 at API 30, and 0 at
    // API 27, where it is left alone. When off it is 0.
    QTest::newRow("API 29 on") << 29 << true << 1 << 0x1706 << -1;
    QTest::newRow("API 29 off") << 29 << false << 0 << 0 << -1;
    QTest::newRow("API 30 on") << 30 << true << 3 << -1 << 1;
    QTest::newRow("API 34 off") << 34 << false << 0 << -1 << 0;
    QTest::newRow("API 27 on: no cutout mode") << 27 << true << 0 << 0x1706 << -1;
  }
  void immersive() {
    QFETCH(int, api);
    QFETCH(bool, on);
    QFETCH(int, cutout);
    QFETCH(int, visibility);
    QFETCH(int, barsHidden);
    // The level is set before the activity is created, so its whole life runs under the same API.
    SetApi(api);
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    MainActivity::SetImmersive(on);
    QCOMPARE(MainActivity::IsImmersive(), on);
    QCOMPARE(platform->cutoutMode, cutout);
    QCOMPARE(platform->systemUiVisibility.value_or(-1), visibility);
    // Turns the optional flag into three states: -1 untouched, 0 shown, 1 hidden.
    QCOMPARE(platform->systemBarsHidden ? int(*platform->systemBarsHidden) : -1, barsHidden);
    if (on && api >= 30) QCOMPARE(platform->systemBarsBehavior, 2);
    // The wanted cutout mode is not written again.
    const int writes = platform->cutoutWrites;
    // Applies the same state a second time; the write counter must not move.
    activity.ApplyImmersiveMode();
    QCOMPARE(platform->cutoutWrites, writes);
    activity.OnDestroy();
  }

  void postedOperationsRunOnTheUiThreadAndNeverAfterTheActivity() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    // Posted work now waits for RunQueued(), so the test can look at the state before and after it
    // runs.
    platform->runInline = false;
    auto activity = std::make_unique<MainActivity>(platform);
    activity->OnCreate();
    MainActivity::SetKeepScreenOn(true);
    MainActivity::SetLandscapeLock(true);
    QCOMPARE(platform->windowFlags, 0);  // queued, not yet run
    platform->RunQueued();
    QCOMPARE(platform->windowFlags, android::WindowFlag::KeepScreenOn);
    QCOMPARE(platform->requestedOrientation.value_or(0), android::Orientation::SensorLandscape);

    // This operation is queued while the activity lives and run after it has been freed. It must
    // neither touch the dead object nor clear the flag, so KeepScreenOn is still set at the end.
    MainActivity::SetKeepScreenOn(false);
    activity->OnDestroy();
    activity.reset();
    platform->RunQueued();  // the activity is gone: nothing happens
    QCOMPARE(platform->windowFlags, android::WindowFlag::KeepScreenOn);

    // Without an activity nothing is posted at all.
    MainActivity::ShowToast("nobody");
    // Drains the queue first, so that a toast which was posted by mistake would show up in the
    // next check.
    platform->RunQueued();
    QVERIFY(platform->toasts.isEmpty());
    QVERIFY(!MainActivity::IsImmersive());
  }

  void windowOperations() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    MainActivity::SetLandscapeLock(false);
    QCOMPARE(platform->requestedOrientation.value_or(0), android::Orientation::Unspecified);
    // Makes the platform fail on the next orientation request. The toast that follows shows that
    // the activity keeps working afterwards.
    platform->throwOnOrientation = true;
    MainActivity::SetLandscapeLock(true);  // logged, not thrown
    MainActivity::ShowToast("hello");
    QCOMPARE(platform->toasts, QStringList{"hello"});
    MainActivity::ShowSoftKeyboard(false);
    MainActivity::ShowSoftKeyboard(true);
    MainActivity::HideSoftKeyboard();
    // The recorded values reflect the argument: false asks with 1, true asks with 2.
    QCOMPARE(platform->softInputShows, (std::vector<int>{1, 2}));
    QCOMPARE(platform->softInputHides, 1);

    platform->currentMode = android::DisplayMode{1, 1920, 1080, 60.0f};
    // All three share the current resolution, so only the rate decides. 144 Hz is over the limit
    // and 120 beats 60, which leaves mode 2.
    platform->supportedModes = {{1, 1920, 1080, 60.0f}, {2, 1920, 1080, 120.0f}, {3, 1920, 1080, 144.0f}};
    MainActivity::SetPreferredDisplayMode(true);
    QCOMPARE(platform->preferredModeId.value_or(-1), 2);
    // Switching off writes mode id 0, the value for no preference, and does not go back to the
    // current mode's id 1.
    MainActivity::SetPreferredDisplayMode(false);
    QCOMPARE(platform->preferredModeId.value_or(-1), 0);
    platform->supportedModes = {{3, 1920, 1080, 144.0f}};
    MainActivity::SetPreferredDisplayMode(true);  // nothing qualifies: no preference
    QCOMPARE(platform->preferredModeId.value_or(-1), 0);
    activity.OnDestroy();
  }

  // A URI is opened only if it is absolute, has the scheme http or https and names a host. The
  // upper-case row passes because QUrl lower-cases the scheme when it parses.
  void openUri_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/account" << true;
    QTest::newRow("http, upper-case scheme") << "HTTP://example.org/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("custom scheme") << "intent://x#Intent;end" << false;
    QTest::newRow("relative") << "/account" << false;
    QTest::newRow("no host") << "https:///path" << false;
  }
  void openUri() {
    QFETCH(QString, uri);
    QFETCH(bool, opened);
    QVERIFY(!MainActivity::OpenUri(QUrl(uri)));  // no activity
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    QCOMPARE(MainActivity::OpenUri(QUrl(uri)), opened);
    // A refused URI must not reach the platform at all, so the number of started intents is
    // checked as well as the result.
    QCOMPARE(platform->startedIntents.size(), std::size_t(opened ? 1 : 0));
    // Even an accepted URI reports false when nothing on the device handles it. This comes after
    // the intent count, which a second attempt could change.
    platform->startResult = android::StartResult::NoHandler;
    QVERIFY(!MainActivity::OpenUri(QUrl(uri)));
    activity.OnDestroy();
  }

  void aThrowingHandlerStopsAtTheBridge() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    ActivityBridge bridge(activity);
    MainActivity::BackHandler.Set([]() -> bool { throw std::runtime_error("page bug"); });
    // Throws an int on purpose: a bridge that caught only std::exception would let this one
    // through.
    MainActivity::DpadNavigationHandler.Set([]() -> bool { throw 42; });
    android::KeyEvent back;
    back.keyCode = android::Keycode::Back;
    // The result is true although the handler failed.
    QVERIFY(bridge.DispatchKey(back));  // logged and consumed, nothing thrown
    android::KeyEvent up;
    up.keyCode = android::Keycode::DpadUp;
    up.source = android::Source::Dpad;
    QVERIFY(bridge.DispatchKey(up));
    // Neither key was handed on to the platform's default handling after its handler threw.
    QVERIFY(platform->baseKeys.empty());
    MainActivity::Resumed.Add([] { throw std::logic_error("subscriber bug"); });
    bridge.Resumed();
    activity.OnDestroy();
  }

  void insetsAndSoftKeyboardReachTheActivityEvents() {
    auto platform = std::make_shared<FakeActivityPlatform>();
    MainActivity activity(platform);
    activity.OnCreate();
    ActivityBridge bridge(activity);
    // Platform events now go through the bridge to the activity and from there to the static
    // events subscribed to below.
    platform->callbacks = &bridge;
    int insetChanges = 0;
    std::vector<std::pair<bool, int>> keyboard;
    MainActivity::WindowInsetsChanged.Add([&insetChanges] { ++insetChanges; });
    MainActivity::SoftKeyboardChanged.Add(
        [&keyboard](bool visible, int height) { keyboard.emplace_back(visible, height); });
    platform->SetWindowInsets(android::WindowInsets{{0, 63, 0, 126}, {0, 63, 0, 126}, std::nullopt},
                              platform->contentView);
    QCOMPARE(insetChanges, 1);
    // The height the platform reports when the keyboard shows; hiding reports 0, which gives the
    // pairs {true, 800} and {false, 0}.
    platform->softKeyboardHeight = 800;
    MainActivity::ShowSoftKeyboard(false);
    MainActivity::HideSoftKeyboard();
    QCOMPARE(keyboard, (std::vector<std::pair<bool, int>>{{true, 800}, {false, 0}}));
    activity.OnDestroy();
  }

  void connectedGamepadNames() {
    using android::Source::Gamepad;
    using android::Source::Joystick;
    // A device is listed if it has both the gamepad and the joystick source and is not virtual.
    // Device 2 lacks the joystick, 4 is virtual and 5 is a keyboard. Device 3 passes despite its
    // extra source bit and, having no name, appears as "Gamepad".
    android::InputDevices::Add({1, "Pad One", Gamepad | Joystick, false});
    android::InputDevices::Add({2, "Buttons only", Gamepad, false});
    android::InputDevices::Add({3, "", Gamepad | Joystick | android::Source::Dpad, false});
    android::InputDevices::Add({4, "Virtual", Gamepad | Joystick, true});
    android::InputDevices::Add({5, "Keyboard", android::Source::Keyboard, false});
    QCOMPARE(MainActivity::GetConnectedGamepadNames(), (QStringList{"Pad One", "Gamepad"}));
  }
};

}  // namespace brennix::app::startup

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(brennix::app::startup::ActivityTests)
#include "ActivityTests.moc"
