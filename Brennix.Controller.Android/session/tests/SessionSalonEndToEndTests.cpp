// One session through the real page against the test host, which opens its salon
// and closes it again: the panel covers the video and takes the keys, then the
// video comes back with the focus.
#include <QApplication>
#include <QTest>

#include "PageFixture.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/app/session/SessionSalon.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using namespace std::chrono_literals;
using client::testing::WaitUntil;

// Qt Test runs initTestCase once before the other slots, so the theme is in place before a page is
// built.
class SessionSalonEndToEndTests : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }

  // Nothing in the test asks for the salon: the schedule given to the host turns it on and later
  // off, so each phase waits on the view itself. The key check has to fall between the two.
  void TheHostsSalonOverTheVideoAndBack() {
    auto media = client::testing::InstallTestMedia({"h264"});
    client::testing::TestHostProcess host;
    QVERIFY(host.Start(client::testing::kTestHostSecret, {"--size", "320x240", "--fps", "30", "--codecs", "h264",
                                                          "--no-audio", "--salon", "300:on,4000:off"}));
    auto sessionClient = std::make_shared<client::SessionClient>(host.DirectAddress(), "123456789",
                                                                 client::SecretHolder{client::testing::kTestHostSecret},
                                                                 "Page Test", std::nullopt);
    PageFixture f;
    SessionSalon::Install(SessionEnvironment::Current());
    // The link over the real client has to be in the fixture before Make builds the page on it.
    f.realLink = MakeSessionLink(sessionClient);
    f.Make(false, {}, QSize(960, 540));
    SessionSalon* salon = SessionSalon::Of(*f.page);
    QVERIFY(salon);

    QVERIFY(WaitUntil([&] { return salon->View()->isVisible(); }, 10s));
    QCOMPARE(salon->View()->TitleText(), QString("Studio"));
    android::KeyEvent down;
    down.keyCode = android::Keycode::DpadDown;
    // The activity's static filter is called directly. True means the key was consumed, and the
    // selection at 1 shows that the salon acted on it.
    QVERIFY(startup::MainActivity::KeyFilter.Get()(down));  // the salon's, not the host's
    QCOMPARE(salon->View()->Selection(), 1);

    QVERIFY(WaitUntil([&] { return !salon->View()->isVisible(); }, 10s));
    QTRY_VERIFY(f.page->VideoArea()->hasFocus());
    // One event for on and one for off. The empty key list below proves that the DpadDown stayed
    // on this side.
    QCOMPARE(host.Events("salon").size(), 2);
    QVERIFY(host.Events("key").isEmpty());

    // Teardown finishes later, so the filter is checked only once the page has reported its end.
    f.page->StartTeardown();
    QVERIFY(WaitUntil([&] { return !f.ended.empty(); }, 5s));
    QVERIFY(!startup::MainActivity::KeyFilter.IsSet());
    f.Destroy();
    client::ClientPlatformHooks::VideoDecoderFactory = nullptr;
  }
};

}  // namespace brennix::app::session

QTEST_MAIN(brennix::app::session::SessionSalonEndToEndTests)
#include "SessionSalonEndToEndTests.moc"
