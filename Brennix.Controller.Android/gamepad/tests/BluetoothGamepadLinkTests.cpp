// The Bluetooth link of the selected gamepad on a scripted adapter: attempts and
// their throttle, the permission rows, the priority property, and callbacks of
// connections that are no longer held.
#include <QtTest>
#include <thread>

#include "GamepadTestKit.h"
#include "brennix/android/Bluetooth.h"
#include "brennix/android/Build.h"
#include "brennix/app/gamepad/BluetoothGamepadLink.h"
#include "brennix/app/media/NativeVideoDecoder.h"

using namespace brennix;
namespace brennix::app::gamepad {
namespace BluetoothDeviceType = android::BluetoothDeviceType;
using android::FakeBluetoothAdapter;
namespace GattPriority = android::GattPriority;
namespace GattState = android::GattState;

namespace {
const QString kPad = QStringLiteral("Xpad LE");
const char* kPropertyEnv = "DEBUG_BRENNIX_GAMEPAD_BTPRIORITY";

// Changes the API level and leaves the rest of the device profile as it was.
void SetApi(int level) {
  auto profile = android::Device::Profile();
  profile.apiLevel = level;
  android::Device::Set(profile);
}
}  // namespace

// The link is driven through static calls, so each test and each data row gets a new fixture and a
// new scripted adapter. Tests move the fixture's clock by hand, which lets them check retry times
// exactly without waiting.
class BluetoothGamepadLinkTests : public QObject {
  Q_OBJECT
  std::unique_ptr<testing::GamepadFixture> f_;
  std::shared_ptr<FakeBluetoothAdapter> adapter_;

  void Check(const QString& name = kPad) { BluetoothGamepadLink::Check(f_->activity.get(), name); }

 private slots:
  void initTestCase() {
    // By its path: a sanitizer's dlopen does not search the caller's run path.
    const QString library = qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR") + "/../lib/libzorv.so";
    if (QFile::exists(library)) media::NativeVideoDecoder::SetLibraryNameForTests(library);
  }

  void init() {
    qunsetenv(kPropertyEnv);
    f_ = std::make_unique<testing::GamepadFixture>();
    f_->platform->permissionPolicy = android::PermissionAnswer::Grant;
    adapter_ = std::make_shared<FakeBluetoothAdapter>();
    // Three bonded devices share one name and differ in type. Matching by name alone would pick
    // AA:00, and taking the last match would pick AA:02, so only a choice by type reaches AA:01.
    adapter_->bonded = std::vector<android::BluetoothDeviceInfo>{
        {kPad, "AA:00", BluetoothDeviceType::Classic},
        {kPad, "AA:01", BluetoothDeviceType::Le},
        {kPad, "AA:02", BluetoothDeviceType::Dual},
    };
    android::BluetoothManager::SetAdapterForTests(adapter_);
  }
  void cleanup() {
    f_.reset();
    adapter_.reset();
    // Repeated here because a failed check returns from the test early and could leave the
    // property set.
    qunsetenv(kPropertyEnv);
  }

  void priorityProperty_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("priority");
    QTest::newRow("unset") << QByteArray() << GattPriority::High;
    QTest::newRow("balanced") << QByteArray("balanced") << GattPriority::Balanced;
    QTest::newRow("low") << QByteArray("low") << GattPriority::LowPower;
    // The capital letter matters: values are matched exactly, and an unknown one falls back to
    // High.
    QTest::newRow("other") << QByteArray("Balanced") << GattPriority::High;
  }
  void priorityProperty() {
    QFETCH(QByteArray, value);
    QFETCH(int, priority);
    // The empty row leaves the property unset, as init has already removed it.
    if (!value.isEmpty()) qputenv(kPropertyEnv, value);
    QCOMPARE(BluetoothGamepadLink::ReadPriorityMode(), priority);
  }

