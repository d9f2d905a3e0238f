// The salon in the session page: which keys the page's filter hands to it, the
// video given back with the focus, the cutout insets, the adapters' answers, and
// a teardown that leaves nothing installed.
#include <QApplication>
#include <QTest>

#include "PageFixture.h"
#include "brennix/android/Build.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/session/SalonAdapters.h"
#include "brennix/app/session/SessionSalon.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using zaziv::SalonClip;
using Key = android::KeyEvent;

namespace {

// Keeps every clip as the text of its enum number, in playing order, so a comparison also catches
// a missing, extra or misplaced clip.
class ClipRecorder final : public zaziv::ISalonSoundPlayer {
 public:
  void Play(SalonClip clip) override { played << QString::number(static_cast<int>(clip)); }
  void ReleaseAll() override {}
  QStringList played;  // a string list compares safely when empty
};

// The defaults describe a first press: action down with no repeats.
Key KeyOf(int code, int action = Key::ActionDown, int repeat = 0) {
  Key e;
  e.keyCode = code;
  e.action = action;
  e.repeatCount = repeat;
  return e;
}

// The device profile is static, so a changed level outlasts the call. The SalonPage destructor
// puts the desktop level back.
void SetApi(int level) {
  auto profile = android::Device::Profile();
  profile.apiLevel = level;
  android::Device::Set(profile);
}

// A page with the salon component, its clips recorded, and an activity whose
// window reports the insets the test sets.
struct SalonPage {
  // The order matters: the activity exists before the page, and the component is installed before
  // Make so that Of can find it on the new page. The recorder goes in last, because the view must
  // exist to take it.
  SalonPage(bool tv = false, bool surfaceHost = false) {
    platform = std::make_shared<android::FakeActivityPlatform>();
    activity = std::make_unique<startup::MainActivity>(platform);
    activity->OnCreate();
    SessionSalon::Install(SessionEnvironment::Current());
    f.withSurfaceHost = surfaceHost;
    f.Make(tv);
    salon = SessionSalon::Of(*f.page);
    salon->View()->SetSoundPlayer(clips);
  }
  // The page goes before the activity it worked with. The statics are then reset, so a key filter
  // left by one test can't answer keys in the next.
  ~SalonPage() {
    f.Destroy();
    activity->OnDestroy();
    startup::MainActivity::ResetStaticsForTests();
    SetApi(android::Device::Desktop().apiLevel);
  }
  // The link's change is posted, and Settle lets it arrive before the caller looks at the view. A
  // test that needs the change still pending calls the link directly instead.
  void SetActive(bool on) {
    f.link->salon.SetActive(on);
    PageFixture::Settle();
  }
  // False means either that no filter is installed or that the filter declined the key. A test
  // that must tell these apart also checks IsSet.
  bool Filter(const Key& event) {
    auto filter = startup::MainActivity::KeyFilter.Get();
    return filter && filter(event);
  }
  PageFixture f;
  std::shared_ptr<android::FakeActivityPlatform> platform;
  std::unique_ptr<startup::MainActivity> activity;
  SessionSalon* salon = nullptr;
  std::shared_ptr<ClipRecorder> clips = std::make_shared<ClipRecorder>();
};

// Gives the expected clips in the same text form that ClipRecorder stores.
QStringList Clips(std::initializer_list<SalonClip> list) {
  QStringList out;
  for (SalonClip c : list) out << QString::number(static_cast<int>(c));
  return out;
}

}  // namespace

class SessionSalonTests : public QObject {
  Q_OBJECT
 private slots:
  void TheViewIsMadeHiddenInTheLayoutOfTheDevice_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  // The view and the key filter are both there before the salon is ever active. The filter
  // therefore has to decide on each key whether the salon wants it.
  void TheViewIsMadeHiddenInTheLayoutOfTheDevice() {
    QFETCH(bool, tv);
    SalonPage p(tv);
    QVERIFY(p.salon->View());
    QCOMPARE(p.salon->View()->Layout(), tv ? zaziv::SalonView::TelevisionLayout : zaziv::SalonView::TouchLayout);
    QCOMPARE(p.f.page->SalonView(), static_cast<QWidget*>(p.salon->View()));
    QVERIFY(!p.salon->View()->isVisible());
    QVERIFY(p.salon->View()->SoundPlayer());
    QCOMPARE(p.salon->View()->TitleText(), QString("Studio"));
    QVERIFY(startup::MainActivity::KeyFilter.IsSet());
  }

