// The connect flow against the real test server and test host, in both layouts.
#include <QApplication>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/ShellServices.h"
#include "brennix/app/ShellView.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/core/TimeLimits.h"

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::testing;

class HomeConnectTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  void Layouts() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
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
    QVERIFY(home);
    const int hellos = f_.Host().Events("auth_ok").size();
    home->ConnectBox()->setText("123 456 789");
    home->SubmitConnectBox();
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", hellos + 1, std::chrono::seconds(10)));
    // Remember starts off for a code without a stored secret: the entry is
    // recorded as used and keeps no secret.
    const auto entry = core::SavedEntryStore().Get(HostCode);
    QVERIFY(entry && !entry->ProtectedSecret.has_value() && entry->LastUsedAt > 0);
    QVERIFY(f_.EndSession());
    QVERIFY(home->ConnectBox()->text().isEmpty());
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
    f_.Home()->ConnectAsync(HostCode, HostSecret, ConnectOptions{true, false});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const bool inFile = saved.readAll().contains("protectedSecret");
    if (refused) QDir().rmdir(lock);  // read first: the next write carries the change
    QCOMPARE(inFile, refused);
    QCOMPARE(f_.Shell()->IsToastError() && f_.Shell()->ToastText()->text().startsWith("Could not remove the stored secret"),
             refused);
    QVERIFY(f_.EndSession());
  }

  void eightDigitsNameTheDigitCount() {
    f_.MakeShell(false);
    f_.Home()->ConnectBox()->setText("12345678");
    f_.Home()->SubmitConnectBox();
    QVERIFY(f_.Home()->StatusLine()->isVisibleTo(f_.Window()));
    QVERIFY(f_.Home()->StatusLine()->text().contains("9"));
    QVERIFY(!f_.Shell()->IsOverlayOpen());
  }

  void rememberedSecretConnectsAtOnceAndADoubleTapOpensOne() {
    core::SavedEntryStore().Save(HostCode, HostName, HostSecret, true);
    f_.MakeShell(false);
    const int before = f_.Host().Events("hello").size();
    f_.Home()->ConnectByCode(HostCode);
    f_.Home()->ConnectByCode(HostCode);  // a second tap while the first is set up
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", 1));
    QTest::qWait(600);
    QCOMPARE(f_.Host().Events("hello").size(), before + 1);
    // A shown session refuses another one.
    QWidget* page = f_.Shell()->ContentPage();
    f_.Home()->ConnectAsync(HostCode, HostSecret, {});
    QTest::qWait(300);
    QCOMPARE(f_.Shell()->ContentPage(), page);
    QVERIFY(f_.EndSession());
  }

  void typedAddressOnAnotherPortStaysDirect_data() { Layouts(); }
  void typedAddressOnAnotherPortStaysDirect() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    // The direct path must not depend on the server: point it at nothing.
    core::CoreSettingsStore settings;
    auto record = settings.Current();
    record.ServerAddress = "http://127.0.0.1:9/";
    settings.Save(record);
    const int before = f_.Host().Events("auth_ok").size();
    home->ShowAddressOverlay();
    QWidget* overlay = f_.OverlayWith("addressOverlay");
    QVERIFY(overlay);
    auto* input = overlay->findChild<KitTextInput*>();
    QTest::keyClicks(input, QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()));
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return);  // a second submit while the probe runs starts nothing
    QVERIFY(f_.SubmitPromptSecret(HostSecret));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("auth_ok", before + 1, std::chrono::seconds(10)));
    QCOMPARE(f_.Host().Events("probe").size() >= 1, true);
    QVERIFY(f_.EndSession());
    // The host proved itself: its address is kept for the code for 15 minutes.
    QVERIFY(PageFixture::WaitUntil([&] { return home->GetDirectAddress(HostCode).has_value(); }));
    f_.Clock().Advance(HomePage::DirectAddressValidityMs);
    QVERIFY(home->GetDirectAddress(HostCode).has_value());
    f_.Clock().Advance(1);
    QVERIFY(!home->GetDirectAddress(HostCode).has_value());
  }

  void wrongSecretForgetsTheProbedAddress() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    home->ConnectBox()->setText(QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()).left(HomePage::ConnectBoxMaxLength));
    // The box keeps codes short; the address prompt takes the whole address.
    QVERIFY(home->ConnectBox()->text().size() <= HomePage::ConnectBoxMaxLength);
    QVERIFY(home->ProbeAddressAsync(QStringLiteral("127.0.0.1:%1").arg(f_.Host().Port()), home->StatusLine()).isValid());
    const int ends = f_.Host().Events("disconnected").size();
    QVERIFY(f_.SubmitPromptSecret("not the secret"));
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsSessionShown(); }));
    QVERIFY(f_.Host().WaitForCount("disconnected", ends + 1, std::chrono::seconds(10)));
    QVERIFY(f_.EndSession());
    // The host never proved itself: later connects to the code do not go there.
    QVERIFY(!home->GetDirectAddress(HostCode).has_value());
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
    KitLabel* shown = nullptr;
    for (auto* label : prompt->findChildren<KitLabel*>()) {
      if (label->isVisibleTo(f_.Window()) && label->text().contains(detail)) shown = label;
    }
    QVERIFY(shown);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QVERIFY(shown->text().contains("reconnect"));
  }

  void probeFailuresAreShownNotLeftProbing() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    auto nothing = home->ProbeAddressAsync("127.0.0.1:1", home->StatusLine());
    QVERIFY(PageFixture::WaitUntil([&] { return nothing.isFinished(); }));
    QCOMPARE(nothing.result(), false);
    QVERIFY(home->StatusLine()->text().startsWith("No host answered"));
    // A server that takes the connection and never answers: the 4 s limit runs out.
    core::testing::TestServerProcess hanging;
    QVERIFY(hanging.Start({"--hang"}));
    core::TimeLimits::SetScale(0.25);
    auto slow = home->ProbeAddressAsync(QStringLiteral("127.0.0.1:%1").arg(hanging.Port()), home->StatusLine());
    QVERIFY(home->StatusLine()->text().startsWith("Looking for"));
    QVERIFY(PageFixture::WaitUntil([&] { return slow.isFinished(); }, 5000));
    core::TimeLimits::SetScale(1.0);
    QCOMPARE(slow.result(), false);
    QVERIFY(home->StatusLine()->text().contains("did not answer in time"));
    QVERIFY(!f_.Shell()->IsOverlayOpen());
  }

  void invalidServerAddressStopsBeforeAnyWrite() {
    // The stored address cannot be unusable (it falls back to the default), so the
    // shell's answer is replaced.
    auto& services = ShellServices::Current();
    const auto original = services.defaultServerAddress;
    services.defaultServerAddress = [] { return QStringLiteral("ftp://example.net/"); };
    f_.MakeShell(false);
    f_.Home()->ConnectAsync(HostCode, HostSecret, {true, true});
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->Toast()->isVisible(); }));
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY(!core::SavedEntryStore().Get(HostCode).has_value());
    QVERIFY(!f_.Shell()->IsSessionShown());
    services.defaultServerAddress = original;
  }
};

QTEST_MAIN(HomeConnectTests)
#include "HomeConnectTests.moc"
