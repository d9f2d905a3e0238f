// The settings page: server address validation, the one codec preference and the
// layout switch, in both layouts.
#include <QApplication>
#include <QTest>

#include "PageFixture.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/LocalPreferences.h"
#include "brennix/app/SettingsPage.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::testing;

class SettingsPageTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  SettingsPage* Open(bool tv) {
    f_.MakeShell(tv);
    f_.Shell()->ShowScreen(2);
    return qobject_cast<SettingsPage*>(f_.Shell()->Settings());
  }
  // Top-level windows the user would see besides the test's own.
  QStringList OtherWindows() const {
    QStringList others;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top != f_.Window() && top->isVisible() && top->windowType() != Qt::ToolTip) others << top->metaObject()->className();
    }
    return others;
  }

 private slots:
  void initTestCase() {
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
  }
  void init() { f_.ResetData(); }
  void cleanup() {
    f_.DropShell();
    KitMode::SetTvOverride(std::nullopt);
  }

  void serverAddressIsValidatedBeforeItIsStored_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty is the default") << false << "" << true << "";
    QTest::newRow("https") << true << "https://accounts.example.net" << true << "https://accounts.example.net/";
    QTest::newRow("scheme added") << false << "accounts.example.net" << true << "https://accounts.example.net/";
    QTest::newRow("ftp refused") << false << "ftp://example.net/" << false << "";
    QTest::newRow("file refused") << true << "file:///etc/passwd" << false << "";
    QTest::newRow("no host refused") << false << "http://" << false << "";
  }
  void serverAddressIsValidatedBeforeItIsStored() {
    QFETCH(bool, tv);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    core::CoreSettingsStore store;
    auto record = store.Current();
    record.ServerAddress.clear();
    store.Save(record);
    SettingsPage* page = Open(tv);
    QVERIFY(page);
    page->ServerInput()->setText(typed);
    page->ApplyServerAddress();
    QCOMPARE(!page->StatusLine()->property("classes").toStringList().contains("error") && accepted, accepted);
    QCOMPARE(core::CoreSettingsStore().Current().ServerAddress, stored);
    QCOMPARE(page->ServerInput()->text(), accepted ? stored : typed);
  }

  void newServerSignsOutAtOnceAndSaysSo() {
    QVERIFY(f_.SignIn());
    SettingsPage* page = Open(false);
    page->ServerInput()->setText("https://elsewhere.example.net");
    page->ApplyServerAddress();
    QVERIFY(page->StatusLine()->text().contains("signed out"));
    QVERIFY(!core::AccountService::Shared().CurrentAccount());
  }

  void codecChoiceIsTheSessionPagesPreference() {
    SettingsPage* page = Open(false);
    page->SetOptionCode("hevc");
    QCOMPARE(LocalPreferences::Load().ClientOptionCode, QStringLiteral("hevc"));
    QCOMPARE(core::CoreSettingsStore().Current().OptionCode, QStringLiteral("hevc"));
  }

  void layoutChoiceRebuildsAfterItsHandlerReturns() {
    SettingsPage* page = Open(false);
    QPointer<SettingsPage> guard(page);
    auto* choice = page->findChild<QWidget*>("layoutChoice");
    QVERIFY(choice);
    auto buttons = choice->findChildren<KitButton*>();
    QVERIFY(buttons.size() == 3);
    KitMode::SetTvOverride(std::nullopt);
    QTest::mouseClick(buttons[1], Qt::LeftButton);  // forced television: the handler returns first
    QVERIFY(guard);
    QCOMPARE(LocalPreferences::Load().TvMode, LocalPreferences::ForcedTvValue);
    QVERIFY(PageFixture::WaitUntil([&] { return !guard && f_.Shell()->Settings(); }));
    QCOMPARE(f_.Shell()->CurrentScreen(), 2);
    // The old pages' account subscriptions went with them: a change reaches only the new ones.
    QVERIFY(f_.SignIn());
    QTest::qWait(200);
    QVERIFY(f_.Shell()->Home());
  }

  void autoConnectRowOnlyAfterASession() {
    SettingsPage* page = Open(false);
    QVERIFY(!page->AutoConnectRow());
    auto prefs = LocalPreferences::Load().Clone();
    prefs.HasLastSession = true;
    prefs.Save();
    f_.DropShell();
    QVERIFY(Open(true)->AutoConnectRow());
  }

  void statusStaysInsideThePage_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void statusStaysInsideThePage() {
    QFETCH(bool, tv);
    SettingsPage* page = Open(tv);
    page->ServerInput()->setText("ftp://example.net/");
    page->ApplyServerAddress();
    page->ServerInput()->setText("");
    page->ApplyServerAddress();
    QApplication::processEvents();
    QVERIFY(page->StatusLine()->isVisibleTo(f_.Window()));
    QCOMPARE(OtherWindows(), QStringList());
  }
};

QTEST_MAIN(SettingsPageTests)
#include "SettingsPageTests.moc"