  // Action 0 is a press and 1 a release; a repeat above 0 is a held key. Held arrows act again on
  // each repeat, while held Menu and Escape are consumed without a second clip.
  void KeyFilter_data() {
    QTest::addColumn<QString>("situation");  // active, inactive, options, keyboard
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QStringList>("clips");
    using namespace android::Keycode;
    const QStringList none;
    const auto move = Clips({SalonClip::Move});
    QTest::newRow("first press of a mapped key") << "active" << DpadDown << 0 << 0 << true << move;
    QTest::newRow("held down repeats") << "active" << DpadDown << 0 << 3 << true << move;
    QTest::newRow("held left repeats") << "active" << DpadLeft << 0 << 1 << true << move;
    QTest::newRow("menu key pressed") << "active" << Menu << 0 << 0 << true << Clips({SalonClip::Back});
    QTest::newRow("held menu key sent once") << "active" << Menu << 0 << 1 << true << none;
    QTest::newRow("held back key sent once") << "active" << Escape << 0 << 2 << true << none;
    // The salon took the press, so it takes the release too; passed on, the release would reach
    // the host without its press.
    QTest::newRow("key-up swallowed") << "active" << DpadDown << 1 << 0 << true << none;
    QTest::newRow("unmapped key") << "active" << A << 0 << 0 << false << none;
    QTest::newRow("salon inactive") << "inactive" << DpadDown << 0 << 0 << false << none;
    // An open panel or keyboard bar comes before the salon, even while the salon is active.
    QTest::newRow("options panel open") << "options" << DpadDown << 0 << 0 << false << none;
    QTest::newRow("keyboard bar open") << "keyboard" << DpadDown << 0 << 0 << false << none;
  }
  // The salon is activated before a panel is opened over it. Activation plays the Open clip, so
  // the recorder is cleared just before the key. For "held left repeats" the filter then returns
  // true for repeat 1 and the list holds one Move.
  void KeyFilter() {
    QFETCH(QString, situation);
    QFETCH(int, keyCode);
    QFETCH(int, action);
    QFETCH(int, repeat);
    SalonPage p;
    if (situation != "inactive") p.SetActive(true);
    if (situation == "options") p.f.page->ToggleOptionsPanel();
    if (situation == "keyboard") p.f.page->ToggleKeyboardBar();
    PageFixture::Settle();
    p.clips->played.clear();
    QTEST(p.Filter(KeyOf(keyCode, action, repeat)), "consumed");
    QTEST(p.clips->played, "clips");
    QVERIFY(p.f.link->Calls("key").isEmpty());  // nothing reached the host
  }

  // The result tells the caller whether the salon took the request. The second toggle closes the
  // panel again, and the same call that was just refused now succeeds and plays Back.
  void TheMenuRequestGoesToTheSalonOnlyWithoutAPanel() {
    SalonPage p;
    QVERIFY(!p.salon->TrySendSalonMenuKey());  // inactive
    p.SetActive(true);
    p.f.page->ToggleOptionsPanel();
    QVERIFY(!p.salon->TrySendSalonMenuKey());
    p.f.page->ToggleOptionsPanel();
    p.clips->played.clear();
    QVERIFY(p.salon->TrySendSalonMenuKey());
    QCOMPARE(p.clips->played, Clips({SalonClip::Back}));
  }

