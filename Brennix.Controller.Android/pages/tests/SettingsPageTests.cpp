// The settings page: server address validation, the one codec preference and the
// layout switch, in both layouts.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "PageFixture.h"
#include "WritesRefused.h"
#include "brennix/app/pages/SettingsPage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"

using namespace brennix;
namespace brennix::app::pages {
using namespace brennix::app::pages::testing;

// Runs the settings page inside a shell from the shared fixture and checks what it shows against
// what the settings stores hold. Qt Test calls init before each row to reset the data. A test then
// prepares preferences or decoders, opens the page in one layout, acts through page methods or
// mouse clicks, and reads the stores again through new objects. cleanup drops the shell and the
// layout override after each row. The decoder hook and the shell services are process-wide, so
// what a test puts there outlives its page.
class SettingsPageTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  // Builds a new shell in the asked layout and brings up screen 2. The cast gives null when the
  // shell's settings widget is another type, hence the QVERIFY(page) in many callers. The pointer
  // is good only until the shell is dropped or rebuilt for another layout.
  SettingsPage* Open(bool tv) {
    f_.MakeShell(tv);
    f_.Shell()->ShowScreen(2);
    return qobject_cast<SettingsPage*>(f_.Shell()->Settings());
  }

  // A missing control gives an empty list, so a comparison fails with a readable difference
  // instead of a crash. Labels come in the order findChildren returns the buttons, and callers
  // compare that order too.
  static QStringList Labels(QWidget* choice) {
    QStringList labels;
    if (choice) {
      for (auto* button : choice->findChildren<shell::KitButton*>()) labels << button->ContentText();
    }
    return labels;
  }
  // Counts the highlighted buttons instead of stopping at the first, so a choice with two active
  // options shows up as 2 where 1 is expected. There is no null check here: pass a control that
  // was found.
  static int Active(QWidget* choice) {
    int active = 0;
    for (auto* button : choice->findChildren<shell::KitButton*>())
      active += button->property("classes").toStringList().contains("active");
    return active;
  }
  // Top-level windows the user would see besides the test's own.
  QStringList OtherWindows() const {
    QStringList others;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // Hidden windows and tooltips do not count. What remains is reported by class name, so a
      // failed comparison tells which widget became a window of its own.
      if (top != f_.Window() && top->isVisible() && top->windowType() != Qt::ToolTip)
        others << top->metaObject()->className();
    }
    return others;
  }

 private slots:
  // Qt Test runs only slots without parameters, so this helper is not taken for a test although it
  // stands among the slots.
  static void SetDecoders(const QStringList& codecs) {
    // The hook is called long after this function returns, so the lambda shares ownership of the
    // list instead of referring to a local.
    auto list = std::make_shared<std::vector<std::string>>();
    for (const QString& codec : codecs) list->push_back(codec.toStdString());
    client::ClientPlatformHooks::SupportedVideoCodecs = [list] { return client::CodecList(list); };
  }

  // Called once, before the first test. The full decoder list set here stays in force until
  // another SetDecoders call replaces it.
  void initTestCase() {
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
    SetDecoders({"av1", "hevc", "h264"});  // a device that decodes every codec
  }
  void init() { f_.ResetData(); }
  // A failed QVERIFY or QCOMPARE returns from the test at once, so the teardown stands here, where
  // Qt Test runs it after failures as well.
  void cleanup() {
    f_.DropShell();
    // The override is static and would otherwise carry one row's layout into the next.
    shell::KitMode::SetTvOverride(std::nullopt);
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
    // Starts from an empty address, so the empty "stored" value of the refused rows means that
    // nothing was written.
    record.ServerAddress.clear();
    store.Save(record);
    SettingsPage* page = Open(tv);
    QVERIFY(page);
    page->ServerInput()->setText(typed);
    page->ApplyServerAddress();
    const QStringList classes = page->StatusLine()->property("classes").toStringList();
    QVERIFY(page->StatusLine()->isVisibleTo(f_.Window()));
    // Each layout has its own error class: "tv-error" on television, "error" on touch. An accepted
    // address must leave it off.
    QCOMPARE(classes.contains(tv ? "tv-error" : "error"), !accepted);
    QCOMPARE(core::CoreSettingsStore().Current().ServerAddress, stored);
    QCOMPARE(page->ServerInput()->text(), accepted ? stored : typed);
  }

  // A full or read-only data folder: the page says the setting was not saved, in
  // its error style, and a server address is named as used for this run only.
  void settingsThatCannotBeSavedSaySo_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void settingsThatCannotBeSavedSaySo() {
    QFETCH(bool, tv);
    SettingsPage* page = Open(tv);
    QVERIFY(page);
    // Reads the classes afresh at each call, because the same status line is checked after several
    // actions.
    const auto isError = [&] {
      const QStringList classes = page->StatusLine()->property("classes").toStringList();
      return classes.contains(tv ? "tv-error" : "error");
    };
    {
      // Refusal lasts as long as this object, so the inner braces matter: the save after them has
      // to succeed.
      WritesRefused refused(core::CoreSettingsStore::FileName);
      page->ServerInput()->setText("https://accounts.example.net");
      page->ApplyServerAddress();
      QVERIFY(isError());
      QVERIFY2(page->StatusLine()->text().contains("until the app closes"), qPrintable(page->StatusLine()->text()));
      page->SetSessionFlag(true);
      QVERIFY(isError());
    }
    // The same address again, now with writes allowed: the error style of the refused attempt must
    // go away.
    page->ServerInput()->setText("https://accounts.example.net");
    page->ApplyServerAddress();
    QVERIFY(!isError());
    {
      WritesRefused refused(startup::LocalPreferences::FileName);
      // Told beside the choice, not in the connection card.
      const auto isErrorAt = [&](SettingsPage::Setting setting) {
        shell::KitLabel* status = page->StatusOf(setting);
        return status && status->isVisibleTo(f_.Window()) &&
               status->property("classes").toStringList().contains(tv ? "tv-error" : "error");
      };
      page->SetFrameRate(60);
      QVERIFY(isErrorAt(SettingsPage::Setting::FrameRate));
      QVERIFY(page->StatusOf(SettingsPage::Setting::FrameRate)->text().startsWith("Could not save this setting"));
      QCOMPARE(startup::LocalPreferences::Load().FrameRate, 0);
      // Nothing changed: the layout is not rebuilt for a mode that was not saved.
      QPointer<SettingsPage> guard(page);
      // Picks the layout opposite to the open one, so a save that went through would call for a
      // rebuild.
      page->SetTvMode(tv ? startup::LocalPreferences::ForcedTouchValue : startup::LocalPreferences::ForcedTvValue);
      // A closure posted now runs after a rebuild the change would have posted.
      bool flushed = false;
      QMetaObject::invokeMethod(
          qApp, [&flushed] { flushed = true; }, Qt::QueuedConnection);
      QTRY_VERIFY(flushed);
      // QPointer turns null when its object is deleted, so a live guard shows that the page was
      // not replaced.
      QVERIFY(guard);
      QVERIFY(isErrorAt(SettingsPage::Setting::Layout));
    }
  }

  // A choice the data folder refused is told right under it, where the user is
  // looking, and the control shows what is in force: the stored value for the
  // device's preferences, the new one for a core setting kept for this run.
  void aRefusedChoiceShowsTheStoredValueAndItsErrorBesideIt_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("refusedFile");
    QTest::addColumn<bool>("keptForTheRun");
    // Two layouts times three controls make six rows. Only the low latency row is backed by the
    // core settings file, and only there does the new value hold for the run.
    for (bool tv : {false, true}) {
      const char* layout = tv ? "television" : "touch";
      QTest::newRow(qPrintable(QString("%1, frame rate").arg(layout)))
          << tv << "rateChoice" << startup::LocalPreferences::FileName << false;
      QTest::newRow(qPrintable(QString("%1, find hosts").arg(layout)))
          << tv << "discoverySwitch" << startup::LocalPreferences::FileName << false;
      QTest::newRow(qPrintable(QString("%1, low latency").arg(layout)))
          << tv << "sessionSwitch" << core::CoreSettingsStore::FileName << true;
    }
  }
  void aRefusedChoiceShowsTheStoredValueAndItsErrorBesideIt() {
    QFETCH(bool, tv);
    QFETCH(QString, control);
    QFETCH(QString, refusedFile);
    QFETCH(bool, keptForTheRun);
    SettingsPage* page = Open(tv);
    QVERIFY(page);
    // The control's object name also leads to its status label further down: "rateChoice" has
    // "rateChoiceStatus".
    QWidget* target = page->findChild<QWidget*>(control);
    QVERIFY(target);
    auto* scroll = page->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // The click and the later check against the viewport both need the control scrolled into view
    // first.
    scroll->ensureWidgetVisible(target);
    QApplication::processEvents();
    // Reduces three kinds of control to one comparable value: for the frame rate, whether the
    // first option alone is active; for a switch with a check box, its checked state; otherwise
    // the widget's "toggleOn" property.
    const auto shown = [&] {
      if (control == "rateChoice")
        return QVariant(
            Active(target) == 1 &&
            target->findChildren<shell::KitButton*>()[0]->property("classes").toStringList().contains("active"));
      if (auto* box = target->findChild<QCheckBox*>()) return QVariant(box->isChecked());
      return target->property("toggleOn");
    };
    const QVariant before = shown();
    {
      WritesRefused refused(refusedFile);
      // The tap itself: the 60 frames per second option, or the switch.
      QWidget* tap = control == "rateChoice" ? static_cast<QWidget*>(target->findChildren<shell::KitButton*>()[3])
                     : target->findChild<QCheckBox*>() ? static_cast<QWidget*>(target->findChild<QCheckBox*>())
                                                       : target;
      // Clicks 6 px from the left edge, not in the middle: a check box wider than its mark and
      // text ignores clicks on the empty part.
      QTest::mouseClick(tap, Qt::LeftButton, {}, QPoint(6, tap->height() / 2));
    }
    if (keptForTheRun) {
      QVERIFY(shown() != before);
    } else {
      QCOMPARE(shown(), before);
    }
    // Holds for all rows: after a refused tap on 60 frames per second the stored rate is still 0,
    // and the low latency row must not touch the device's preferences.
    QCOMPARE(startup::LocalPreferences::Load().FrameRate, 0);
    QCOMPARE(startup::LocalPreferences::Load().StartupQueryEnabled, false);
    shell::KitLabel* status = page->findChild<shell::KitLabel*>(control + "Status");
    QVERIFY(status);
    QVERIFY(status->isVisibleTo(f_.Window()));
    QVERIFY(status->property("classes").toStringList().contains(tv ? "tv-error" : "error"));
    QVERIFY2(status->text().contains(keptForTheRun ? "until the app closes" : "not applied"),
             qPrintable(status->text()));
    // Seen without scrolling: inside the page's view, right under the control.
    const QRect inView(status->mapTo(scroll->viewport(), QPoint(0, 0)), status->size());
    QVERIFY2(scroll->viewport()->rect().contains(inView),
             qPrintable(QString("status at y = %1 in a %2 px view").arg(inView.y()).arg(scroll->viewport()->height())));
    // Both tops are mapped to the page before subtracting. A control at y = 100 with height 40
    // ends at 140, so a status at 148 gives a gap of 8 and passes; one at 170 gives 30 and fails.
    // A negative gap means the status overlaps the control or lies above it.
    const int gap = status->mapTo(page, QPoint(0, 0)).y() - (target->mapTo(page, QPoint(0, 0)).y() + target->height());
    QVERIFY2(gap >= 0 && gap < 24, qPrintable(QString::number(gap)));
    // The connection card's line stays hidden, so the error is told in one place only.
    QVERIFY(!page->StatusLine()->isVisibleTo(f_.Window()));
  }

  void newServerSignsOutAtOnceAndSaysSo() {
    QVERIFY(f_.SignIn());
    SettingsPage* page = Open(false);
    page->ServerInput()->setText("https://elsewhere.example.net");
    page->ApplyServerAddress();
    QVERIFY(page->StatusLine()->text().contains("signed out"));
    // Checked with no wait in between: the account must be gone by the time ApplyServerAddress
    // returns.
    QVERIFY(!core::AccountService::Shared().CurrentAccount());
  }

  void codecChoiceIsTheSessionPagesPreference() {
    SettingsPage* page = Open(false);
    // One choice goes to two stores, the device's preferences and the core settings, and the two
    // must agree.
    page->SetOptionCode("hevc");
    QCOMPARE(startup::LocalPreferences::Load().ClientOptionCode, QStringLiteral("hevc"));
    QCOMPARE(core::CoreSettingsStore().Current().OptionCode, QStringLiteral("hevc"));
  }

  // Settings offers the codecs the decoders take, as the session page does.
  void codecChoicesAreWhatTheDecodersTake_data() {
    // Labels are expected in the page's order, not the decoders': "av1" leads the decoder list,
    // but "AV1" is the last label.
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QStringList>("decoders");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("touch, every codec") << false << QStringList{"av1", "hevc", "h264"}
                                        << QStringList{"Automatic", "H.264", "HEVC (H.265)", "AV1"};
    QTest::newRow("television, no AV1") << true << QStringList{"hevc", "h264"}
                                        << QStringList{"Automatic", "H.264", "HEVC (H.265)"};
    QTest::newRow("touch, H.264 only") << false << QStringList{"h264"} << QStringList{"Automatic", "H.264"};
  }
  void codecChoicesAreWhatTheDecodersTake() {
    QFETCH(bool, tv);
    QFETCH(QStringList, decoders);
    QFETCH(QStringList, labels);
    // Set before the page opens, so its choices are built from this row's decoders.
    SetDecoders(decoders);
    SettingsPage* page = Open(tv);
    QCOMPARE(Labels(page->findChild<QWidget*>("codecChoice")), labels);
    SetDecoders({"av1", "hevc", "h264"});
  }

  void layoutChoiceRebuildsAfterItsHandlerReturns() {
    SettingsPage* page = Open(false);
    QPointer<SettingsPage> guard(page);
    QPointer<QWidget> oldHome(f_.Shell()->Home());
    QVERIFY(oldHome);
    auto* choice = page->findChild<QWidget*>("layoutChoice");
    QVERIFY(choice);
    auto buttons = choice->findChildren<shell::KitButton*>();
    QVERIFY(buttons.size() == 3);
    shell::KitMode::SetTvOverride(std::nullopt);
    QTest::mouseClick(buttons[1], Qt::LeftButton);  // forced television: the handler returns first
    // The clicked button lives inside this page, so deleting the page within the handler would
    // destroy the sender in the middle of its own call.
    QVERIFY(guard);
    QCOMPARE(startup::LocalPreferences::Load().TvMode, startup::LocalPreferences::ForcedTvValue);
    // WaitUntil lets the posted rebuild run. Both halves are needed: the old page gone and a new
    // one in its place.
    QVERIFY(PageFixture::WaitUntil([&] { return !guard && f_.Shell()->Settings(); }));
    QCOMPARE(f_.Shell()->CurrentScreen(), 2);
    // The old pages went, their account subscriptions with them; the new home page
    // has its own and greets the account that signs in now.
    QVERIFY(PageFixture::WaitUntil([&] { return !oldHome; }));
    auto* home = f_.Home();
    QVERIFY(home && home != oldHome);
    // Nobody is signed in yet. Without this check the wait below could pass on a greeting that
    // already held the name.
    QVERIFY(!home->Layout().GreetingText()->text().contains("Mara"));
    QVERIFY(f_.SignIn());
    QVERIFY(PageFixture::WaitUntil([&] { return home->Layout().GreetingText()->text().contains("Mara"); }));
  }

  // Choosing the layout mode already in use keeps the shell as it is: the same pages,
  // and the home page's addresses found by probes with them.
  void choosingTheCurrentLayoutModeChangesNothing_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("option");  // 0 automatic, 1 television, 2 touch
    QTest::newRow("touch, automatic") << false << 0;
    QTest::newRow("television, forced television") << true << 1;
    QTest::newRow("touch, forced touch") << false << 2;
  }
  void choosingTheCurrentLayoutModeChangesNothing() {
    QFETCH(bool, tv);
    QFETCH(int, option);
    // The same index picks the option's value here and its button below, so the buttons must
    // follow the order of TvModeOptions.
    const QString value = startup::LocalPreferences::TvModeOptions()[static_cast<std::size_t>(option)].value;
    auto prefs = startup::LocalPreferences::Load().Clone();
    prefs.TvMode = value;
    // Saved before the page opens, so that the button about to be clicked is already the active
    // one.
    QVERIFY(prefs.Save());
    SettingsPage* page = Open(tv);
    QPointer<SettingsPage> guard(page);
    QPointer<QWidget> home(f_.Shell()->Home());
    auto buttons = page->findChild<QWidget*>("layoutChoice")->findChildren<shell::KitButton*>();
    QCOMPARE(buttons.size(), 3);
    QVERIFY(buttons[option]->property("classes").toStringList().contains("active"));
    QTest::mouseClick(buttons[option], Qt::LeftButton);
    // Several passes, because a posted event can post another; a rebuild started by mistake gets
    // the chance to show.
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    QVERIFY(guard && home);
    // Being alive is not enough: the shell must still be using these same pages.
    QCOMPARE(f_.Shell()->Home(), home.data());
    QCOMPARE(f_.Shell()->Settings(), page);
    QVERIFY(!f_.Shell()->Toast()->isVisible());  // no "Layout now" toast either
  }

  void autoConnectRowOnlyAfterASession() {
    SettingsPage* page = Open(false);
    QVERIFY(!page->AutoConnectRow());
    auto prefs = startup::LocalPreferences::Load().Clone();
    prefs.HasLastSession = true;
    prefs.Save();
    // The open page was built without a last session, so the shell is dropped and a new page
    // opened to read the changed preference.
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
    // An error first, then the accepted empty address, so the status line has gone through both
    // styles before the windows are counted.
    page->ServerInput()->setText("ftp://example.net/");
    page->ApplyServerAddress();
    page->ServerInput()->setText("");
    page->ApplyServerAddress();
    QApplication::processEvents();
    QVERIFY(page->StatusLine()->isVisibleTo(f_.Window()));
    QCOMPARE(OtherWindows(), QStringList());
  }

  void choicesInBothLayouts_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QStringList>("layouts");
    // Touch expects the full labels straight from the option tables, so a renamed option needs no
    // edit here. Television has shorter labels, which are spelled out in its row.
    QStringList longPresets, longLayouts;
    for (const auto& option : startup::LocalPreferences::HostModePresetOptions()) longPresets << option.label;
    for (const auto& option : startup::LocalPreferences::TvModeOptions()) longLayouts << option.label;
    QTest::newRow("touch") << false << longPresets << longLayouts;
    QTest::newRow("television") << true << QStringList{"Balanced", "Detail", "Lite"}
                                << QStringList{"Automatic", "Television", "Touch"};
  }
  void choicesInBothLayouts() {
    QFETCH(bool, tv);
    QFETCH(QStringList, presets);
    QFETCH(QStringList, layouts);
    SettingsPage* page = Open(tv);
    QCOMPARE(Labels(page->findChild<QWidget*>("presetChoice")), presets);
    QCOMPARE(Labels(page->findChild<QWidget*>("layoutChoice")), layouts);
    // The session page's words: its "Picture" is fit or stretch, the host mode is the
    // streaming mode; the layout's reason is one plain sentence.
    QStringList texts;
    for (auto* label : page->findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("Streaming mode"));
    QVERIFY(!texts.contains("Picture"));
    const auto reason =
        std::find_if(texts.begin(), texts.end(), [](const QString& text) { return text.startsWith("Now: "); });
    // Must come before the next check, which dereferences the iterator.
    QVERIFY(reason != texts.end());
    QVERIFY2(reason->endsWith(u'.') && !reason->endsWith("..") && !reason->contains("leanback"), qPrintable(*reason));
    // The session page's names, in its order.
    QCOMPARE(
        Labels(page->findChild<QWidget*>("pointerChoice")),
        (QStringList{startup::LocalPreferences::PointerModeLabel(1), startup::LocalPreferences::PointerModeLabel(0)}));
    auto* codecs = page->findChild<QWidget*>("codecChoice");
    QCOMPARE(Labels(codecs).count("Automatic"), 1);
    // "Automatic" is the page's own addition to the codec list: with three codecs on offer the
    // control has four buttons.
    QCOMPARE(Labels(codecs).size(),
             1 + static_cast<int>(startup::LocalPreferences::GetClientOptionCodeChoices().size()));
    QCOMPARE(Active(codecs), 1);
    if (!tv) return;
    // Television choices: the space lies between the buttons, not inside them.
    QApplication::processEvents();
    const auto buttons = codecs->findChildren<shell::KitButton*>();
    QVERIFY(buttons.size() >= 2);
    QCOMPARE(buttons[0]->contentsMargins(), QMargins());
    // QRect::right() is left + width - 1, hence the extra 1. A first button at 0 with width 100
    // has right 99; the next at 108 gives 108 - 99 - 1 = 8.
    QCOMPARE(buttons[1]->geometry().left() - buttons[0]->geometry().right() - 1, 8);
  }

  void versionIsThePackagesVersion_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void versionIsThePackagesVersion() {
    QFETCH(bool, tv);
    auto& services = shell::ShellServices::Current();
    const auto original = services.appVersion;
    // Replaced before the page opens, so both the static getter and the page's label take the test
    // version.
    services.appVersion = [] { return QStringLiteral("9.8.7-test"); };
    QCOMPARE(SettingsPage::GetAppVersion(), QStringLiteral("9.8.7-test"));
    SettingsPage* page = Open(tv);
    bool shown = false;
    // The result is kept, not verified inside the loop, because a failing QVERIFY would return
    // before the next line puts the original function back.
    for (auto* label : page->findChildren<QLabel*>()) shown = shown || label->text() == "Version 9.8.7-test";
    services.appVersion = original;
    QVERIFY(shown);
  }
};

}  // namespace brennix::app::pages

// Supplies main with a QApplication, which the widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in this source file itself.
QTEST_MAIN(brennix::app::pages::SettingsPageTests)
#include "SettingsPageTests.moc"
