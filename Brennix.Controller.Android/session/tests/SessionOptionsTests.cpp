// Option sections, preferences, host state, status display and the microphone.
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/media/MediaFaults.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/core/ConnectionStateText.h"

using namespace brennix;
namespace brennix::app::session {
using namespace brennix::app::session::testing;
using States = brennix::core::ConnectionStates;

namespace {

// Changes a copy of the stored preferences and saves it. A failed QVERIFY returns only from this
// helper: the failure is recorded, but the calling test runs on.
void StorePreferences(const std::function<void(startup::LocalPreferences&)>& change) {
  startup::LocalPreferences prefs = startup::LocalPreferences::Load().Clone();
  change(prefs);
  QVERIFY(prefs.Save());
}

// Data rows shared by the tests that run once in each layout; such a test fetches the column "tv".
void LayoutRows() {
  QTest::addColumn<bool>("tv");
  QTest::newRow("touch") << false;
  QTest::newRow("television") << true;
}

core::HostMode Mode(const char* code) { return core::HostModes::Parse(QString::fromLatin1(code)); }

// A host report for the tests to raise. It carries no host mode: that is set on the link, so
// raising State() alone repeats whatever mode the link holds at the time.
client::HostStateInfo State(const QString& codec = "hevc", std::optional<int> rate = 60) {
  client::HostStateInfo s;
  s.OptionCode = codec;
  s.Detail = "capture";
  s.FrameRate = rate;
  return s;
}

}  // namespace

// Each page test builds a page on a scripted link. It sets the link's fields first, raises the
// matching signal, lets queued work through with Settle, and then checks the widgets or the calls
// the link recorded. Time moves by f.clock.Advance, and PollTimers lets the page act on it.
class SessionOptionsTests : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { theme::ApplyTheme(*qApp); }

  // ---- sections ----

  void sectionOrderPerLayout() {
    {
      // The inner scope destroys the touch page before the television page is made, so the two
      // never exist together.
      PageFixture f;
      f.Make(false);
      QCOMPARE(f.page->Options().SectionOrder(), QStringList({"A", "C", "D", "E", "F", "B", "H", "I", "J", "K"}));
    }
    PageFixture f;
    f.Make(true, [](ScriptedSessionLink& link) { link.hostDisplaysReceived.Clear(); });
    f.link->hostDisplaysReceived.Raise({{1, 1, true, "A", 1920, 1080}, {2, 2, false, "B", 1280, 720}});
    PageFixture::Settle();
    QCOMPARE(f.page->Options().SectionOrder(),
             QStringList({"session", "C", "D", "E", "F", "B", "H", "I", "J", "A", "G", "K"}));
    // The television's information card must sit second in the stack itself, which the list of
    // section keys above does not show.
    QCOMPARE(f.page->Options().OptionsStack()->itemAt(1)->widget(), f.page->TvInfoCard());
  }

  // Picking a host screen rebuilds the sections under the user's focus: the
  // focus comes back to the control used, so the next Space presses it again
  // instead of the header's Disconnect.
  void aRebuildGivesTheFocusBackToTheControlUsed_data() { LayoutRows(); }
  void aRebuildGivesTheFocusBackToTheControlUsed() {
    QFETCH(bool, tv);
    PageFixture f;
    f.Make(tv);
    const QList<client::HostDisplayItem> displays = {{1, 1, true, "A", 1920, 1080}, {2, 2, false, "B", 1280, 720}};
    f.link->hostDisplaysReceived.Raise(displays);
    PageFixture::Settle();
    // QApplication::focusWidget gives null while no window of the program is active, so the focus
    // checks below need this window active first.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.page->ToggleOptionsPanel();
    PageFixture::Settle();
    // Finds the button by its text each time it is called. A rebuild makes new buttons, so a
    // pointer kept from before it must not be used afterwards.
    auto screenButton = [&]() -> QAbstractButton* {
      for (auto* b : f.page->Options().OptionsPanel()->findChildren<shell::KitButton*>()) {
        if (b->isVisible() && b->ContentText().startsWith("Screen 2")) return b;
      }
      return nullptr;
    };
    QAbstractButton* used = screenButton();
    QVERIFY(used);
    used->setFocus(Qt::TabFocusReason);
    // Forgets the calls made while the page started, so the comparison below sees only what the
    // key press caused.
    f.link->ClearCalls();
    QTest::keyClick(used, Qt::Key_Space);
    QCOMPARE(f.link->Calls("display"), QStringList({"display 2"}));
    // The host answers with its screens again: the sections are rebuilt.
    const int builds = f.page->Options().SectionBuilds();
    // Set before the list is raised, so whatever handles the signal already finds screen 2 as the
    // current one.
    f.link->displayId = 2;
    f.link->hostDisplaysReceived.Raise(displays);
    PageFixture::Settle();
    QCOMPARE(f.page->Options().SectionBuilds(), builds + 1);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QVERIFY(focused != f.page->DisconnectButton());
    // The focus must be on the newly found "Screen 2" button of the rebuilt list, not merely
    // somewhere other than Disconnect.
    QCOMPARE(focused, static_cast<QWidget*>(screenButton()));
    // Presses whatever holds the focus now. Had it fallen to Disconnect, the page would be closing
    // or the session already ended.
    QTest::keyClick(focused, Qt::Key_Space);
    PageFixture::Settle();
    QVERIFY(!f.page->IsClosing());
    QVERIFY(f.ended.empty());
  }