  // The surface host and the salon view swap visibility, so the test first waits until the surface
  // is showing. Focus returns through the event loop and is waited for as well.
  void TheVideoComesBackWithTheSurfaceAndTheFocus() {
    SalonPage p(false, true);
    QTRY_VERIFY(p.f.surfaceHost->isVisible());
    p.SetActive(true);
    QVERIFY(p.salon->View()->isVisible());
    QVERIFY(!p.f.surfaceHost->isVisible());
    QCOMPARE(p.clips->played, Clips({SalonClip::Open}));
    p.SetActive(false);
    QVERIFY(!p.salon->View()->isVisible());
    QVERIFY(p.f.surfaceHost->isVisible());
    QTRY_VERIFY(p.f.page->VideoArea()->hasFocus());
    QCOMPARE(p.clips->played, Clips({SalonClip::Open, SalonClip::Close}));
  }

  // The view outlives the controller here, so it can still be asked for its visibility and state
  // text after teardown.
  void TeardownWhileShownLeavesNothingInstalled() {
    SalonPage p;
    p.SetActive(true);
    QVERIFY(p.salon->View()->isVisible());
    p.f.page->StartTeardown();
    PageFixture::Settle();
    QVERIFY(!startup::MainActivity::KeyFilter.IsSet());
    QVERIFY(!p.f.link->salon.Changed.HasHandlers());
    QVERIFY(!p.salon->Controller());
    QVERIFY(!p.salon->View()->isVisible());
    // Called directly, since the activity no longer holds the filter: even a caller that kept it
    // gets false.
    QVERIFY(!p.salon->SalonKeyFilter(KeyOf(android::Keycode::DpadDown)));
    // Late events of the session reach nothing of the salon.
    const QString state = p.salon->View()->StateText();
    p.clips->played.clear();
    p.f.link->connectionStateChanged.Raise(7);
    p.f.link->salon.SetActive(false);
    PageFixture::Settle();
    QCOMPARE(p.salon->View()->StateText(), state);
    QVERIFY(p.clips->played.isEmpty());
  }

  // The session is remembered when the change is handled, not when it is raised. The first page
  // starts its teardown while the change is still queued, so nothing is saved. The inner scope
  // destroys that page before the second one is made.
  void TheChannelRemembersTheSessionButNotOnAClosedPage() {
    {
      SalonPage p;
      p.f.link->salon.SetActive(true);  // posted, and the page closes first
      p.f.page->StartTeardown();
      PageFixture::Settle();
      QVERIFY(!startup::LocalPreferences::Load().HasLastSession);
    }
    SalonPage p;
    p.SetActive(true);
    QVERIFY(startup::LocalPreferences::Load().HasLastSession);
    QCOMPARE(startup::LocalPreferences::Load().LastSessionCode, p.f.link->SessionCode());
  }

  // Teardown may clear the filter only while it is still the salon's own. Here another one has
  // replaced it and must stay set.
  void AnotherOwnersFilterSurvivesTheTeardown() {
    SalonPage p;
    startup::MainActivity::KeyFilter.Set([](const Key&) { return false; });
    p.f.page->StartTeardown();
    PageFixture::Settle();
    QVERIFY(startup::MainActivity::KeyFilter.IsSet());
  }

  // DpadDown moves to the entry that leaves and Enter chooses it. The end is posted, so the key
  // handler returns before the page starts to go. A second request through a fresh adapter must
  // leave the count at 1.
  void LeavingFromTheSalonEndsTheSessionOnce() {
    SalonPage p;
    p.SetActive(true);
    QVERIFY(p.Filter(KeyOf(android::Keycode::DpadDown)));  // to "leave the session"
    QVERIFY(p.Filter(KeyOf(android::Keycode::Enter)));
    QVERIFY(p.f.ended.empty());  // posted, not run inside the key
    PageFixture::Settle();
    QTRY_COMPARE(p.f.ended.size(), std::size_t(1));
    SalonHostAdapter late(*p.f.page);
    late.EndSession();  // during or after the teardown: nothing more
    PageFixture::Settle();
    QCOMPARE(p.f.ended.size(), std::size_t(1));
  }