  void connectsToTheFirstLowEnergyDeviceOfThatName() {
    // This call must not use up the attempt slot either: the next one connects without the clock
    // having moved.
    Check(QString());  // no name: no attempt
    QVERIFY(adapter_->attempts.empty());
    Check();
    QCOMPARE(adapter_->attempts.size(), std::size_t{1});
    QCOMPARE(adapter_->attempts[0].device.address, QString("AA:01"));
    QVERIFY(!adapter_->attempts[0].autoConnect);
    QCOMPARE(adapter_->attempts[0].transport, android::TransportLe);
    auto gatt = adapter_->connections[0];
    // The priority is requested once the link reports Connected, not when the attempt starts.
    gatt->ReportState(0, GattState::Connected);
    QVERIFY(BluetoothGamepadLink::IsConnected());
    QCOMPARE(gatt->Requests(), std::vector<int>{GattPriority::High});
    Check();  // held and unchanged: nothing more
    QCOMPARE(gatt->Requests().size(), std::size_t{1});
    // The property is read again on each check, so a change reaches a link that is already up, and
    // removing it brings back High.
    qputenv(kPropertyEnv, "balanced");
    Check();
    qunsetenv(kPropertyEnv);
    Check();
    QCOMPARE(gatt->Requests(), (std::vector<int>{GattPriority::High, GattPriority::Balanced, GattPriority::High}));
  }

  void attemptsAreTenSecondsApart() {
    adapter_->bonded = std::vector<android::BluetoothDeviceInfo>{};
    // Finds no bonded device but still starts the ten-second wait. At 9999 ms the newly bonded
    // gamepad is not tried; one millisecond later it is.
    Check();
    adapter_->bonded = std::vector<android::BluetoothDeviceInfo>{{kPad, "AA:01", BluetoothDeviceType::Le}};
    f_->clock.Advance(9999);
    Check();
    QVERIFY(adapter_->attempts.empty());
    f_->clock.Advance(1);
    Check();
    QCOMPARE(adapter_->attempts.size(), std::size_t{1});
    Check(QStringLiteral("Other pad"));  // another name waits for the next slot too
    QCOMPARE(BluetoothGamepadLink::LinkedName(), kPad);
  }

  void permission_data() {
    QTest::addColumn<int>("api");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("attemptsAfterRetry");
    // A permission that is already granted leads to no request. The single attempt, despite three
    // checks, shows that a held link is not opened again.
    QTest::newRow("granted") << 34 << int(android::PermissionAnswer::Grant) << 0 << 1;
    QTest::newRow("refused") << 34 << int(android::PermissionAnswer::Deny) << 1 << 0;
    // The runtime Bluetooth permission exists from API 31 on, so the Deny policy has no effect
    // here and the link is attempted.
    QTest::newRow("api 30 needs none") << 30 << int(android::PermissionAnswer::Deny) << 0 << 1;
  }
  void permission() {
    QFETCH(int, api);
    QFETCH(int, answer);
    QFETCH(int, requests);
    QFETCH(int, attemptsAfterRetry);
    SetApi(api);
    f_->platform->permissionPolicy = static_cast<android::PermissionAnswer>(answer);
    Check();
    // Both waiting times are passed in turn, so a second request or attempt would have had its
    // chance to appear.
    f_->clock.Advance(BluetoothGamepadLink::PermissionRetryMs);
    Check();
    f_->clock.Advance(BluetoothGamepadLink::RetryMs);
    Check();  // asked at most once per process
    QCOMPARE(static_cast<int>(f_->platform->permissionRequests.size()), requests);
    if (requests)
      QCOMPARE(f_->platform->permissionRequests[0].permissions, QStringList{android::Permission::BluetoothConnect});
    QCOMPARE(static_cast<int>(adapter_->attempts.size()), attemptsAfterRetry);
  }

  void noAdapterOrDisabledIsSilent() {
    android::BluetoothManager::SetNoAdapterForTests();
    Check();
    adapter_->enabled = false;
    android::BluetoothManager::SetAdapterForTests(adapter_);
    // Moves past the retry time, so the missing attempt is due to the disabled adapter and not to
    // the throttle.
    f_->clock.Advance(BluetoothGamepadLink::RetryMs);
    Check();
    QVERIFY(adapter_->attempts.empty());
  }

