// One session through the real page against the test host: moving video counted
// on screen, host audio played, pointer, typed text and microphone recorded by
// the host, and the teardown back home.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "PageFixture.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/app/media/MediaCodecVideoDecoder.h"
#include "brennix/app/media/MicrophoneCapture.h"
#include "brennix/app/media/OpusAudioEncoder.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using namespace std::chrono_literals;

namespace {

// A session client of this page's tests on the test host.
std::shared_ptr<client::SessionClient> ClientOf(const client::testing::TestHostProcess& host) {
  return std::make_shared<client::SessionClient>(host.DirectAddress(), "123456789",
                                                 client::SecretHolder{client::testing::kTestHostSecret}, "Page Test",
                                                 std::nullopt);
}

}  // namespace

class SessionEndToEndTests : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    theme::ApplyTheme(*qApp);
    // The recorder's tone is the microphone only on the null device chosen by name.
    android::AudioDevices::SetBackend(android::AudioBackend::Null);
  }

  void aSessionWithTheTestHost() {
    auto media = client::testing::InstallTestMedia({"h264"});
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret, {"--size", "320x240", "--fps", "30", "--codecs", "h264"}));
    auto sessionClient = ClientOf(host);
    PageFixture f;
    f.permissionGranted = true;
    auto& env = SessionEnvironment::Current();
    // The application's own microphone objects (the null recorder plays a tone).
    env.captureFactory = []() -> std::unique_ptr<client::IAudioCapture> {
      return std::make_unique<media::MicrophoneCapture>();
    };
    env.encoderFactory = []() -> std::unique_ptr<client::IAudioEncoder> {
      return std::make_unique<media::OpusAudioEncoder>(SessionMicrophoneUplink::BitRate);
    };
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(true, {}, QSize(1280, 720));

    // Moving video painted by the page.
    const bool painted = client::testing::WaitUntil([&] { return f.page->CpuImage()->PaintCount() >= 15; }, 15s);
    QVERIFY2(painted, qPrintable(QString("state %1, started %2, pending %3, shown %4, paints %5, frames decoded %6")
                                     .arg(sessionClient->ConnectionState())
                                     .arg(f.page->VideoStarted())
                                     .arg(sessionClient->FramePending.load())
                                     .arg(f.page->CpuImage()->isVisible())
                                     .arg(f.page->CpuImage()->PaintCount())
                                     .arg(media.video->frames.load())));
    QVERIFY(f.page->VideoStarted());
    QCOMPARE(f.page->RemoteWidth(), 320);
    QVERIFY(client::testing::WaitUntil([&] { return media.audio->audibleReads.load() > 0; }, 5s));

    // A click in the middle of the picture.
    auto* area = f.page->VideoArea();
    const QPointF middle(area->width() / 2.0, area->height() / 2.0);
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QVERIFY(
        host.WaitFor("mouse_button", [](const QJsonObject& e) { return e["button"] == 0 && e["pressed"] == false; }));
    QVERIFY(host.WaitFor("mouse_move", [](const QJsonObject& e) {
      return std::abs(e["x"].toInt() - 160) <= 1 && std::abs(e["y"].toInt() - 120) <= 1;
    }));

    // Typed text through the hidden box.
    f.page->ToggleKeyboardBar();
    f.page->Keyboard().HiddenTextBox()->setText(SessionKeyboardInput::Sentinel + "hello");
    QVERIFY(host.WaitFor("text", [](const QJsonObject& e) { return e["text"] == "hello"; }));

    // The microphone.
    QVERIFY(client::testing::WaitUntil([&] { return sessionClient->MicrophoneInputAllowed(); }, 5s));
    f.page->Microphone().StartPermission(true);
    QVERIFY(f.page->Microphone().Uplink() && f.page->Microphone().Uplink()->IsEnabled());
    QVERIFY(host.WaitForCount("mic", 5, 5s));
    QVERIFY(host.WaitFor(
        "mic", [](const QJsonObject& e) { return e["samples"].toInt() == 960 && e["rms"].toDouble() > 0.01; }));

    // Leave: the host sees the session end and the page goes home.
    f.page->StartTeardown();
    QVERIFY(client::testing::WaitUntil([&] { return !f.ended.empty(); }, 5s));
    QVERIFY(!f.ended[0].message);
    QVERIFY(!f.ended[0].code);
    f.Destroy();
    client::ClientPlatformHooks::VideoDecoderFactory = nullptr;
  }

  // Pictures decoded before the page listens are handed to nobody and hold
  // nothing back: the flag stays clear, and the page made later shows video.
  void picturesBeforeThePageHoldNothingBack() {
    auto media = client::testing::InstallTestMedia({"h264"});
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret, {"--size", "320x240", "--fps", "30", "--codecs", "h264"}));
    auto sessionClient = ClientOf(host);
    sessionClient->NotifyVideoSurfaceChanged();
    QVERIFY2(
        client::testing::WaitUntil([&] { return media.video->frames.load() >= 3; }, 10s),
        qPrintable(
            QString("state %1, decoded %2").arg(sessionClient->ConnectionState()).arg(media.video->frames.load())));
    QCOMPARE(sessionClient->FramePending.load(), 0);
    PageFixture f;
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(false, {}, QSize(640, 480));
    QVERIFY(client::testing::WaitUntil([&] { return f.page->CpuImage()->PaintCount() >= 5; }, 10s));
    f.page->StartTeardown();
    QVERIFY(client::testing::WaitUntil([&] { return !f.ended.empty(); }, 5s));
    f.Destroy();
  }

  // The host closes a running session: the header drops the last figures and the
  // end is told in one sentence, on the page and at home.
  void theHostEndsTheSession() {
    auto media = client::testing::InstallTestMedia({"h264"});
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret,
                       {"--size", "320x240", "--fps", "30", "--codecs", "h264", "--close-after", "2500"}));
    auto sessionClient = ClientOf(host);
    PageFixture f;
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(false, {}, QSize(900, 600));
    shell::KitLabel* figures = f.page->Status().StatisticsText();
    QVERIFY2(client::testing::WaitUntil([&] { return figures->text().contains("fps"); }, 10s),
             qPrintable(figures->text()));
    QVERIFY(client::testing::WaitUntil(
        [&] { return sessionClient->ConnectionState() == core::ConnectionStates::Ended; }, 10s));
    PageFixture::Settle();
    QVERIFY2(!figures->text().contains("fps") && !figures->text().contains("Mb/s"), qPrintable(figures->text()));
    const QString sentence = QStringLiteral("The host ended the session.");
    QCOMPARE(f.page->Status().MessageBanner()->text(), sentence);
    f.page->StartTeardown();
    QVERIFY(client::testing::WaitUntil([&] { return !f.ended.empty(); }, 5s));
    QCOMPARE(f.ended[0].message.value_or(QString()), sentence);
    f.Destroy();
  }

  // The application's own decoder in the CPU picture path hands the page
  // pictures already at the size it shows them, smaller than the host's.
  void theApplicationsDecoderHandsPicturesAtTheShownSize() {
    auto testMedia = client::testing::InstallTestMedia({"h264"});
    auto decodersMade = std::make_shared<std::atomic<int>>(0);
    client::ClientPlatformHooks::VideoDecoderFactory =
        [decodersMade](const std::string& codecId,
                       brennix::media::PictureSize announced) -> std::unique_ptr<brennix::media::IVideoDecoder> {
      ++*decodersMade;
      return std::make_unique<media::MediaCodecVideoDecoder>(codecId, false, brennix::Clock::Steady(), announced);
    };
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret, {"--size", "640x360", "--fps", "30", "--codecs", "h264"}));
    auto sessionClient = ClientOf(host);
    PageFixture f;
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(false, {}, QSize(500, 400));
    SessionFrameView* view = f.page->CpuImage();
    QVERIFY(client::testing::WaitUntil([&] { return view->PaintCount() >= 10; }, 15s));
    const QSize shown = view->PictureSizeFor(640, 360);
    QVERIFY2(shown.width() < 640 && shown.height() < 360,
             qPrintable(QStringLiteral("shown at %1 x %2").arg(shown.width()).arg(shown.height())));
    // The first pictures may come before the shown size reached the client.
    const auto sourceSize = [&] {
      return view->Source() ? QSize(view->Source()->Width(), view->Source()->Height()) : QSize();
    };
    QVERIFY2(client::testing::WaitUntil([&] { return sourceSize() == shown; }, 5s),
             qPrintable(QStringLiteral("pictures of %1 x %2").arg(sourceSize().width()).arg(sourceSize().height())));
    const std::int64_t paintsAtShownSize = view->PaintCount();
    QVERIFY(client::testing::WaitUntil([&] { return view->PaintCount() >= paintsAtShownSize + 5; }, 5s));
    QCOMPARE(sourceSize(), shown);
    QVERIFY(decodersMade->load() >= 1);  // the pictures came from the application's decoder
    const QImage& picture = view->Picture();
    bool lit = false;
    for (int y = 0; y < picture.height() && !lit; y += 7)
      for (int x = 0; x < picture.width() && !lit; x += 7) lit = qGray(picture.pixel(x, y)) > 40;
    QVERIFY(lit);

    f.page->StartTeardown();
    QVERIFY(client::testing::WaitUntil([&] { return !f.ended.empty(); }, 5s));
    f.Destroy();
    client::ClientPlatformHooks::VideoDecoderFactory = nullptr;
  }
};

}  // namespace brennix::app::session

QTEST_MAIN(brennix::app::session::SessionEndToEndTests)
#include "SessionEndToEndTests.moc"
