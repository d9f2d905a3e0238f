// The connect flow against the real test server and test host, in both layouts.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include "FailingProtector.h"
#include "PageFixture.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/core/TimeLimits.h"

using namespace brennix;
namespace brennix::app::pages {
using namespace brennix::app::pages::testing;

class HomeConnectTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  void Layouts() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }

  // Types an address or code into the connect box as a user does and presses Enter.
  void TypeIntoConnectBox(HomePage* home, const QString& text) {
    home->ConnectFlow().ConnectBox()->setFocus();
    QTest::keyClicks(home->ConnectFlow().ConnectBox(), text);
    QTest::keyClick(home->ConnectFlow().ConnectBox(), Qt::Key_Return);
  }
  // The address overlay's input, with the text typed and submitted.
  bool SubmitAddressOverlay(HomePage* home, const QString& text) {
    home->ConnectFlow().ShowAddressOverlay();
    QWidget* overlay = f_.OverlayWith("addressOverlay");
    if (!overlay) return false;
    auto* input = overlay->findChild<shell::KitTextInput*>();
    input->setFocus();
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
    return home->ConnectFlow().IsProbing();
  }
  // The message the running session shows, empty when none is visible.
  QString SessionMessage() const {
    QWidget* session = f_.Shell()->ContentPage();
    auto* message = session ? session->findChild<shell::KitLabel*>("sessionMessage") : nullptr;
    return message && message->isVisible() ? message->text() : QString();
  }
  bool StartRememberedSession() {
    core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true);
    f_.Home()->ConnectFlow().ConnectByCode(HostCode);
    return PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); });
  }

 private slots:
  void initTestCase() {
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
    QVERIFY(f_.StartHost());
  }
  void init() { f_.ResetData(); }
  void cleanup() { f_.DropShell(); }

  void typedCodeAsksForTheSecretAndOpensOneSession_data() { Layouts(); }
  void typedCodeAsksForTheSecretAndOpensOneSession() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    HomeConnectFlow& flow = home->ConnectFlow();
    QVERIFY(home);
    const int hellos = f_.Host().Events("auth_ok").size();
    flow.ConnectBox()->setText("123 456 789");
    flow.SubmitConnectBox();
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", hellos + 1, std::chrono::seconds(10)));
    // Remember starts off for a code without a stored secret: the entry is
    // recorded as used and keeps no secret.
    const auto entry = core::SavedEntryStore().Get(HostCode);
    QVERIFY(entry && !entry->ProtectedSecret.has_value() && entry->LastUsedAt > 0);
    QVERIFY(f_.EndSession());
    QVERIFY(flow.ConnectBox()->text().isEmpty());
  }

  // Connecting with a typed secret and remember off forgets the stored one: it
  // is gone from the file; when the file cannot be written the page says so.
  void forgettingTheSecretReachesTheFileOrSaysItCouldNot_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("refused");
    QTest::newRow("touch") << false << false;
    QTest::newRow("television") << true << false;
    QTest::newRow("touch, folder refuses writes") << false << true;
    QTest::newRow("television, folder refuses writes") << true << true;
  }
  void forgettingTheSecretReachesTheFileOrSaysItCouldNot() {
    QFETCH(bool, tv);
    QFETCH(bool, refused);
    QVERIFY(core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true));
    f_.MakeShell(tv);
    const QString file = core::CorePaths::FilePath(core::SavedEntryStore::FileName);
    const QString lock = file + ".lock";
    if (refused) {
      QFile::remove(lock);
      QVERIFY(QDir().mkdir(lock));  // no writer can take the file's lock, root neither
    }
    f_.Home()->ConnectFlow().ConnectAsync(HostCode, HostSecret, ConnectOptions{true, false});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const bool inFile = saved.readAll().contains("protectedSecret");
    if (refused) QDir().rmdir(lock);  // read first: the next write carries the change
    QCOMPARE(inFile, refused);
    // The session hides toasts: the user is told once it ends.
    QVERIFY(f_.EndSession());
    QCOMPARE(f_.Shell()->Toast()->isVisible() && f_.Shell()->IsToastError() &&
                 f_.Shell()->ToastText()->text().startsWith("Could not remove the stored secret"),
             refused);
  }

  // A host connected to for the first time that cannot be saved would be gone at
  // the next start: the user hears it over the session it opens.
  void aNewHostThatCannotBeSavedIsToldOverItsSession_data() { Layouts(); }
  void aNewHostThatCannotBeSavedIsToldOverItsSession() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    const QString lock = core::CorePaths::FilePath(core::SavedEntryStore::FileName) + ".lock";
    QFile::remove(lock);
    QVERIFY(QDir().mkdir(lock));
    const auto restore = qScopeGuard([lock] { QDir().rmdir(lock); });
    f_.Home()->ConnectFlow().ConnectAsync(HostCode, HostSecret, ConnectOptions{true, false});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY2(SessionMessage().contains("missing from the list at the next start"), qPrintable(SessionMessage()));
    QVERIFY(f_.EndSession());
  }

  // A secret the prompt was to remember and the keystore could not seal: the
  // session opens with it, the secret stored before stays, and the user sees why
  // once the session ends.
  void aSecretThatCannotBeSealedIsNotReportedRemembered_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("storedBefore");
    QTest::newRow("touch, over a stored secret") << false << true;
    QTest::newRow("television, over a stored secret") << true << true;
    QTest::newRow("touch, none stored") << false << false;
  }
  void aSecretThatCannotBeSealedIsNotReportedRemembered() {
    QFETCH(bool, tv);
    QFETCH(bool, storedBefore);
    core::testing::FailingProtector::Installed keystore;
    if (storedBefore) QVERIFY(core::SavedEntryStore().Save(HostCode, HostName, "an older secret", true));
    const auto sealedBefore = storedBefore ? core::SavedEntryStore().Get(HostCode)->ProtectedSecret : std::nullopt;
    keystore->FailProtect(true);
    f_.MakeShell(tv);
    f_.Home()->ConnectFlow().ConnectAsync(HostCode, HostSecret, ConnectOptions{true, true});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.EndSession());
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY2(f_.Shell()->ToastText()->text().startsWith("Could not remember the secret"),
             qPrintable(f_.Shell()->ToastText()->text()));
    const auto entry = core::SavedEntryStore().Get(HostCode);
    QVERIFY(entry);
    QCOMPARE(entry->ProtectedSecret, sealedBefore);
  }

  // A sealed secret the keystore cannot open: a card asks for it again saying
  // why, and the automatic connection at start says why it did not happen.
  void aRememberedSecretThatCannotBeReadIsSaid_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("touch, card") << false << false;
    QTest::newRow("television, card") << true << false;
    QTest::newRow("touch, at start") << false << true;
  }
  void aRememberedSecretThatCannotBeReadIsSaid() {
    QFETCH(bool, tv);
    QFETCH(bool, automatic);
    core::testing::FailingProtector::Installed keystore;
    QVERIFY(core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true));
    keystore->FailUnprotect(true);
    if (automatic) {
      auto prefs = startup::LocalPreferences::Load().Clone();
      prefs.AutoConnect = true;
      prefs.HasLastSession = true;
      prefs.LastSessionCode = HostCode;
      prefs.Save();
    }
    f_.MakeShell(tv);
    if (automatic) {
      QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->Toast()->isVisible(); }));
      QVERIFY(f_.Shell()->IsToastError());
      QVERIFY2(f_.Shell()->ToastText()->text().contains("remembered secret could not be read"),
               qPrintable(f_.Shell()->ToastText()->text()));
      QVERIFY2(f_.Shell()->ToastText()->text().contains(HostName), qPrintable(f_.Shell()->ToastText()->text()));
      QVERIFY(!f_.Shell()->IsOverlayOpen());
    } else {
      f_.Home()->ConnectFlow().ConnectByCode(HostCode);
      QWidget* prompt = f_.OverlayWith("connectPrompt");
      QVERIFY(prompt);
      bool said = false;
      for (auto* label : prompt->findChildren<QLabel*>()) {
        said =
            said || (label->isVisibleTo(prompt) && label->text().startsWith("The remembered secret could not be read"));
      }
      QVERIFY(said);
    }
    QVERIFY(!f_.Home()->ConnectFlow().IsConnecting());
    QVERIFY(!f_.Shell()->IsSessionShown());
  }

  void eightDigitsNameTheDigitCount() {
    f_.MakeShell(false);
    f_.Home()->ConnectFlow().ConnectBox()->setText("12345678");
    f_.Home()->ConnectFlow().SubmitConnectBox();
    QVERIFY(f_.Home()->ConnectFlow().StatusLine()->isVisibleTo(f_.Window()));
    QVERIFY(f_.Home()->ConnectFlow().StatusLine()->text().contains("9"));
    QVERIFY(!f_.Shell()->IsOverlayOpen());
  }

  void rememberedSecretConnectsAtOnceAndADoubleTapOpensOne() {
    core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true);
    f_.MakeShell(false);
    const int before = f_.Host().Events("hello").size();
    f_.Home()->ConnectFlow().ConnectByCode(HostCode);
    f_.Home()->ConnectFlow().ConnectByCode(HostCode);  // a second tap while the first is set up
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QVERIFY(f_.Shell()->Toast()->isVisible());  // it says why nothing more happens
    QVERIFY(f_.Shell()->ToastText()->text().contains("already being set up"));
    QVERIFY(!f_.Shell()->IsToastError());
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", 1));
    QTest::qWait(600);
    QCOMPARE(f_.Host().Events("hello").size(), before + 1);
    // A shown session refuses another one.
    QWidget* page = f_.Shell()->ContentPage();
    f_.Home()->ConnectFlow().ConnectAsync(HostCode, HostSecret, {});
    QTest::qWait(300);
    QCOMPARE(f_.Shell()->ContentPage(), page);
    QVERIFY(f_.EndSession());
  }

  void typedAddressOnAnotherPortStaysDirect_data() { Layouts(); }
  void typedAddressOnAnotherPortStaysDirect() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    HomeConnectFlow& flow = f_.Home()->ConnectFlow();
    // The direct path must not depend on the server: point it at nothing.
    core::CoreSettingsStore settings;
    auto record = settings.Current();
    record.ServerAddress = "http://127.0.0.1:9/";
    settings.Save(record);
    const int before = f_.Host().Events("auth_ok").size();
    flow.ShowAddressOverlay();
    QWidget* overlay = f_.OverlayWith("addressOverlay");
    QVERIFY(overlay);
    auto* input = overlay->findChild<shell::KitTextInput*>();
    QTest::keyClicks(input, QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);  // a second submit while the probe runs starts nothing
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", before + 1, std::chrono::seconds(10)));
    QCOMPARE(f_.Host().Events("probe").size() >= 1, true);
    QVERIFY(f_.EndSession());
    // The host proved itself: its address is kept for the code for 15 minutes.
    QVERIFY(PageFixture::WaitUntil([&] { return flow.GetDirectAddress(HostCode).has_value(); }));
    f_.Clock().Advance(HomeConnectFlow::DirectAddressValidityMs);
    QVERIFY(flow.GetDirectAddress(HostCode).has_value());
    f_.Clock().Advance(1);
    QVERIFY(!flow.GetDirectAddress(HostCode).has_value());
  }

  // A wrong secret on an address connection: the host refuses it, the session ends
  // and the prompt asks again; the right secret then goes to the same
  // address. The server is pointed at nothing, so a retry through it cannot work.
  void retryAfterAWrongSecretGoesToTheProbedAddress_data() { Layouts(); }
  void retryAfterAWrongSecretGoesToTheProbedAddress() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    core::CoreSettingsStore settings;
    auto record = settings.Current();
    record.ServerAddress = "http://127.0.0.1:9/";
    settings.Save(record);
    const int ends = f_.Host().Events("disconnected").size();
    const int accepted = f_.Host().Events("auth_ok").size();
    TypeIntoConnectBox(f_.Home(), QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()));
    QVERIFY(f_.SubmitPromptSecret("not the secret"));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("disconnected", ends + 1, std::chrono::seconds(10)));
    // As the session page ends a session the client closed: back home, the prompt again.
    f_.Shell()->EndSession(QStringLiteral("The host refused the secret"), HostCode);
    QWidget* prompt = nullptr;
    QVERIFY(PageFixture::WaitUntil(
        [&] { return !f_.Shell()->IsSessionShown() && (prompt = f_.OverlayWith("connectPrompt")) != nullptr; }));
    QCOMPARE(prompt->property("connectPrompt").toString(), HostCode);
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", accepted + 1, std::chrono::seconds(10)));
    QVERIFY(f_.EndSession());
  }

  void aSessionTheClientClosedShowsItsErrorInThePrompt_data() { Layouts(); }
  void aSessionTheClientClosedShowsItsErrorInThePrompt() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    const QString detail = QStringLiteral("The host closed the session: <b>gone</b>");
    f_.Shell()->EndSession(detail, HostCode);
    QWidget* prompt = nullptr;
    QVERIFY(PageFixture::WaitUntil([&] { return (prompt = f_.OverlayWith("connectPrompt")) != nullptr; }));
    QCOMPARE(prompt->property("connectPrompt").toString(), HostCode);
    shell::KitLabel* shown = nullptr;
    for (auto* label : prompt->findChildren<shell::KitLabel*>()) {
      if (label->isVisibleTo(f_.Window()) && label->text().contains(detail)) shown = label;
    }
    QVERIFY(shown);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QVERIFY(shown->text().contains("reconnect"));
  }

  void probeFailuresAreShownNotLeftProbing() {
    f_.MakeShell(false);
    HomeConnectFlow& flow = f_.Home()->ConnectFlow();
    auto nothing = flow.ProbeAddressAsync("127.0.0.1:1", flow.StatusLine());
    QVERIFY(PageFixture::WaitUntil([&] { return nothing.isFinished(); }));
    QCOMPARE(nothing.result(), false);
    QVERIFY(flow.StatusLine()->text().startsWith("No host answered"));
    // A server that takes the connection and never answers: the 4 s limit runs out.
    core::testing::TestServerProcess hanging;
    QVERIFY(hanging.Start({"--hang"}));
    core::TimeLimits::SetScale(0.25);
    auto slow = flow.ProbeAddressAsync(QStringLiteral("127.0.0.1:%1").arg(hanging.Port()), flow.StatusLine());
    QVERIFY(flow.StatusLine()->text().startsWith("Looking for"));
    QVERIFY(PageFixture::WaitUntil([&] { return slow.isFinished(); }, 5000));
    core::TimeLimits::SetScale(1.0);
    QCOMPARE(slow.result(), false);
    QVERIFY(flow.StatusLine()->text().contains("did not answer in time"));
    QVERIFY(!f_.Shell()->IsOverlayOpen());
  }

  void invalidServerAddressStopsBeforeAnyWrite() {
    // The stored address cannot be unusable (it falls back to the default), so the
    // shell's answer is replaced.
    auto& services = shell::ShellServices::Current();
    const auto original = services.defaultServerAddress;
    services.defaultServerAddress = [] { return QStringLiteral("ftp://example.net/"); };
    f_.MakeShell(false);
    f_.Home()->ConnectFlow().ConnectAsync(HostCode, HostSecret, {true, true});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->Toast()->isVisible(); }));
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY(!core::SavedEntryStore().Get(HostCode).has_value());
    QVERIFY(!f_.Shell()->IsSessionShown());
    services.defaultServerAddress = original;
  }

  void typedAddressReachesTheProbeWhole_data() { Layouts(); }
  void typedAddressReachesTheProbeWhole() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    // Longer than a code: it must not lose its port (or its last digits).
    const QString address = QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port());
    TypeIntoConnectBox(home, address);
    QCOMPARE(home->ConnectFlow().ConnectBox()->text(), address);
    QWidget* prompt = nullptr;
    QVERIFY(PageFixture::WaitUntil([&] { return (prompt = f_.OverlayWith("connectPrompt")) != nullptr; }));
    QCOMPARE(prompt->property("connectPrompt").toString(), HostCode);
    QCOMPARE(home->ConnectFlow().GetDirectAddress(HostCode),
             std::optional<QString>(QStringLiteral("http://%1/").arg(address)));
  }

  void addressOrLongTextIsNeverReadAsACode_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Its first eleven characters hold nine digits: once read as code 127100100. A loopback
    // port nobody listens on, so the probe finds no host there.
    QTest::newRow("address, touch") << false << "127.100.100.20:1"
                                    << "127.100.100.20:1";
    QTest::newRow("address, television") << true << "127.100.100.20:1"
                                         << "127.100.100.20:1";
    QTest::newRow("not an address") << false << "127.100.100.300"
                                    << "not a host address";
    QTest::newRow("long code text") << false << "1 2 3 4 5 6 7 8 9"
                                    << "9 digits";
  }
  void addressOrLongTextIsNeverReadAsACode() {
    QFETCH(bool, tv);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    HomeConnectFlow& flow = home->ConnectFlow();
    core::TimeLimits::SetScale(0.25);  // an address nobody answers at gives up in 1 s
    TypeIntoConnectBox(home, typed);
    QCOMPARE(flow.ConnectBox()->text(), typed);
    QVERIFY(PageFixture::WaitUntil([&] { return !flow.IsProbing(); }, 5000));
    core::TimeLimits::SetScale(1.0);
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QVERIFY2(flow.StatusLine()->text().contains(shown), qPrintable(flow.StatusLine()->text()));
  }

  void probedAddressWaitingForItsConnectExpires() {
    f_.MakeShell(false);
    HomeConnectFlow& flow = f_.Home()->ConnectFlow();
    auto probe = flow.ProbeAddressAsync(QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()), flow.StatusLine());
    QVERIFY(PageFixture::WaitUntil([&] { return probe.isFinished(); }));
    QVERIFY(probe.result());
    QVERIFY(f_.OverlayWith("connectPrompt"));
    f_.Shell()->CloseOverlay();  // the user walks away from the prompt
    QVERIFY(flow.GetDirectAddress(HostCode).has_value());
    f_.Clock().Advance(HomeConnectFlow::DirectAddressValidityMs);
    QVERIFY(flow.GetDirectAddress(HostCode).has_value());
    f_.Clock().Advance(1);
    QVERIFY(!flow.GetDirectAddress(HostCode).has_value());
  }

  void closingTheAddressOverlayDropsItsLateAnswer_data() { Layouts(); }
  void closingTheAddressOverlayDropsItsLateAnswer() {
    QFETCH(bool, tv);
    core::SavedEntryStore().Save("111222333", "Studio", std::nullopt, false);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    QVERIFY(SubmitAddressOverlay(home, QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port())));
    // Before the host's answer can arrive: closed, and another host's sheet opened.
    f_.Shell()->CloseOverlay();
    home->ShowEntryActions("111222333");
    QVERIFY(PageFixture::WaitUntil([&] { return !home->ConnectFlow().IsProbing(); }));
    QApplication::processEvents();
    QWidget* sheet = f_.OverlayWith("entryActions");
    QVERIFY(sheet);
    QCOMPARE(sheet->property("entryActions").toString(), QStringLiteral("111222333"));
    QVERIFY(!f_.OverlayWith("connectPrompt"));
  }

  // A probe started from the connect box is dropped when the user moves on before
  // its answer: no connect prompt over what was opened since.
  void aConnectBoxProbeIsDroppedWhenTheUserMovesOn_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("sheet");  // opens an entry sheet; else goes to the settings screen
    QTest::newRow("touch, a sheet opened") << false << true;
    QTest::newRow("television, a sheet opened") << true << true;
    QTest::newRow("touch, another screen") << false << false;
    QTest::newRow("television, another screen") << true << false;
  }
  void aConnectBoxProbeIsDroppedWhenTheUserMovesOn() {
    QFETCH(bool, tv);
    QFETCH(bool, sheet);
    core::SavedEntryStore().Save("111222333", "Studio", std::nullopt, false);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    TypeIntoConnectBox(home, QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()));
    QVERIFY(home->ConnectFlow().IsProbing());
    // Before the host's answer can arrive.
    if (sheet) home->ShowEntryActions("111222333");
    else f_.Shell()->ShowScreen(2);
    QVERIFY(PageFixture::WaitUntil([&] { return !home->ConnectFlow().IsProbing(); }));
    QApplication::processEvents();
    QVERIFY(!f_.OverlayWith("connectPrompt"));
    if (sheet) {
      QWidget* open = f_.OverlayWith("entryActions");
      QVERIFY(open);
      QCOMPARE(open->property("entryActions").toString(), QStringLiteral("111222333"));
    } else {
      QCOMPARE(f_.Shell()->CurrentScreen(), 2);
      QVERIFY(!f_.Shell()->IsOverlayOpen());
    }
    QVERIFY(!home->ConnectFlow().StatusLine()->isVisibleTo(home));  // no "Looking for" left behind
    // The next submit from the box probes and prompts as before.
    f_.Shell()->CloseOverlay();
    f_.Shell()->ShowScreen(0);
    home->ConnectFlow().SubmitConnectBox();
    QVERIFY(PageFixture::WaitUntil([&] { return f_.OverlayWith("connectPrompt") != nullptr; }));
  }

  void closingTheAddressOverlayStopsItsProbe() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    core::testing::TestServerProcess hanging;  // takes the connection, never answers
    QVERIFY(hanging.Start({"--hang"}));
    core::TimeLimits::SetScale(15.0);  // the probe's own limit (a minute) cannot end it here
    QVERIFY(SubmitAddressOverlay(home, QStringLiteral("127.0.0.1:%1").arg(hanging.Port())));
    core::TimeLimits::SetScale(1.0);
    f_.Shell()->CloseOverlay();
    QVERIFY(PageFixture::WaitUntil([&] { return !home->ConnectFlow().IsProbing(); }, 15000));
  }

  void syncAndPushFailuresStayOffARunningSession() {
    QVERIFY(f_.SignIn());
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    QVERIFY(StartRememberedSession());
    QVERIFY(f_.Server().Control("fault", {{"match", "api/entries"}, {"mode", "raw"}, {"status", 500}, {"count", 10}}) /
                100 ==
            2);
    QVERIFY(PageFixture::WaitUntil([&] { return !home->Directory().IsStatusRefreshBusy(); }));
    auto sync = home->Directory().RefreshStatusAsync();
    auto push = home->Directory().PushSavedEntry(HostCode, false);
    QVERIFY(PageFixture::WaitUntil([&] { return sync.isFinished() && push.isFinished(); }));
    QApplication::processEvents();
    QVERIFY(!f_.Shell()->Toast()->isVisible());
    f_.Server().Control("reset-faults");
    QVERIFY(f_.EndSession());
  }

  void homeLifecycleFollowsTheSession() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    auto handler = [] { return startup::MainActivity::ButtonHandler.Get(); };
    QVERIFY(home->IsTimerRunning());
    const auto own = handler();
    QVERIFY(own);
    QVERIFY(StartRememberedSession());
    // Away for the session: no timer, and the slot no longer holds the page's handler.
    QVERIFY(!home->IsTimerRunning());
    QVERIFY(handler() != own);
    QVERIFY(f_.EndSession());
    QVERIFY(home->IsTimerRunning());
    QCOMPARE(handler(), own);
  }

  void automaticConnectionRunsOnceOverRebuilds() {
    core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true);
    auto prefs = startup::LocalPreferences::Load().Clone();
    prefs.AutoConnect = true;
    prefs.HasLastSession = true;
    prefs.LastSessionCode = HostCode;
    prefs.Save();
    const int before = f_.Host().Events("hello").size();
    f_.MakeShell(false);
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("hello", before + 1));
    QVERIFY(f_.EndSession());
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
      f_.Shell()->RebuildShell();  // shows the settings screen again
      f_.Shell()->ShowScreen(0);
      QVERIFY(PageFixture::WaitUntil([&] { return f_.Home() && f_.Home()->isVisible(); }));
      QApplication::processEvents();  // a posted connect would have started by now
      QApplication::processEvents();
      QVERIFY(!f_.Home()->ConnectFlow().IsConnecting());
      QVERIFY(!f_.Shell()->IsSessionShown());
    }
    QCOMPARE(f_.Host().Events("hello").size(), before + 1);
  }

  void gamepadButtonsOnAFocusedCard() {
    core::SavedEntryStore().Save("111222333", "Studio", std::nullopt, false);
    core::SavedEntryStore().ToggleFavorite("111222333");
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    auto handler = startup::MainActivity::ButtonHandler.Get();
    QVERIFY(handler);
    QVERIFY(!handler->CanHandle(startup::ButtonKind::Confirm));  // nothing focused
    auto focusCard = [&] {
      QApplication::processEvents();
      home->Layout().CardFor("111222333")->Root()->setFocus(Qt::OtherFocusReason);
      return handler->CanHandle(startup::ButtonKind::Confirm);
    };
    QVERIFY(focusCard());
    handler->Handle(startup::ButtonKind::Confirm);  // no secret: the prompt
    QVERIFY(f_.OverlayWith("connectPrompt"));
    QVERIFY(!handler->CanHandle(startup::ButtonKind::Confirm));  // an overlay is open
    f_.Shell()->CloseOverlay();
    QVERIFY(focusCard());
    handler->Handle(startup::ButtonKind::Menu);  // long press or menu: the actions
    QVERIFY(f_.OverlayWith("entryActions"));
    f_.Shell()->CloseOverlay();
    QVERIFY(focusCard());
    handler->Handle(startup::ButtonKind::X);  // the favourite flag
    QVERIFY(!core::SavedEntryStore().Get("111222333")->IsFavorite);
    QVERIFY(f_.Shell()->ToastText()->text().contains("Studio"));
  }

  void promptRemembersAsTheUserLeftIt_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<bool>("storedAfter");
    // The choice starts as stored and the user flips it once.
    QTest::newRow("touch, turned on") << false << false << true;
    QTest::newRow("touch, turned off") << false << true << false;
    QTest::newRow("television, turned on") << true << false << true;
    QTest::newRow("television, turned off") << true << true << false;
  }
  void promptRemembersAsTheUserLeftIt() {
    QFETCH(bool, tv);
    QFETCH(bool, storedBefore);
    QFETCH(bool, storedAfter);
    if (storedBefore) core::SavedEntryStore().Save(HostCode, HostName, "an older secret", true);
    f_.MakeShell(tv);
    f_.Home()->ConnectFlow().ShowConnectPrompt(HostCode, std::nullopt);
    QWidget* prompt = f_.OverlayWith("connectPrompt");
    QVERIFY(prompt);
    if (tv) {
      shell::KitButton* row = nullptr;
      for (auto* button : prompt->findChildren<shell::KitButton*>()) {
        for (auto* label : button->findChildren<QLabel*>()) {
          if (label->text().startsWith("Remember")) row = button;
        }
      }
      QVERIFY(row);
      QCOMPARE(row->property("classes").toStringList().contains("active"), storedBefore);
      QTest::mouseClick(row, Qt::LeftButton);
    } else {
      auto* box = prompt->findChild<QCheckBox*>();
      QVERIFY(box);
      QCOMPARE(box->isChecked(), storedBefore);
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
      QCOMPARE(box->isChecked(), !storedBefore);
    }
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    const auto entry = core::SavedEntryStore().Get(HostCode);
    QVERIFY(entry);
    QCOMPARE(entry->ProtectedSecret.has_value(), storedAfter);
    if (storedAfter) QCOMPARE(core::SavedEntry::GetSecret(entry), HostSecret);
    QVERIFY(f_.EndSession());
  }

  void tvCodeBoxEnterRule() {
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    shell::KitTextInput* box = home->ConnectFlow().ConnectBox();
    box->setFocus();
    QApplication::processEvents();
    QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));  // focus alone raises no keyboard
    QTest::keyClicks(box, "12345678");
    QTest::keyClick(box, Qt::Key_Return);  // eight digits: the keyboard, nothing submitted
    QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!home->ConnectFlow().StatusLine()->isVisibleTo(f_.Window()));
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QTest::keyClick(box, Qt::Key_9);
    QTest::keyClick(box, Qt::Key_Return);  // nine: submitted
    QVERIFY(f_.OverlayWith("connectPrompt"));
    f_.Shell()->CloseOverlay();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
    QWidget* other = f_.Window()->findChild<shell::KitButton*>("connectButton");
    QVERIFY(other);
    other->setFocus();  // leaving the box hides the keyboard
    QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));
  }
};

}  // namespace brennix::app::pages

QTEST_MAIN(brennix::app::pages::HomeConnectTests)
#include "HomeConnectTests.moc"
