// The microphone as a user switches it on, against the test host: the desktop's
// own microphone members (its feature check, the permission asked in a dialog,
// the recorder stand-in's tone, the Opus encoder), the section's control clicked,
// and the host decoding and recording the signal. Both layouts. On the way, the
// options panel's codec line shows the host's bit rate.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "PageFixture.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/android/DesktopActivityPlatform.h"
#include "brennix/app/startup/ActivityBridge.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/CryptoSelfBenchmark.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using namespace std::chrono_literals;

namespace {

// What a user clicks to switch the microphone on or off: a segment of the two
// (touch), the one toggle row (television).
shell::KitButton* Switch(QWidget* control, bool on) {
  QList<shell::KitButton*> buttons;
  if (auto* button = qobject_cast<shell::KitButton*>(control)) buttons << button;
  else buttons = control->findChildren<shell::KitButton*>();
  if (buttons.size() == 1) return buttons.front();
  return buttons.size() == 2 ? buttons[on ? 0 : 1] : nullptr;
}

}  // namespace

class SessionMicrophoneEndToEndTests : public QObject {
  Q_OBJECT
  SessionEnvironment defaults_;

 private slots:
  void initTestCase() {
    theme::ApplyTheme(*qApp);
    android::AudioDevices::SetBackend(android::AudioBackend::Null);
    defaults_ = SessionEnvironment::Current();  // the application's own members
  }
  void cleanupTestCase() { startup::CryptoSelfBenchmark::Shutdown(); }

  void switchedOnTheHostRecordsTheMicrophone_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void switchedOnTheHostRecordsTheMicrophone() {
    QFETCH(bool, tv);
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret, {"--size", "320x240", "--fps", "30", "--codecs", "h264"}));
    PageFixture f;
    // Start-up as the program runs it, with an activity asking the user.
    startup::AppBootstrap::Initialize();
    auto media = client::testing::InstallTestMedia({"h264"});
    QMainWindow mainWindow;
    auto platform = std::make_shared<android::DesktopActivityPlatform>(&mainWindow);
    platform->SetPermissionPolicy(android::PermissionAnswer::Ask);
    startup::MainActivity activity(platform);
    startup::ActivityBridge bridge(activity);
    activity.OnCreate();
    platform->SetCallbacks(&bridge);
    mainWindow.show();
    auto& env = SessionEnvironment::Current();
    env.captureFactory = defaults_.captureFactory;
    env.encoderFactory = defaults_.encoderFactory;
    env.microphoneUnavailableReason = defaults_.microphoneUnavailableReason;
    env.hasRecordPermission = defaults_.hasRecordPermission;
    env.requestPermission = defaults_.requestPermission;

    auto sessionClient = std::make_shared<client::SessionClient>(host.DirectAddress(), "123456789",
                                                                 client::SecretHolder{client::testing::kTestHostSecret},
                                                                 "Mic Test", std::nullopt);
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(tv, {}, QSize(1280, 720));
    QVERIFY(client::testing::WaitUntil([&] { return sessionClient->MicrophoneInputAllowed(); }, 10s));
    PageFixture::Settle();

    // The desktop has a microphone: the control can be switched on.
    QVERIFY(f.page->Microphone().MicrophoneHandle());
    QWidget* control = f.page->Microphone().MicrophoneHandle()->Control();
    QTRY_VERIFY(control->isEnabled());
    QVERIFY2(f.page->Microphone().MicrophoneStatusLine()->text().isEmpty() ||
                 !f.page->Microphone().MicrophoneStatusLine()->text().contains("No microphone"),
             qPrintable(f.page->Microphone().MicrophoneStatusLine()->text()));

    f.page->ToggleOptionsPanel();
    PageFixture::Settle();
    // The codec line reads the host's rate in the wire's unit (kbit/s).
    if (f.page->Options().HostStreamLine())
      QTRY_VERIFY2(f.page->Options().HostStreamLine()->text().contains(" 8.0 Mbit/s"),
                   qPrintable(f.page->Options().HostStreamLine()->text()));
    QVERIFY(Switch(control, true));
    QTest::mouseClick(Switch(control, true), Qt::LeftButton);

    // The user is asked once and allows it.
    QMessageBox* question = nullptr;
    QTRY_VERIFY((question = mainWindow.findChild<QMessageBox*>()) != nullptr && question->isVisible());
    question->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(f.page->Microphone().Uplink() && f.page->Microphone().Uplink()->IsEnabled());

    // The host decodes the recorder's tone (RMS 0.18 as recorded; the noise
    // suppressor takes a steady tone down by about 12 dB), not silence.
    auto signal = [](const QJsonObject& e) {
      return e["samples"].toInt() == 960 && e["rms"].toDouble() > 0.02 && e["rms"].toDouble() < 0.4;
    };
    QVERIFY(host.WaitForCount("mic", 10, 10s));
    if (!host.WaitFor("mic", signal)) {
      QStringList seen;
      for (const auto& e : host.Events("mic"))
        seen << QString("%1/%2").arg(e["samples"].toInt()).arg(e["rms"].toDouble());
      QFAIL(qPrintable(seen.join(' ')));
    }

    // Off and on again: the answer is remembered, nobody is asked a second time.
    QTRY_VERIFY(!mainWindow.findChild<QMessageBox*>());
    QTest::mouseClick(Switch(control, false), Qt::LeftButton);
    QTRY_VERIFY(!f.page->Microphone().Uplink()->IsEnabled());
    QTest::mouseClick(Switch(control, true), Qt::LeftButton);
    PageFixture::Settle();
    QVERIFY(!mainWindow.findChild<QMessageBox*>());
    QTRY_VERIFY(f.page->Microphone().Uplink()->IsEnabled());
    const int before = static_cast<int>(host.Events("mic").size());
    QVERIFY(host.WaitForCount("mic", before + 5, 10s));

    f.page->StartTeardown();
    QVERIFY(client::testing::WaitUntil([&] { return !f.ended.empty(); }, 10s));
    f.Destroy();
    platform->SetCallbacks(nullptr);
    activity.OnDestroy();
    client::ClientPlatformHooks::VideoDecoderFactory = nullptr;
  }
};

}  // namespace brennix::app::session

QTEST_MAIN(brennix::app::session::SessionMicrophoneEndToEndTests)
#include "SessionMicrophoneEndToEndTests.moc"
