// One real session with the test host, which opens its salon and closes it again
// mid-session: the salon covers the video and gives it back, with its clips.
#include <QtTest>

#include "SalonFakes.h"
#include "SessionRecorder.h"
#include "TestHostProcess.h"
#include "TestMedia.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"
#include "brennix/zaziv/SalonController.h"

using namespace brennix;
using namespace brennix::zaziv;
using namespace brennix::zaziv::testing;
using namespace std::chrono_literals;

namespace {

// The test host starts with this secret and the client connects with it, so both sides hold the
// same one.
constexpr const char* kSecret = "salon secret 7";

// The salon's view of a live session client.
class LiveClient : public ISalonClient {
 public:
  // Keeps only a reference, so the session must outlive this object; the test declares the session
  // before the controller, which is therefore destroyed first.
  explicit LiveClient(client::SessionClient& c) : c_(c) {}
  client::SalonChannel& SalonChannel() override { return c_.SalonChannel(); }
  client::EventToken AddClosed(std::function<void()> h) override { return c_.Closed.Add(std::move(h)); }
  void RemoveClosed(client::EventToken t) override { c_.Closed.Remove(t); }
  client::EventToken AddConnectionStateChanged(std::function<void(std::int32_t)> h) override {
    return c_.ConnectionStateChanged.Add(std::move(h));
  }
  void RemoveConnectionStateChanged(client::EventToken t) override { c_.ConnectionStateChanged.Remove(t); }

 private:
  client::SessionClient& c_;
};

}  // namespace

class SalonSessionTests : public QObject {
  Q_OBJECT
  client::testing::InstalledMedia media_;

 private slots:
  // Qt Test runs this before each test function, so the media is installed before a session client
  // is created.
  void init() { media_ = client::testing::InstallTestMedia(); }

  void TheHostOpensAndClosesItsSalonMidSession() {
    client::testing::TestHostProcess testHost;
    // One "on" and one "off" entry: the two host calls, two clips and two salon events expected
    // below follow from them.
    QVERIFY(testHost.Start(kSecret, {"--size", "320x240", "--fps", "15", "--no-audio", "--salon", "300:on,900:off"}));
    client::SessionClient session(testHost.DirectAddress(), "123456789", client::SecretHolder{kSecret}, "Salon test",
                                  std::nullopt);
    SalonView view(SalonView::TouchLayout);
    auto player = std::make_shared<RecordingPlayer>();
    view.SetSoundPlayer(player);
    HostRecord host;
    // The fake writes into the record by reference, so the record is declared before the
    // controller that takes the fake.
    SalonController controller(&view, std::make_unique<FakeHost>(host));
    controller.Start(SalonSessionInfo(session.SessionCode(), "Test host"), std::make_unique<LiveClient>(session));

    QTRY_COMPARE_WITH_TIMEOUT(host.calls, QStringList{"salon"}, 10000);
    QVERIFY(controller.IsActive());
    // The list is cumulative and compared whole, so a repeated or extra call fails here too.
    QTRY_COMPARE_WITH_TIMEOUT(host.calls, (QStringList{"salon", "video"}), 10000);
    QVERIFY(!controller.IsActive());
    QCOMPARE(player->played, Clips({SalonClip::Open, SalonClip::Close}));
    QCOMPARE(testHost.Events("salon").size(), 2);
    QVERIFY(!host.offUiThread);

    controller.Dispose();
    // Checked while the session is still alive, since a handler left behind could be called after
    // Dispose.
    QVERIFY(!session.SalonChannel().Changed.HasHandlers());
    QVERIFY(WaitFor(session.DisposeAsync(), 3s));
  }
};

QTEST_MAIN(SalonSessionTests)
#include "SalonSessionTests.moc"