  // These answers don't depend on the session: no sessions to list or look up, state 0, and an
  // exception for joining. The client adapter hands out the link's own channel object, hence the
  // comparison of addresses.
  void TheHostAdaptersFixedAnswers() {
    SalonPage p;
    SalonHostAdapter host(*p.f.page);
    QVERIFY(host.ListSessions().isEmpty());
    QVERIFY(!host.LookUpSession("123456789"));
    QCOMPARE(host.QueryState(), 0);
    QVERIFY_THROWS_EXCEPTION(zaziv::SalonNotSupported, host.JoinSession("123456789", "x"));
    ClientCallbackAdapter client(*p.f.link);
    QCOMPARE(&client.SalonChannel(), &p.f.link->salon);
    int closes = 0;
    const auto token = client.AddClosed([&] { ++closes; });
    p.f.link->closed.Raise();
    client.RemoveClosed(token);
    QCOMPARE(closes, 1);
  }

  // Cutouts arrive in device pixels and are divided by the window's pixel ratio: at a ratio of 2,
  // a left inset of 60 becomes 30. Both types list left, top, right and bottom in that order.
  void CutoutInsets() {
    SalonPage p;
    p.platform->windowInsets->displayCutout = android::Insets{0, 0, 0, 0};
    p.salon->ApplyCutoutInsets();  // the same as the last (all zero): nothing given
    QCOMPARE(p.salon->View()->SafeInsets(), QMarginsF());

    const double scale = p.f.page->window()->devicePixelRatioF();
    p.platform->windowInsets->displayCutout = android::Insets{60, 0, 30, 0};
    p.SetActive(true);  // shown: applied first
    QCOMPARE(p.salon->View()->SafeInsets(), QMarginsF(60 / scale, 0, 30 / scale, 0));

    // A size change applies them at once and again 500 ms later.
    p.platform->windowInsets->displayCutout = android::Insets{90, 0, 0, 0};
    p.salon->View()->resize(p.salon->View()->size() + QSize(10, 0));
    QCOMPARE(p.salon->LastInsets(), QMarginsF(90 / scale, 0, 0, 0));
    p.platform->windowInsets->displayCutout = android::Insets{0, 24, 0, 0};
    // The clock is the fixture's and moves only by Advance, so PollTimers is called by hand. At
    // 499 ms the 90 from the resize still stands; one more millisecond reaches 500 and the top
    // inset of 24 is read.
    p.f.clock.Advance(499);
    p.salon->PollTimers();
    QCOMPARE(p.salon->LastInsets(), QMarginsF(90 / scale, 0, 0, 0));
    p.f.clock.Advance(1);
    p.salon->PollTimers();
    QCOMPARE(p.salon->LastInsets(), QMarginsF(0, 24 / scale, 0, 0));

    // Not after the page has closed.
    p.salon->View()->resize(p.salon->View()->size() + QSize(10, 0));
    // The resize above read the unchanged 24 and started another delayed pass. The new value of 7
    // would show up at 600 ms if teardown had left that pass running.
    p.platform->windowInsets->displayCutout = android::Insets{7, 7, 7, 7};
    p.f.page->StartTeardown();
    PageFixture::Settle();
    p.f.clock.Advance(600);
    p.salon->PollTimers();
    QCOMPARE(p.salon->LastInsets(), QMarginsF(0, 24 / scale, 0, 0));
  }

  // Android has display cutouts from API level 28. The level is lowered before the page is made,
  // and the reported 60 must then be ignored.
  void NoCutoutBeforeApiLevel28() {
    SetApi(27);
    SalonPage p;
    p.platform->windowInsets->displayCutout = android::Insets{60, 0, 0, 0};
    p.SetActive(true);
    QCOMPARE(p.salon->View()->SafeInsets(), QMarginsF());
  }
};

}  // namespace brennix::app::session

// QTEST_MAIN supplies main with the application object. The moc include must follow the class,
// because Q_OBJECT is used in a source file.
QTEST_MAIN(brennix::app::session::SessionSalonTests)
#include "SessionSalonTests.moc"