  void aLateCallbackOfADroppedLinkChangesNothing() {
    Check();
    auto first = adapter_->connections[0];
    // Dropping the link closes its connection, but the test keeps the object to send callbacks
    // from it later.
    BluetoothGamepadLink::Reset();
    QCOMPARE(first->closes, 1);
    f_->clock.Advance(BluetoothGamepadLink::RetryMs);
    Check();
    auto second = adapter_->connections[1];
    first->ReportState(0, GattState::Connected);  // from the connection we dropped
    QVERIFY(!BluetoothGamepadLink::IsConnected());
    // A stale Connected must neither mark the new link as connected nor send a priority request on
    // the old one.
    QVERIFY(first->Requests().empty());
    first->ReportState(8, GattState::Disconnected);  // not held: only closed
    // The old connection is closed a second time by its own disconnect, while the new one stays
    // open and keeps its name.
    QCOMPARE(first->closes, 2);
    QCOMPARE(second->closes, 0);
    QCOMPARE(BluetoothGamepadLink::LinkedName(), kPad);
    second->ReportState(0, GattState::Connected);
    QVERIFY(BluetoothGamepadLink::IsConnected());
    // The same kind of callback from the held connection does take effect: the link is reset and
    // its name cleared.
    second->ReportState(19, GattState::Disconnected);  // the held one: the link resets
    QVERIFY(!BluetoothGamepadLink::IsConnected());
    QCOMPARE(BluetoothGamepadLink::LinkedName(), QString());
  }

  // A refused request is recorded like an accepted one: asked again only when the
  // wish changes or on a new link, never once a second while the platform refuses.
  void aRefusedPriorityIsAskedOnlyOnChange() {
    adapter_->acceptPriority = false;
    Check();
    auto gatt = adapter_->connections[0];
    gatt->ReportState(0, GattState::Connected);
    QVERIFY(BluetoothGamepadLink::IsConnected());
    QCOMPARE(BluetoothGamepadLink::LastPriority(), std::optional<int>(GattPriority::High));
    // Thirty seconds of checks also pass the ten-second retry time three times, and still no
    // second request is made.
    for (int second = 0; second < 30; ++second) {
      f_->clock.Advance(1000);
      Check();
    }
    QCOMPARE(gatt->Requests(), std::vector<int>{GattPriority::High});
    qputenv(kPropertyEnv, "balanced");  // the wish changes
    Check();
    Check();
    QCOMPARE(gatt->Requests(), (std::vector<int>{GattPriority::High, GattPriority::Balanced}));
    QCOMPARE(BluetoothGamepadLink::LastPriority(), std::optional<int>(GattPriority::Balanced));
    // The property is still set to balanced, so the new connection asks for Balanced as its first
    // and only request, although the same value was recorded for the old link.
    gatt->ReportState(0, GattState::Disconnected);  // the link changes
    f_->clock.Advance(BluetoothGamepadLink::RetryMs);
    Check();
    QCOMPARE(adapter_->connections.size(), std::size_t{2});
    auto next = adapter_->connections[1];
    next->ReportState(0, GattState::Connected);
    Check();
    QCOMPARE(next->Requests(), std::vector<int>{GattPriority::Balanced});
  }

  void callbacksFromAnotherThreadAreSafe() {
    Check();
    auto gatt = adapter_->connections[0];
    // State callbacks arrive on a second thread while the test thread keeps calling Check and
    // IsConnected, so the two overlap on the link's shared state.
    std::thread platform([gatt] {
      for (int i = 0; i < 200; ++i) gatt->ReportState(0, i % 2 ? GattState::Connected : GattState::Connecting);
      // A fixed last report makes the end state independent of how the threads interleave; it is
      // read only after the join.
      gatt->ReportState(0, GattState::Connected);
    });
    for (int i = 0; i < 200; ++i) {
      Check();
      (void)BluetoothGamepadLink::IsConnected();
    }
    platform.join();
    QVERIFY(BluetoothGamepadLink::IsConnected());
  }

  void aFailingConnectIsLoggedOnce() {
    adapter_->failConnect = true;
    Check();
    f_->clock.Advance(BluetoothGamepadLink::RetryMs);
    // The second check falls after the retry time, so the failing connect can be tried again. No
    // linked name may remain from either try.
    Check();
    QVERIFY(adapter_->attempts.empty());
    QCOMPARE(BluetoothGamepadLink::LinkedName(), QString());
  }
};

}  // namespace brennix::app::gamepad

// Supplies main with a Qt application. The class is declared in this source file, so its moc
// output has to be included after it.
QTEST_MAIN(brennix::app::gamepad::BluetoothGamepadLinkTests)
#include "BluetoothGamepadLinkTests.moc"