  // An extended host offers two modes more than a plain one, five against three. A screen known to
  // run at 60 Hz loses one of them, which leaves four; a rate of 0 means unknown and takes nothing
  // away.
  void hostModeItems_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<int>("count");
    QTest::newRow("plain host") << false << 60 << 3;
    QTest::newRow("extended at 60 Hz") << true << 60 << 4;
    QTest::newRow("extended, rate unknown") << true << 0 << 5;
    QTest::newRow("extended at 120 Hz") << true << 120 << 5;
  }
  void hostModeItems() {
    QFETCH(bool, extended);
    QFETCH(int, refresh);
    QFETCH(int, count);
    PageFixture f;
    f.Make(false, [&](ScriptedSessionLink& link) {
      link.extendedModes = extended;
      link.refreshRate = static_cast<std::uint8_t>(refresh);
    });
    QCOMPARE(int(f.page->Options().HostModeChoice()->Buttons().size()), count);
  }

  void choicesActOnTheClientAndAreSaved() {
    PageFixture f;
    f.Make();
    f.link->ClearCalls();
    // Button 3 is the 60 fps entry. The mode stays "normal" and only the rate changes, so one call
    // carries both.
    f.page->Options().FrameRateChoiceHandle()->Buttons()[3]->click();  // 60
    QCOMPARE(f.link->Calls("mode"), QStringList({"mode normal 60"}));
    QCOMPARE(startup::LocalPreferences::Load().FrameRate, 60);
    // A mode that is not a preset key is sent, not saved.
    const QString before = startup::LocalPreferences::Load().HostModePreset;
    f.page->Options().RequestHostMode(Mode("fluid"));
    QCOMPARE(startup::LocalPreferences::Load().HostModePreset, before);
    // The automatic entry may stand in the list just once. Button 0 is clicked afterwards and must
    // send "codec auto".
    QStringList codecLabels;
    for (auto* button : f.page->Options().CodecChoice()->Buttons()) codecLabels << button->text();
    QCOMPARE(codecLabels.count("Automatic"), 1);
    f.page->Options().CodecChoice()->Buttons()[0]->click();
    QVERIFY(f.link->Calls().contains("codec auto"));
  }

  // A choice the data folder refuses still acts on the session, and the user
  // hears once per session that it was not kept, whichever choice it was.
  void choicesThatCannotBeSavedAreToldOncePerSession() {
    // The second round makes a new page and expects the notice again, which shows that "already
    // told" is remembered per session and not for the whole program.
    for (int session = 0; session < 2; ++session) {
      PageFixture f;
      f.Make();
      // A directory is put where the lock file would go. A lock file left from an earlier save is
      // removed first, since mkdir fails on a name that exists.
      const QString lock = startup::LocalPreferences::GetFilePath() + ".lock";
      QFile::remove(lock);
      QVERIFY(QDir().mkdir(lock));  // every save fails, for root too
      // Runs at the end of each round, also when a failed check returns early, so the directory
      // cannot spoil the saves of later tests. Being declared after the fixture, it runs before
      // the fixture is destroyed.
      const auto restore = qScopeGuard([lock] { QDir().rmdir(lock); });
      f.link->ClearCalls();
      // The first choice that cannot be saved: the link still gets the new rate, and the banner
      // tells that it was not kept.
      f.page->Options().FrameRateChoiceHandle()->Buttons()[3]->click();  // 60
      QCOMPARE(f.link->Calls("mode"), QStringList({"mode normal 60"}));
      QVERIFY(f.page->Status().MessageBanner()->isVisible());
      QCOMPARE(f.page->Status().MessageBanner()->text(), SessionPage::PreferenceNotSavedText);
      f.page->SetVideoOnlyMode(true);
      QVERIFY(
          f.page->Status().MessageBanner()->text().startsWith("Video only"));  // its own note, not the failure again
      f.page->SetVideoOnlyMode(false);
      // Hidden by hand before each further choice, so a banner seen afterwards can only come from
      // that choice.
      f.page->Status().MessageBanner()->hide();
      f.page->Options().CodecChoice()->Buttons()[0]->click();  // tells what the host picks, and nothing else
      QCOMPARE(f.page->Status().MessageBanner()->text(), QString("The host picks the codec"));
      f.page->Status().MessageBanner()->hide();
      f.page->Options().RequestHostMode(Mode("normal"));
      QVERIFY(!f.page->Status().MessageBanner()->isVisible());
      // The stored rate is still 0 although the session was set to 60, which proves that the saves
      // really failed.
      QCOMPARE(startup::LocalPreferences::Load().FrameRate, 0);
    }
  }

  // ---- preferences and host state ----

  void storedFrameRateAndNumericOption_data() {
    // Each row gives two stored values and the exact calls expected while the page starts. An
    // empty list means that nothing of that kind may be sent.
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("numeric");
    QTest::addColumn<QStringList>("modeCalls");
    QTest::addColumn<QStringList>("numericCalls");
    // Automatic bandwidth (0) is sent as well: the host drops its own setting for it.
    QTest::newRow("60 fps, automatic bandwidth")
        << 60 << 0 << QStringList{"mode normal 60"} << QStringList{"numeric 0"};
    // A stored rate of 0 means no override, so the host's mode is left alone, while the numeric
    // option 50 is passed on unchanged.
    QTest::newRow("no override") << 0 << 50 << QStringList{} << QStringList{"numeric 50"};
    // 45 is not a rate the page knows, so it is treated like 0 and no mode call is made.
    QTest::newRow("unknown rate") << 45 << 0 << QStringList{} << QStringList{"numeric 0"};
  }
  void storedFrameRateAndNumericOption() {
    QFETCH(int, frameRate);
    QFETCH(int, numeric);
    QFETCH(QStringList, modeCalls);
    QFETCH(QStringList, numericCalls);
    PageFixture f;
    // Stored after the fixture exists and before Make, because the page applies the stored values
    // while it starts.
    StorePreferences([&](startup::LocalPreferences& p) {
      p.FrameRate = frameRate;
      p.ClientNumericOption = numeric;
    });
    f.Make();
    QCOMPARE(f.link->Calls("mode"), modeCalls);
    QCOMPARE(f.link->Calls("numeric"), numericCalls);
  }

  // A mode with a fixed rate wins over the stored 60 fps: nothing is sent at the start, and a
  // later request carries the mode's own rate. The rate choice is then disabled, with a line of
  // text beside it.
  void fixedRateModeKeepsItsRate() {
    PageFixture f;
    StorePreferences([](startup::LocalPreferences& p) { p.FrameRate = 60; });
    f.Make(false, [](ScriptedSessionLink& link) { link.hostMode = Mode("lite"); });
    QCOMPARE(f.link->Calls("mode"), QStringList());
    f.page->Options().RequestHostMode(Mode("lite"));
    QCOMPARE(f.link->Calls("mode").last(), QString("mode lite %1").arg(Mode("lite").FrameRate()));
    QVERIFY(!f.page->Options().FrameRateChoiceHandle()->Control()->isEnabled());
    // isVisibleTo asks whether the line would show if its parent did, so the check does not depend
    // on the options panel being open.
    QVERIFY(
        f.page->Options().FrameRateStatusLine()->isVisibleTo(f.page->Options().FrameRateStatusLine()->parentWidget()));
  }

  // Follows one request through three reports: one with the old mode, which must not undo it, one
  // that confirms it, and one with a mode the host chose itself, which the page must take over.
  void aReportFromBeforeTheRequestKeepsIt() {
    PageFixture f;
    f.Make();
    f.page->Options().FrameRateChoiceHandle()->Buttons()[3]->click();  // 60
    // Asking for another mode must not lose the rate chosen just before; FrameRateChoice is still
    // expected to be 60 below.
    f.page->Options().RequestHostMode(Mode("detail"));
    // The host still streams its old mode: the request stays.
    f.link->hostStateChanged.Raise(State());
    PageFixture::Settle();
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), QString("detail"));
    QCOMPARE(f.page->Options().FrameRateChoice(), 60);
    // It confirms.
    f.link->hostMode = f.page->Options().EffectiveHostMode();
    // The link now holds the effective mode, which is the request as the page would send it, so
    // this report counts as the host's consent.
    f.link->hostStateChanged.Raise(State());
    PageFixture::Settle();
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), QString("detail"));
    // Later the host changes mode by itself.
    const int builds = f.page->Options().SectionBuilds();
    // With the request confirmed, a different mode is the host's own change. The page follows in
    // both name and rate, here 120, and rebuilds the sections once.
    f.link->hostMode = Mode("fluid120");
    f.link->hostStateChanged.Raise(State());
    PageFixture::Settle();
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), QString("fluid120"));
    QCOMPARE(f.page->Options().FrameRateChoice(), 120);
    QCOMPARE(f.page->Options().SectionBuilds(), builds + 1);
  }

  // A host that keeps its old mode has declined the request: past the time limit
  // the page shows the host's mode again, whether the host reports once more or
  // stays silent.
  void aDeclinedRequestEnds_data() {
    QTest::addColumn<bool>("reportsAgain");
    QTest::newRow("the host reports its old mode again") << true;
    QTest::newRow("the host says nothing more") << false;
  }
  void aDeclinedRequestEnds() {
    QFETCH(bool, reportsAgain);
    PageFixture f;
    // The page starts with the same state that the later reports repeat, so those reports bring
    // nothing new and only the passing of time can end the request.
    f.Make(false, [](ScriptedSessionLink& link) { link.hostState = State(); });
    const QString kept = f.link->hostMode.Name();
    f.page->Options().RequestHostMode(Mode("detail"));
    f.link->hostStateChanged.Raise(State());
    PageFixture::Settle();
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), QString("detail"));
    // One millisecond before the limit the request must still stand, even when the timers are
    // polled. The next step of 2 ms lands one millisecond past the limit.
    f.clock.Advance(SessionOptionsPanel::HostModeAnswerMs - 1);
    f.page->PollTimers();
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), QString("detail"));
    const int builds = f.page->Options().SectionBuilds();
    f.clock.Advance(2);
    // The two rows end the request by different ways. With a report no timer is polled, so
    // handling the report must notice the limit; without one, PollTimers has to do it alone.
    if (reportsAgain) {
      f.link->hostStateChanged.Raise(State());
      PageFixture::Settle();
    } else {
      f.page->PollTimers();
    }
    QCOMPARE(f.page->Options().RequestedHostMode().Name(), kept);
    QCOMPARE(f.page->Options().EffectiveHostMode().Name(), kept);
    QCOMPARE(f.page->Options().SectionBuilds(), builds + 1);
    // The host's mode is the one marked in the rebuilt list.
    const auto buttons = f.page->Options().HostModeChoice()->Buttons();
    QVERIFY(theme::style::HasClass(buttons[0], "active"));
    QVERIFY(!theme::style::HasClass(buttons[1], "active"));
  }

  // A new rate only refreshes the text of the codec line, while a change in the modes on offer
  // needs new buttons and so a rebuild. Rebuilding on every report would needlessly replace
  // controls the user may be using.
  void hostReportsRefreshOrRebuild() {
    PageFixture f;
    f.Make();
    const int builds = f.page->Options().SectionBuilds();
    f.link->hostState = State("hevc", 30);
    f.link->hostStateChanged.Raise(*f.link->hostState);
    // The same report a second time must not cause a rebuild either.
    f.link->hostStateChanged.Raise(*f.link->hostState);
    PageFixture::Settle();
    QCOMPARE(f.page->Options().SectionBuilds(), builds);
    QVERIFY(f.page->Options().HostStreamLine()->text().contains("30 fps"));
    f.link->extendedModes = true;
    f.link->hostStateChanged.Raise(*f.link->hostState);
    PageFixture::Settle();
    QCOMPARE(f.page->Options().SectionBuilds(), builds + 1);
    // Numeric option refused with this codec.
    f.link->hostState = State("h264");
    f.link->hostStateChanged.Raise(*f.link->hostState);
    PageFixture::Settle();
    QVERIFY(!f.page->Options().NumericChoice()->Control()->isEnabled());
  }

  // Parsing turns a stored value into its place in the list of options, from 0 to 2. A null string
  // gives 0, "+x" gives 2, and normalizing an unknown value such as "bogus" falls back to the
  // first option.
  void gamepadModeParsing() {
    QCOMPARE(SessionOptionsPanel::ParseGamepadMode(QString()), 0);
    QCOMPARE(SessionOptionsPanel::ParseGamepadMode("+x"), 2);
    for (int i = 0; i < 3; ++i)
      QCOMPARE(SessionOptionsPanel::ParseGamepadMode(startup::LocalPreferences::GamepadModeOptions()[i].value), i);
    QCOMPARE(SessionOptionsPanel::NormalizeGamepadMode("bogus"),
             startup::LocalPreferences::GamepadModeOptions()[0].value);
  }

  // ---- status ----

  void statusTextsPerState_data() {
    // detailPart is a piece of the expected detail text. After video has started, the touch layout
    // tells of trouble in a banner, while the television lays its panel over the picture; banner
    // and overVideo hold these two expectations.
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("closeReason");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("detailPart");
    QTest::addColumn<bool>("banner");
    QTest::addColumn<bool>("overVideo");
    QTest::newRow("touch resolving shows the info")
        << false << States::Resolving << false << false << "info text" << false << false;
    QTest::newRow("touch created never") << false << States::Created << false << false << "Looking" << false << false;
    QTest::newRow("touch ended with a reason, before video")
        << false << States::Ended << true << false << "another protocol version" << true << false;
    QTest::newRow("touch ended with an error") << false << States::Ended << false << false << "boom" << true << false;
    QTest::newRow("touch stalled after video")
        << false << States::Stalled << false << true << "info text" << true << false;
    QTest::newRow("tv disconnecting after video")
        << true << States::Disconnecting << false << true << "Closing" << false << true;
    QTest::newRow("tv streaming after video")
        << true << States::Streaming << false << true << "picture" << false << false;
  }
  void statusTextsPerState() {
    QFETCH(bool, tv);
    QFETCH(int, state);
    QFETCH(bool, closeReason);
    QFETCH(bool, started);
    QFETCH(QString, detailPart);
    QFETCH(bool, banner);
    QFETCH(bool, overVideo);
    PageFixture f;
    f.Make(tv, [&](ScriptedSessionLink& link) {
      // Every row sets the number, but it counts only together with a close reason: 7 then reads
      // "another protocol version", while the ended row without a reason shows "boom".
      link.closeReason = closeReason;
      link.detailNumber = 7;
    });
    // Sent before the state changes, because the page shows the same state differently once it has
    // had a picture.
    if (started) f.SendFrame(std::make_shared<client::VideoBitmap>(32, 18), 32, 18);
    // "boom" comes first and must still be the text of the ended row, so the later "info text" may
    // not overwrite it. The resolving and stalled rows show the later message.
    f.link->statusMessage.Raise({"boom", 2});
    f.link->statusMessage.Raise({"info text", 1});
    f.link->state = state;
    f.link->connectionStateChanged.Raise(state);
    PageFixture::Settle();
    QVERIFY2(f.page->Status().StateDetailText()->text().contains(detailPart),
             qPrintable(f.page->Status().StateDetailText()->text()));
    QCOMPARE(f.page->Status().StateBanner()->isVisible(), banner);
    QCOMPARE(f.page->Status().StateOverVideo(), overVideo);
    // On a television the waiting panel shows until the first picture, and after that only for a
    // state laid over the video.
    if (tv) QCOMPARE(f.page->Status().WaitingPanel()->isVisible(), !started || overVideo);
  }

  // Each end in its own plain sentence, blamed on the host only when the host
  // sent the Close; a reason 4 found here reads apart from the host's reason 4.
  void endTexts_data() {
    // The same number can need two sentences, so byHost is part of each row. Reason 42 has no text
    // of its own and falls back to a general sentence, again depending on who closed.
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("byHost");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::newRow("host closes") << 2 << true << "closed by the host"
                                 << "The host ended the session.";
    QTest::newRow("host could not read us") << 4 << true << "closed by the host"
                                            << "could not read a message from this device";
    QTest::newRow("malformed host message") << 4 << false << "Session ended"
                                            << "The host sent a malformed message.";
    QTest::newRow("stalled link") << 5 << false << "Session ended"
                                  << "The host stopped answering.";
    QTest::newRow("reset") << 12 << false << "Session ended"
                           << "The connection to the host was lost.";
    QTest::newRow("unknown code") << 9 << false << "Session ended"
                                  << "The server does not know this host.";
    QTest::newRow("unknown reason") << 42 << false << "Session ended"
                                    << "The session ended.";
    QTest::newRow("unknown reason from the host") << 42 << true << "closed by the host"
                                                  << "The host ended the session.";
  }
  void endTexts() {
    QFETCH(int, reason);
    QFETCH(bool, byHost);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    for (bool tv : {false, true}) {
      PageFixture f;
      f.Make(tv, [&](ScriptedSessionLink& link) {
        link.closeReason = true;
        link.detailNumber = reason;
        link.closeSentByHost = byHost;
      });
      f.link->state = States::Ended;
      f.link->connectionStateChanged.Raise(States::Ended);
      PageFixture::Settle();
      // Title and detail are joined so that the two checks on forbidden text below cover both at
      // once.
      const QString shown =
          f.page->Status().StateTitleText()->text() + " | " + f.page->Status().StateDetailText()->text();
      QVERIFY2(f.page->Status().StateTitleText()->text().contains(title) &&
                   f.page->Status().StateDetailText()->text().contains(detail),
               qPrintable(shown));
      QVERIFY2(!shown.contains(QRegularExpression("\\d")), qPrintable(shown));  // never a bare number
      if (!byHost) QVERIFY2(!shown.contains("by the host"), qPrintable(shown));
    }
  }

  // The second message comes at 3000 ms. At 6000 ms the first would have run out, but the second
  // is only 3000 ms old and stays; at 8001 ms it is 5001 ms old and goes.
  void messageBannerRestartsItsFiveSeconds() {
    PageFixture f;
    f.Make();
    f.page->Status().ShowTransientMessage("one");
    f.clock.Advance(3000);
    f.page->Status().ShowTransientMessage("two");
    f.clock.Advance(3000);
    f.page->PollTimers();
    QVERIFY(f.page->Status().MessageBanner()->isVisible());
    f.clock.Advance(2001);
    f.page->PollTimers();
    QVERIFY(!f.page->Status().MessageBanner()->isVisible());
  }

  // A media part that failed for good is told in one plain line per kind, once
  // however often it is reported, from whichever thread.
  void mediaFaultsReachTheUserOnce_data() { LayoutRows(); }
  void mediaFaultsReachTheUserOnce() {
    QFETCH(bool, tv);
    PageFixture f;
    f.Make(tv);
    QVERIFY(!f.page->Status().MediaNoticeText()->isVisibleTo(f.page));
    // Reports from a thread other than the page's. It is joined before Settle, so all five reports
    // have been made when the page's queued work runs.
    std::thread media([] {
      for (int i = 0; i < 3; ++i) media::MediaFaults::Report("video decoder", "configure failed");
      media::MediaFaults::Report("audio device", "no stream");
      media::MediaFaults::Report("microphone", "gone");  // told by its own section
    });
    media.join();
    PageFixture::Settle();
    // The whole text is compared, so a repeated decoder line or a line for the microphone would
    // fail here.
    QCOMPARE(f.page->Status().MediaNoticeText()->text(),
             QString("The picture cannot be decoded on this device\nNo sound: the audio device could not be opened"));
    // isHidden looks only at the widget's own flag and holds even while a parent is not shown. The
    // touch layout must really have the notice on screen.
    if (tv) QVERIFY(!f.page->Status().MediaNoticeText()->isHidden());
    else QVERIFY(f.page->Status().MediaNoticeText()->isVisible());
    // Drawn in the error colour, not the note's grey.
    const QColor error = shell::UiKit::Brush(theme::AppPalette::ErrorBrush).color();
    // The widget is drawn into an image to check the colour itself. Smoothed letter edges mix with
    // the background, so one pixel is enough whose three channel differences add up to less than
    // 40: 10 + 10 + 10 passes, 20 + 20 + 20 does not.
    const QImage drawn = f.page->Status().MediaNoticeText()->grab().toImage();
    bool inErrorColour = false;
    for (int y = 0; y < drawn.height() && !inErrorColour; ++y) {
      for (int x = 0; x < drawn.width() && !inErrorColour; ++x) {
        const QColor c = drawn.pixelColor(x, y);
        inErrorColour =
            std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) + std::abs(c.blue() - error.blue()) <
            40;
      }
    }
    QVERIFY(inErrorColour);
  }

  // The header's rate is of pictures decoded and shown: frames that come but
  // are not decoded count nothing.
  void theRateCountsPicturesShown() {
    PageFixture f;
    f.Make();
    f.link->streamStatistics.Raise(30.0, 2.0);  // in the first second: frames came, none decoded
    PageFixture::Settle();
    // A full second with no picture shown must read 0.0 fps, although the link reports 30.
    f.clock.Advance(1000);
    f.link->streamStatistics.Raise(30.0, 2.0);
    PageFixture::Settle();
    QVERIFY2(f.page->Status().StatisticsText()->text().contains("0.0 fps"),
             qPrintable(f.page->Status().StatisticsText()->text()));
    for (int i = 0; i < 12; ++i) {
      // Each picture is let through before the next is sent, so that all twelve are shown and
      // counted.
      f.SendFrame(std::make_shared<client::VideoBitmap>(320, 180));
      PageFixture::Settle();
    }
    // Twelve pictures in the 2000 ms since the last statistics make 6.0 fps; the link's own 30.0
    // must not appear as the rate.
    f.clock.Advance(2000);
    f.link->streamStatistics.Raise(30.0, 2.0);
    PageFixture::Settle();
    QVERIFY2(f.page->Status().StatisticsText()->text().contains("6.0 fps"),
             qPrintable(f.page->Status().StatisticsText()->text()));
  }

  // When the host allows no gamepad, modes 0 and 2 cannot be chosen, while mode 1 stays available.
  void gamepadModeButtonsFollowTheHost() {
    PageFixture f;
    f.Make(false, [](ScriptedSessionLink& link) { link.gamepadAllowed = false; });
    const auto buttons = f.page->Options().GamepadModeChoice()->Buttons();
    QCOMPARE(buttons.size(), std::size_t(3));
    QVERIFY(!buttons[0]->isEnabled());
    QVERIFY(buttons[1]->isEnabled());
    QVERIFY(!buttons[2]->isEnabled());
  }

  // ---- microphone ----

  void microphonePermissionAndHostAcceptance() {
    PageFixture f;
    f.Make(false, [](ScriptedSessionLink& link) {
      link.microphoneAllowed = true;
      link.hostCapabilityKeys = {SessionMicrophoneUplink::CapabilityKey};
    });
    // On, off and on again while the first request is still unanswered: the open request is
    // reused, and the last wish counts once the answer comes.
    f.page->Microphone().StartPermission(true);
    f.page->Microphone().StartPermission(false);
    f.page->Microphone().StartPermission(true);
    QCOMPARE(f.permissionRequests.size(), std::size_t(1));  // asked once
    // Set before the answer is given, so a look at the permission itself agrees with the result of
    // the request.
    f.permissionGranted = true;
    f.permissionRequests[0]->addResult(true);
    f.permissionRequests[0]->finish();
    PageFixture::Settle();
    QVERIFY(f.page->Microphone().Uplink() && f.page->Microphone().Uplink()->IsEnabled());

    // The host withdraws and accepts again: on again, and the user is told.
    f.link->microphoneAllowed = false;
    // The signal carries no value, so the link's flag has to be changed before it is raised.
    f.link->microphoneStateChanged.Raise();
    PageFixture::Settle();
    QVERIFY(!f.page->Microphone().Uplink()->IsEnabled());
    QVERIFY(!f.page->Microphone().MicrophoneHandle()->Control()->isEnabled());
    f.page->Status().MessageBanner()->hide();
    f.link->microphoneAllowed = true;
    f.link->microphoneStateChanged.Raise();
    PageFixture::Settle();
    // Nobody switched the microphone on again: the user's wish outlived the host's withdrawal and
    // is applied when the host accepts.
    QVERIFY(f.page->Microphone().Uplink()->IsEnabled());
    QVERIFY(f.page->Status().MessageBanner()->isVisible());
    QVERIFY(f.page->Status().MessageBanner()->text().contains("microphone"));
  }

  void refusedPermissionLeavesItOff() {
    PageFixture f;
    f.Make(false, [](ScriptedSessionLink& link) { link.microphoneAllowed = true; });
    f.page->Microphone().StartPermission(true);
    f.permissionRequests[0]->addResult(false);
    f.permissionRequests[0]->finish();
    PageFixture::Settle();
    // A refusal drops the wish as well, and no uplink is ever made.
    QVERIFY(!f.page->Microphone().MicrophoneWish());
    QVERIFY(!f.page->Microphone().Uplink());
    QVERIFY(f.page->Microphone().MicrophoneStatusLine()->text().contains("refused"));
    // A refusal is not remembered for good. Switching on again asks a second time, hence two
    // requests.
    f.page->Microphone().StartPermission(true);
    QCOMPARE(f.permissionRequests.size(), std::size_t(2));
  }

  void anUplinkFailureStopsItOnce() {
    PageFixture f;
    // Already granted, so StartPermission switches on at once, without a request or a Settle
    // before the check.
    f.permissionGranted = true;
    f.Make(false, [](ScriptedSessionLink& link) { link.microphoneAllowed = true; });
    f.page->Microphone().StartPermission(true);
    QVERIFY(f.page->Microphone().Uplink()->IsEnabled());
    ScriptedEncoder::fail = true;
    std::vector<float> block(960, 0.1f);
    // All five blocks go in before Settle lets the page react, so several failures may already be
    // waiting. They must still be shown as one.
    for (int i = 0; i < 5; ++i) ScriptedCapture::sink(block);  // every block fails
    PageFixture::Settle();
    QVERIFY(!f.page->Microphone().MicrophoneWish());
    QVERIFY(!f.page->Microphone().Uplink()->IsEnabled());
    QVERIFY(f.page->Microphone().MicrophoneStatusLine()->text().contains("encoder refused"));
    QCOMPARE(f.page->Microphone().UplinkFailuresShown(), 1);
    // Turned on again: the same uplink runs again.
    ScriptedEncoder::fail = false;
    auto* uplink = f.page->Microphone().Uplink();
    f.page->Microphone().StartPermission(true);
    // Switching on again has to restart the existing uplink and not replace it.
    QCOMPARE(f.page->Microphone().Uplink(), uplink);
    QVERIFY(uplink->IsEnabled());
    ScriptedCapture::sink(block);
    // The five failed blocks sent nothing, so the one good block is the only microphone call on
    // the link.
    QCOMPARE(f.link->Calls("mic").size(), 1);
  }

  void noMicrophoneDevice() {
    PageFixture f;
    // Replaced before Make, so the page already finds the reason when it builds the section. The
    // control stays disabled even though the host would accept a microphone.
    SessionEnvironment::Current().microphoneUnavailableReason = [] {
      return std::optional<QString>("no capture device");
    };
    f.Make(false, [](ScriptedSessionLink& link) { link.microphoneAllowed = true; });
    QVERIFY(!f.page->Microphone().MicrophoneHandle()->Control()->isEnabled());
    QVERIFY(f.page->Microphone().MicrophoneStatusLine()->text().contains("no capture device"));
  }

  void afterTeardownTheMicrophoneIsGone() {
    PageFixture f;
    f.permissionGranted = true;
    f.Make(false, [](ScriptedSessionLink& link) { link.microphoneAllowed = true; });
    f.page->Microphone().StartPermission(true);
    f.link->disposeNever = true;
    f.page->StartTeardown();
    // Checked without a Settle: the uplink has to be gone by the time StartTeardown returns.
    QVERIFY(!f.page->Microphone().Uplink());
    // The link still allows the microphone, so a late signal like this one could bring the uplink
    // back if the page still acted on it.
    f.link->microphoneStateChanged.Raise();
    PageFixture::Settle();
    QVERIFY(!f.page->Microphone().Uplink());
  }
};

}  // namespace brennix::app::session

// Creates the QApplication that the widgets need and then runs the private slots. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(brennix::app::session::SessionOptionsTests)
#include "SessionOptionsTests.moc"
