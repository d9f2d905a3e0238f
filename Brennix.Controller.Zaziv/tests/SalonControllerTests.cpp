// The salon controller and its panel: when the panel covers the video, the keys
// it takes, the clips it plays, leaving through the host, and the hops from the
// client's threads to the UI thread.
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "SalonFakes.h"
#include "brennix/zaziv/SalonController.h"
#include "brennix/zaziv/SalonSounds.h"
#include "brennix/zaziv/SalonView.h"

using namespace brennix;
using namespace brennix::zaziv;
using namespace brennix::zaziv::testing;

namespace {

// The session client's side as the salon sees it.
struct SessionStub {
  client::SalonChannel channel;
  client::ClientEvent<> closed;
  client::ClientEvent<std::int32_t> state;
};

// Keeps a reference because the controller destroys its client in Dispose, while the tests go on
// checking the stub's events afterwards.
class FakeClient : public ISalonClient {
 public:
  explicit FakeClient(SessionStub& s) : s_(s) {}
  client::SalonChannel& SalonChannel() override { return s_.channel; }
  client::EventToken AddClosed(std::function<void()> h) override { return s_.closed.Add(std::move(h)); }
  void RemoveClosed(client::EventToken t) override { s_.closed.Remove(t); }
  client::EventToken AddConnectionStateChanged(std::function<void(std::int32_t)> h) override {
    return s_.state.Add(std::move(h));
  }
  void RemoveConnectionStateChanged(client::EventToken t) override { s_.state.Remove(t); }

 private:
  SessionStub& s_;
};

// One salon over one stub session; the host and client adapters are the fakes.
struct Fixture {
  explicit Fixture(int layout = SalonView::TouchLayout) : view(layout) {
    view.resize(800, 480);
    view.hide();
    view.SetSoundPlayer(player);
    controller = std::make_unique<SalonController>(&view, std::make_unique<FakeHost>(host));
    // The channel is still inactive here, so Start subscribes without showing anything.
    controller->Start(SalonSessionInfo("123456789", "Studio PC"), std::make_unique<FakeClient>(session));
  }
  void Activate() {
    session.channel.SetActive(true);
    // SetActive only queues the work, even when called on this thread, so the event loop has to
    // run before the panel shows.
    QTRY_VERIFY(controller->IsShown());
    // Drops the opening clip and the first host call, so that a test's expected lists begin with
    // its own actions.
    player->played.clear();
    host.calls.clear();
  }
  // The order of these members matters: the controller is destroyed first, and its Dispose still
  // reaches the session and the view.
  SessionStub session;
  HostRecord host;
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  SalonView view;
  std::unique_ptr<SalonController> controller;
};

}  // namespace

Q_DECLARE_METATYPE(QList<int>)

class SalonControllerTests : public QObject {
  Q_OBJECT
 private slots:
  void CoversTheVideoWhileTheHostReportsTheSalonActive() {
    Fixture f;
    // Runs whatever might be queued, so that the empty list below means more than work not yet
    // delivered.
    QCoreApplication::processEvents();
    QVERIFY(f.host.calls.isEmpty());  // inactive at start: nothing shown
    QCOMPARE(f.view.TitleText(), QString("Studio PC"));
    QCOMPARE(f.view.DetailText(), QString("Host 123 456 789"));

    // The channel changes on a client thread; the host hears of it on the UI thread.
    std::thread([&] { f.session.channel.SetActive(true); }).join();
    // The thread has finished, but its work is still queued for this one; the retrying check runs
    // the event loop until it arrives.
    QTRY_COMPARE(f.host.calls, QStringList{"salon"});
    QVERIFY(f.controller->IsShown());
    QCOMPARE(f.player->played, Clips({SalonClip::Open}));

    // State 7 is not the ending state 8, so only the text changes and the salon stays up.
    std::thread([&] { f.session.state.Raise(7); }).join();
    QTRY_VERIFY(f.view.StateText() != QString("Session running"));

    std::thread([&] { f.session.channel.SetActive(false); }).join();
    // The record was not cleared, so the list holds both calls in order.
    QTRY_COMPARE(f.host.calls, (QStringList{"salon", "video"}));
    QCOMPARE(f.player->played, Clips({SalonClip::Open, SalonClip::Close}));
    QVERIFY(!f.host.offUiThread);
  }

  void TheSessionsEndGivesTheVideoBack() {
    Fixture f;
    f.Activate();
    std::thread([&] { f.session.closed.Raise(); }).join();
    // Activate cleared the earlier call, which leaves just the one that gives the video back.
    QTRY_COMPARE(f.host.calls, QStringList{"video"});
    f.session.channel.SetActive(false);
    // The channel now reports active again, but ended_ keeps the controller's own answer at false.
    f.session.channel.SetActive(true);  // an ended session does not show the salon again
    QCoreApplication::processEvents();
    QCOMPARE(f.host.calls, QStringList{"video"});
    // The menu key needs an active salon and so cannot reopen an ended one either.
    f.controller->HandleKey(SalonController::MenuKey);
    QCOMPARE(f.host.calls, QStringList{"video"});
  }

  void Keys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("selection");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("clips");
    // Every row starts with the panel shown, selection 0 and empty records. The lists are compared
    // whole and in order, so an extra call or clip fails the row too.
    const auto move = SalonClip::Move;
    QTest::newRow("down") << QList<int>{1} << 1 << true << QStringList{} << Clips({move});
    // Left and right step like up and down: 0 to 1, then back to 0.
    QTest::newRow("right then left") << QList<int>{3, 2} << 0 << true << QStringList{} << Clips({move, move});
    // The first press moves from 0 to 1 and the other two are held at 1. The clip still plays
    // three times, as HandleKey does not ask whether the selection moved.
    QTest::newRow("held down stops at the end")
        << QList<int>{1, 1, 1} << 1 << true << QStringList{} << Clips({move, move, move});
    QTest::newRow("up at the top") << QList<int>{0} << 0 << true << QStringList{} << Clips({move});
    // Ends like the back key but with the Confirm clip, since the action was chosen from the list.
    QTest::newRow("confirm back to the video")
        << QList<int>{4} << 0 << false << QStringList{"video"} << Clips({SalonClip::Confirm});
    // The panel is still shown after the request; nothing in this row ends the session.
    QTest::newRow("confirm leave") << QList<int>{1, 4} << 1 << true << QStringList{"leave"}
                                   << Clips({move, SalonClip::Confirm});
    QTest::newRow("back") << QList<int>{5} << 0 << false << QStringList{"video"} << Clips({SalonClip::Back});
    // The second press goes through Show, which selects the first action again and plays the Open
    // clip.
    QTest::newRow("menu puts it aside and brings it back")
        << QList<int>{10, 10} << 0 << true << QStringList{"video", "salon"}
        << Clips({SalonClip::Back, SalonClip::Open});
    // After key 5 the panel is no longer shown, so the confirm among the later keys reaches
    // neither the list nor the host.
    QTest::newRow("keys while put aside do nothing")
        << QList<int>{5, 1, 4, 0} << 0 << false << QStringList{"video"} << Clips({SalonClip::Back});
    // Covers the codes reserved but unused, and one value beyond each end of the range.
    QTest::newRow("codes without a meaning here")
        << QList<int>{6, 7, 8, 9, 11, -1} << 0 << true << QStringList{} << QStringList{};
  }
  void Keys() {
    QFETCH(QList<int>, keys);
    Fixture f(SalonView::TelevisionLayout);
    f.Activate();
    for (int key : keys) f.controller->HandleKey(key);
    QTEST(f.view.Selection(), "selection");
    QTEST(f.controller->IsShown(), "shown");
    QTEST(f.host.calls, "calls");
    QTEST(f.player->played, "clips");
  }

  void KeysWhileInactiveDoNothing() {
    Fixture f;
    // The menu key comes first: it would open the panel if the inactive state did not stop it.
    for (int key : {10, 1, 4}) f.controller->HandleKey(key);
    QVERIFY(f.host.calls.isEmpty());
    QVERIFY(f.player->played.isEmpty());
  }

  void ATouchOnAnActionChoosesIt() {
    Fixture f;
    f.Activate();
    // The controller asks the host to uncover the panel and does not show the view itself, so the
    // test does it for the click.
    f.view.show();
    QTest::mouseClick(f.view.ActionButton(1), Qt::LeftButton);
    // No waiting is needed, because the click runs through ActionChosen to the host within the
    // same call.
    QCOMPARE(f.host.calls, QStringList{"leave"});
    // Clicks count only while the panel is shown, so this one also proves that asking to leave did
    // not put it aside.
    QTest::mouseClick(f.view.ActionButton(0), Qt::LeftButton);
    QCOMPARE(f.host.calls, (QStringList{"leave", "video"}));
  }

  void AFailingOrMissingPlayerCostsOnlyTheSound() {
    Fixture f;
    f.player->throwOnPlay = true;
    // The Open clip already throws here, yet activation completes because the view catches it.
    f.Activate();
    f.controller->HandleKey(1);
    QCOMPARE(f.view.Selection(), 1);
    f.view.SetSoundPlayer(nullptr);
    f.controller->HandleKey(0);
    QCOMPARE(f.view.Selection(), 0);
    // One entry for two keys: the first reached the player, which then threw, and the second found
    // no player.
    QCOMPARE(f.player->played, Clips({SalonClip::Move}));
  }

  void DisposeRemovesEveryHandlerAndDropsWhatWasPosted() {
    Fixture f;
    QVERIFY(f.session.channel.Changed.HasHandlers());
    QVERIFY(f.session.closed.HasHandlers());
    QVERIFY(f.session.state.HasHandlers());
    // This test has not run the event loop since, so the work waits in the queue when Dispose
    // closes the relay.
    f.session.channel.SetActive(true);  // posted, not yet run
    f.session.state.Raise(5);
    f.controller->Dispose();
    // The second call returns at once; the handlers are gone and so is the client they would be
    // removed from.
    f.controller->Dispose();
    QVERIFY(!f.session.channel.Changed.HasHandlers());
    QVERIFY(!f.session.closed.HasHandlers());
    QVERIFY(!f.session.state.HasHandlers());
    // A closure posted now runs after the work posted above.
    bool flushed = false;
    QMetaObject::invokeMethod(
        qApp, [&flushed] { flushed = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(flushed);
    QVERIFY(f.host.calls.isEmpty());
    // The text set by Start is still there, so the queued state 5 was dropped along with the
    // channel change.
    QCOMPARE(f.view.StateText(), QString("Session running"));
    f.controller->HandleKey(10);
    QVERIFY(f.host.calls.isEmpty());
    // The destructor calls Dispose once more, on a controller that has already let go of its host
    // and client.
    f.controller.reset();
    QTest::qWait(10);
  }

  void AHandlerRacingDisposeReachesNothing() {
    // The client's thread keeps raising while the UI thread disposes the controller.
    for (int round = 0; round < 20; ++round) {
      Fixture f;
      std::atomic<bool> stop{false};
      std::thread raiser([&] {
        bool on = false;
        while (!stop.load()) f.session.channel.SetActive(on = !on);
      });
      // Runs the event loop for a moment, so that some of the raised changes can get through
      // before the controller goes.
      QTest::qWait(1);
      // The raiser is still running, so a handler may be in the middle of posting while the
      // controller is destroyed.
      f.controller.reset();
      stop = true;
      // Joined within the round, because the thread uses the fixture's channel until it stops.
      raiser.join();
      // Counted once nothing can be raised any more; running the leftover queue must not add a
      // call.
      const int calls = f.host.calls.size();
      QCoreApplication::processEvents();
      QCOMPARE(f.host.calls.size(), calls);
    }
  }

  void BothLayoutsAndTheSafeInsets() {
    SalonView tv(SalonView::TelevisionLayout);
    SalonView touch(SalonView::TouchLayout);
    // 5 is neither layout's value and so has to come out as touch.
    SalonView other(5);
    QVERIFY(tv.IsTelevision());
    QVERIFY(!touch.IsTelevision());
    QCOMPARE(other.Layout(), SalonView::TouchLayout);
    QCOMPARE(tv.ActionCount(), 2);
    QCOMPARE(touch.ActionAt(1), SalonAction::LeaveSession);

    const QMargins before = touch.layout()->contentsMargins();
    touch.SetSafeInsets(QMarginsF(30.2, 0, 12, 0));
    const QMargins after = touch.layout()->contentsMargins();
    // Comparing differences leaves the base margin out: 30.2 rounds up to 31, while the whole 12
    // stays 12.
    QCOMPARE(after.left() - before.left(), 31);
    QCOMPARE(after.right() - before.right(), 12);
    QCOMPARE(after.top(), before.top());
    touch.SetSafeInsets(QMarginsF(qQNaN(), -4, 0, 0));  // unusable values read as none
    // Equal to the first reading because the view starts with no insets at all.
    QCOMPARE(touch.layout()->contentsMargins(), before);

    QSignalSpy sizes(&touch, &SalonView::SizeChanged);
    touch.resize(640, 360);
    touch.show();
    // Qt holds back the resize event of a hidden widget until it is shown, hence the show and the
    // retrying check.
    QTRY_VERIFY(!sizes.isEmpty());

    // A host's name is shown as it stands, never as markup.
    touch.ShowSession(SalonSessionInfo("123456789", "<b>x</b>"));
    QCOMPARE(touch.TitleText(), QString("<b>x</b>"));
    QCOMPARE(touch.findChild<QLabel*>("salonTitle")->textFormat(), Qt::PlainText);
    touch.ShowSession(SalonSessionInfo("123456789", "  "));
    QCOMPARE(touch.TitleText(), QString("123 456 789"));
  }
};

// Supplies the application object, which the widgets need and whose event loop delivers the
// relay's posted work.
QTEST_MAIN(SalonControllerTests)
#include "SalonControllerTests.moc"
