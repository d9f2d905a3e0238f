// The home page's lists, editor, removal and refreshes: the search and filter
// rules, the editor's save cases, the directory merge with the local search, and
// the account sync, against the real test server.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include "FailingProtector.h"
#include "PageFixture.h"
#include "WritesRefused.h"
#include "brennix/app/pages/HomeTouchLayout.h"
#include "brennix/app/pages/HomeTvLayout.h"
#include "brennix/app/pages/PullToRefresh.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/SavedEntryStore.h"

using namespace brennix;
namespace brennix::app::pages {
using namespace brennix::app::pages::testing;

namespace {

QStringList Codes(const QList<shell::HomeEntry>& entries) {
  QStringList codes;
  for (const auto& entry : entries) codes << entry.Code;
  return codes;
}

void Seed() {
  core::SavedEntryStore store;
  store.Save("111222333", "Studio", std::nullopt, false);
  store.Save("444555666", "Living room", std::nullopt, false);
  store.Save("123999000", "123999000", std::nullopt, false);
  store.ToggleFavorite("444555666");
}

// The layout of a form factor, for what only that one has.
HomeTouchLayout& Touch(HomePage* home) { return dynamic_cast<HomeTouchLayout&>(home->Layout()); }
HomeTvLayout& Tv(HomePage* home) { return dynamic_cast<HomeTvLayout&>(home->Layout()); }

// A refresh of its own, after the one the shell's show started.
bool Refresh(HomePage* home) {
  if (!PageFixture::WaitUntil([&] { return !home->Directory().IsDirectoryRefreshBusy(); })) return false;
  auto task = home->Directory().RefreshDirectoryAsync();
  return PageFixture::WaitUntil([&] { return task.isFinished(); });
}

}  // namespace

class HomeListTests : public QObject {
  Q_OBJECT
  PageFixture f_;
  QList<core::LocalHost> local_;

  // Saves host "Lab" (777888999) here and registers it online with the test server,
  // at a loopback port nobody listens on.
  bool SaveLabOnlineAtTheServer() {
    core::SavedEntryStore().Save("777888999", "Lab", std::nullopt, false);
    return f_.Server().Control(
               "host",
               {{"code", "777888999"}, {"name", "Lab"}, {"address", "127.0.0.1"}, {"port", 1}, {"online", true}}) /
               100 ==
           2;
  }

 private slots:
  void initTestCase() {
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
    HomeDirectory::SetLocalSearch([this](const CancellationToken&) { return FromResult(local_); });
  }
  void init() {
    f_.Server().Control("reset-faults");
    f_.ResetData();
    local_.clear();
  }
  void cleanup() { f_.DropShell(); }

  void searchAndFilters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("favourites") << 0 << "" << QStringList{"444555666"};
    QTest::newRow("all, store order") << 2 << "" << QStringList{"123999000", "444555666", "111222333"};
    QTest::newRow("digits match codes") << 0 << "12 3" << QStringList{"123999000"};
    QTest::newRow("name without digits") << 1 << "stud" << QStringList{"111222333"};
    QTest::newRow("directory with search lists saved entries") << 3 << "living" << QStringList{"444555666"};
  }
  void searchAndFilters() {
    QFETCH(int, filter);
    QFETCH(QString, search);
    QFETCH(QStringList, codes);
    Seed();
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(filter);
    Touch(home).SearchBox()->setText(search);
    home->RebuildEntryCards();
    QStringList expected = codes;
    QStringList store;
    for (const auto& entry : (filter == 0 && search.isEmpty() ? core::SavedEntryStore().GetFavorites()
                                                              : core::SavedEntryStore().GetAll())) {
      if (expected.contains(entry.Code)) store << entry.Code;
    }
    QCOMPARE(Codes(home->GetOrderedEntries()), store);
    QCOMPARE(static_cast<int>(home->Layout().Cards().size()), codes.size());
  }

  void recordsBeforeAndAfterTheFirstMerge() {
    Seed();
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    HomeDirectory& directory = home->Directory();
    const auto entry = *core::SavedEntryStore().Get("123999000");
    const shell::HomeEntry before = home->MakeEntryRecord(entry);
    QVERIFY(!before.IsAvailable.has_value());
    QCOMPARE(before.DisplayName, QStringLiteral("123 999 000"));
    QVERIFY(!before.HasCustomName);
    QCOMPARE(before, home->MakeEntryRecord(entry));
    QCOMPARE(qHash(before), qHash(home->MakeEntryRecord(entry)));
    local_ = {core::LocalHost{"777888999", "Lab", "127.0.0.1", {}, true}};
    QVERIFY(PageFixture::WaitUntil([&] { return !directory.IsDirectoryRefreshBusy(); }));
    auto refresh = directory.RefreshDirectoryAsync();
    QVERIFY(directory.RefreshDirectoryAsync().isFinished());  // the second start returns at once
    QVERIFY(PageFixture::WaitUntil([&] { return refresh.isFinished(); }));
    const shell::HomeEntry after = home->MakeEntryRecord(entry);
    QCOMPARE(after.IsAvailable, std::optional<bool>(false));
    QVERIFY(after != before);
  }

  void failedLookupOnlineFlagsDoNotCount() {
    QVERIFY(SaveLabOnlineAtTheServer());
    local_ = {core::LocalHost{"777888999", "Lab", "127.0.0.1", {}, true}};
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    auto prefs = startup::LocalPreferences::Load().Clone();
    prefs.StartupQueryEnabled = true;
    prefs.Save();
    QVERIFY(Refresh(home));
    // The server reports it online: the server path wins.
    QVERIFY(!home->ConnectFlow().GetDirectAddress("777888999").has_value());
    QCOMPARE(f_.Shell()->ServiceReachable(), std::optional<bool>(true));
    // The server goes away: its old online flag no longer counts.
    QVERIFY(f_.Server().Control("fault",
                                {{"match", "api/directory"}, {"mode", "raw"}, {"status", 503}, {"body", "not json"}}) /
                100 ==
            2);
    QVERIFY(Refresh(home));
    QCOMPARE(home->ConnectFlow().GetDirectAddress("777888999"), std::optional<QString>("http://127.0.0.1:26997/"));
    f_.Server().Control("reset-faults");
    // Local results stop counting 90 s after the search.
    f_.Clock().Advance(HomeDirectory::LocalHostsFreshnessMs + 1);
    QVERIFY(home->Directory().FreshDirectoryResults().isEmpty());
  }

  // A hosts file that cannot be read is told at start, with where its original is
  // kept; one bad byte in one name costs no other host.
  void aHostsFileThatCannotBeReadIsToldAtStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("cards");
    QTest::newRow("not JSON") << QByteArray("{\"entries\":[{\"code\":\"111222333\"") << 0;
    QTest::newRow("invalid UTF-8 in one name")
        << QByteArray(
               "{\"entries\":[{\"code\":\"111222333\",\"displayName\":\"Studio\",\"isFavorite\":true},"
               "{\"code\":\"444555666\",\"displayName\":\"Caf\xe9\",\"isFavorite\":true}]}")
        << 2;
  }
  void aHostsFileThatCannotBeReadIsToldAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(int, cards);
    QTemporaryDir data;  // a data folder of its own: the hosts file is read at its first use
    core::CorePaths::SetDataDirectory(data.path());
    const auto restore = qScopeGuard([] { core::CorePaths::SetDataDirectory({}); });
    QFile file(core::CorePaths::FilePath(core::SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    f_.MakeShell(false);
    QTRY_VERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    const QStringList aside = QDir(data.path()).entryList({core::SavedEntryStore::FileName + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    QVERIFY2(f_.Shell()->ToastText()->text().contains(data.path() + "/" + aside[0]),
             qPrintable(f_.Shell()->ToastText()->text()));
    QFile kept(data.path() + "/" + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    f_.Home()->RebuildEntryCards();
    QCOMPARE(static_cast<int>(f_.Home()->Layout().Cards().size()), cards);
    f_.DropShell();
  }

  // An outage of the server's directory (it answers 503) or a local search that
  // could send nothing is not "no host online": the last known hosts stay and
  // the user is told, once per outage, that the list could not be updated.
  void anOutageKeepsTheLastKnownHostsAndSaysSo_data() {
    QTest::addColumn<QString>("outage");
    QTest::newRow("directory answers 503") << "directory";
    QTest::newRow("local search cannot send") << "local search";
  }
  void anOutageKeepsTheLastKnownHostsAndSaysSo() {
    QFETCH(QString, outage);
    QVERIFY(SaveLabOnlineAtTheServer());
    local_ = {core::LocalHost{"444555666", "Den", "127.0.0.1", {}, true}};
    auto prefs = startup::LocalPreferences::Load().Clone();
    prefs.StartupQueryEnabled = true;
    QVERIFY(prefs.Save());
    const auto restore = qScopeGuard([this] {
      f_.Server().Control("directory", {{"available", true}});
      HomeDirectory::SetLocalSearch([this](const CancellationToken&) { return FromResult(local_); });
    });
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    QVERIFY(Refresh(home));
    const auto online = [&](const QString& code) {
      const auto& hosts = home->Directory().HostsByCode();
      return hosts && hosts->count(code) != 0 && hosts->at(code).Online();
    };
    QVERIFY(online("777888999") && online("444555666"));
    f_.Shell()->Toast()->hide();

    if (outage == "directory") {
      QVERIFY(f_.Server().Control("directory", {{"available", false}}) / 100 == 2);
    } else {
      // The real search, aimed where its IPv4 socket can send nothing (no packet leaves).
      HomeDirectory::SetLocalSearch([](const CancellationToken& token) {
        core::DirectoryProbeOptions options;
        options.Target = "::1";
        options.ListenFor = std::chrono::milliseconds(100);
        return core::DirectoryProbe::RunAsync(options, token);
      });
    }
    QVERIFY(Refresh(home));
    QVERIFY(online("777888999") && online("444555666"));
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY2(f_.Shell()->ToastText()->text().startsWith("Could not update the list of hosts"),
             qPrintable(f_.Shell()->ToastText()->text()));
    // The same outage at the next refresh: nothing new to say.
    f_.Shell()->Toast()->hide();
    QVERIFY(Refresh(home));
    QVERIFY(f_.Shell()->Toast()->isHidden());
    QVERIFY(online("777888999") && online("444555666"));
  }

  void firstOnlineDirectoryHostSwitchesAnEmptyPageToTheDirectory() {
    QVERIFY(
        f_.Server().Control(
            "host",
            {{"code", "555000111"}, {"name", "Shared host"}, {"address", "127.0.0.1"}, {"port", 1}, {"online", true}}) /
            100 ==
        2);
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    QCOMPARE(home->GetSelectedFilter(), 0);
    QVERIFY(Refresh(home));
    // The lookup asks only for saved codes, so an empty store hears of no host.
    QCOMPARE(home->GetSelectedFilter(), 0);
    core::SavedEntryStore().Save("555000111", "", std::nullopt, false);
    core::SavedEntryStore().ToggleFavorite("555000111");
    core::SavedEntryStore().ToggleFavorite("555000111");
    home->RebuildEntryCards();
    QVERIFY(home->Layout().Cards().empty());
    QVERIFY(Refresh(home));
    QCOMPARE(home->GetSelectedFilter(), 3);
    QCOMPARE(Codes(home->GetOrderedEntries()), QStringList{"555000111"});
  }

  void editorSaveCases() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    core::SavedEntryStore store;
    // Eight digits: refused, nothing saved.
    home->ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt);
    QWidget* editor = f_.OverlayWith("entryEditor");
    editor->findChild<shell::KitTextInput*>("editorCode")->setText("1234 5678");
    editor->findChild<shell::KitButton*>("editorSave")->click();
    QVERIFY(f_.OverlayWith("entryEditor"));
    QVERIFY(store.GetAll().isEmpty());
    // Grouped digits with a secret: saved with remember on.
    editor->findChild<shell::KitTextInput*>("editorCode")->setText("123-456-789");
    editor->findChild<shell::KitTextInput*>("editorName")->setText("Office");
    editor->findChild<shell::KitTextInput*>("editorSecret")->setText("s3cret value");
    editor->findChild<shell::KitButton*>("editorSave")->click();
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QVERIFY(store.Get("123456789")->ProtectedSecret.has_value());
    QCOMPARE(home->GetSelectedFilter(), 2);
    // Adding the same code again with nothing typed keeps its name and secret.
    home->ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt);
    editor = f_.OverlayWith("entryEditor");
    editor->findChild<shell::KitTextInput*>("editorCode")->setText("123456789");
    editor->findChild<shell::KitButton*>("editorSave")->click();
    QCOMPARE(store.Get("123456789")->DisplayName, QStringLiteral("Office"));
    QCOMPARE(core::SavedEntry::GetSecret(store.Get("123456789")), QStringLiteral("s3cret value"));
    // Editing: an empty secret keeps the stored one; remember off drops it.
    home->ShowEntryEditor(store.Get("123456789"), std::nullopt, std::nullopt);
    editor = f_.OverlayWith("entryEditor");
    QVERIFY(!editor->findChild<shell::KitTextInput*>("editorCode"));
    editor->findChild<QCheckBox*>("editorRemember")->setChecked(false);
    editor->findChild<shell::KitButton*>("editorSave")->click();
    QVERIFY(!store.Get("123456789")->ProtectedSecret.has_value());
  }

  // The sheet's remove acts at once: the card goes, a toast names the host, and the
  // account hears of it.
  void removalFromTheSheetIsAtOnceAndReachesTheAccount_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void removalFromTheSheetIsAtOnceAndReachesTheAccount() {
    QFETCH(bool, tv);
    QVERIFY(f_.SignIn());
    core::SavedEntryStore().Save("321321321", "Old box", std::nullopt, false);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QVERIFY(home->Layout().CardFor("321321321"));
    QVERIFY(PageFixture::WaitUntil(
        [&] { return f_.Server().Query("entries", "email=" + Email).value("entries").toArray().size() >= 1; }));
    home->ShowEntryActions("321321321");
    QWidget* sheet = f_.OverlayWith("entryActions");
    QVERIFY(sheet);
    auto* remove = sheet->findChild<shell::KitButton*>("removeEntry");
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(!core::SavedEntryStore().Get("321321321"));
    QVERIFY(!f_.Shell()->IsOverlayOpen());  // no question in between
    QVERIFY(!home->Layout().CardFor("321321321"));
    QVERIFY(f_.Shell()->Toast()->isVisible() && !f_.Shell()->IsToastError());
    QVERIFY(f_.Shell()->ToastText()->text().contains("Old box"));
    QVERIFY(PageFixture::WaitUntil([&] {
      const auto entries = f_.Server().Query("entries", "email=" + Email).value("entries").toArray();
      for (const auto& entry : entries) {
        if (entry.toObject().value("code").toString() == "321321321") return false;
      }
      return true;
    }));
  }

  void statusRefreshQueuesOneRerunAndReportsFailures() {
    QVERIFY(f_.SignIn());
    f_.MakeShell(false);
    HomeDirectory& directory = f_.Home()->Directory();
    auto syncs = [&] {
      int count = 0;
      for (const auto& request : f_.Server().Query("log").value("requests").toArray()) {
        const QJsonObject r = request.toObject();
        if (r.value("path").toString().contains("api/entries") && r.value("method").toString() == "GET") ++count;
      }
      return count;
    };
    QVERIFY(PageFixture::WaitUntil([&] { return syncs() >= 1; }));
    QTest::qWait(300);
    const int before = syncs();
    directory.RefreshStatusAsync();
    directory.RefreshStatusAsync();  // asked for while the first runs: runs once after it
    directory.RefreshStatusAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return syncs() >= before + 2; }));
    // Idle again: the queued run is over and no further one is pending.
    QVERIFY(PageFixture::WaitUntil([&] { return !directory.IsStatusRefreshBusy(); }));
    QCOMPARE(syncs(), before + 2);
    // A failing sync is shown, not lost in the event loop.
    QVERIFY(f_.Server().Control("fault", {{"match", "api/entries"}, {"mode", "raw"}, {"status", 500}, {"count", 3}}) /
                100 ==
            2);
    f_.Shell()->ShowToast(QString(), false);
    directory.RefreshStatusAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return f_.Shell()->IsToastError(); }));
    QVERIFY(f_.Shell()->ToastText()->text().startsWith("Could not update the hosts of your account"));
    f_.Server().Control("reset-faults");
  }

  void initialFocusIsTheFirstCardInListOrder() {
    Seed();
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QApplication::processEvents();  // new cards show once the event loop has run
    QCOMPARE(home->GetInitialFocusTarget(), static_cast<QWidget*>(home->Layout().Cards().front().Root()));
    QCOMPARE(home->Layout().Cards().front().Entry().Code, Codes(home->GetOrderedEntries()).front());
  }

  void gridColumnsFollowTheWidth_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("touch 519") << false << 519 << 2;
    QTest::newRow("touch 520") << false << 520 << 3;
    QTest::newRow("touch 759") << false << 759 << 3;
    QTest::newRow("touch 760") << false << 760 << 4;
    QTest::newRow("tv 559") << true << 559 << 2;
    QTest::newRow("tv 560") << true << 560 << 3;
    QTest::newRow("tv 779") << true << 779 << 3;
    QTest::newRow("tv 780") << true << 780 << 4;
  }
  void gridColumnsFollowTheWidth() {
    QFETCH(bool, tv);
    QFETCH(int, width);
    QFETCH(int, columns);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    HomeLayout& layout = home->Layout();
    // Start from the other end so every row sees a change.
    QCOMPARE(dynamic_cast<HomeTvLayout*>(&home->Layout()) != nullptr, tv);
    layout.UpdateGridColumns(columns == 4 ? 100 : 2000);
    layout.UpdateGridColumns(width);
    QCOMPARE(layout.GridColumns(), columns);
  }

  void emptyStatesAndCounts() {
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    HomeLayout& layout = home->Layout();
    auto title = [&] { return layout.EntriesContent()->property("emptyTitle").toString(); };
    QCOMPARE(title(), QStringLiteral("No favourites yet"));
    QVERIFY(layout.CountLabel()->text().isEmpty());
    home->SetSelectedFilter(3);
    home->RebuildEntryCards();
    QCOMPARE(title(), QStringLiteral("Looking for hosts"));  // before the first merge
    QVERIFY(Refresh(home));
    QCOMPARE(title(), QStringLiteral("No host online"));
    home->SetSelectedFilter(1);
    Touch(home).SearchBox()->setText("nothing like it");
    QCOMPARE(title(), QStringLiteral("No match"));
    Touch(home).SearchBox()->clear();
    Seed();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QCOMPARE(layout.CountLabel()->text(), QStringLiteral("3 hosts"));
    home->SetSelectedFilter(0);
    home->RebuildEntryCards();
    QCOMPARE(layout.CountLabel()->text(), QStringLiteral("1 host"));
  }

  void tvSearchSelectsAllAndShowsAChip() {
    Seed();
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    QCOMPARE(home->GetSelectedFilter(), 0);
    home->Layout().ApplySearch("living");
    QCOMPARE(home->GetSelectedFilter(), 2);
    QCOMPARE(Codes(home->GetOrderedEntries()), QStringList{"444555666"});
    auto* chip = Tv(home).FilterChipHost()->findChild<shell::KitButton*>();
    QVERIFY(chip);
    chip->click();
    QVERIFY(PageFixture::WaitUntil([&] { return home->GetOrderedEntries().size() == 3; }));
    home->SetSelectedFilter(1);
    home->Layout().ApplySearch("");
    QCOMPARE(home->GetSelectedFilter(), 1);  // an empty search leaves the filter
  }

  // A full or read-only data folder: the favourite, the new host and the removal
  // each say they were not saved, in an error toast, never the done text.
  void savesThatDoNotReachTheDiskSaySo_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void savesThatDoNotReachTheDiskSaySo() {
    QFETCH(bool, tv);
    Seed();
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    WritesRefused refused(core::SavedEntryStore::FileName);
    const auto toast = [&] { return f_.Shell()->IsToastError() ? f_.Shell()->ToastText()->text() : QString(); };

    home->ToggleSavedEntryFlag("111222333");
    QVERIFY2(toast().startsWith("Could not save the favourite"), qPrintable(toast()));

    home->ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt);
    QWidget* editor = f_.OverlayWith("entryEditor");
    QVERIFY(editor);
    auto* code = editor->findChild<shell::KitTextInput*>("editorCode");
    code->setText("987654321");
    QTest::keyClick(code, Qt::Key_Return);  // saves in both layouts
    QVERIFY2(toast().startsWith("Could not save the host"), qPrintable(toast()));

    home->ShowEntryActions("444555666");
    QWidget* sheet = f_.OverlayWith("entryActions");
    QVERIFY(sheet);
    sheet->findChild<shell::KitButton*>("removeEntry")->click();
    QVERIFY2(toast().startsWith("Could not remove the host"), qPrintable(toast()));
  }

  // The editor over a keystore that fails: an edit that leaves the secret input
  // empty keeps the sealed secret byte for byte whatever the keystore says, and a
  // new secret that cannot be sealed says so, in a toast the user sees, and leaves
  // the secret stored before in place.
  void editorTellsWhatTheKeystoreDid_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("failProtect");
    QTest::addColumn<bool>("failUnprotect");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("secretAfter");  // read back once the keystore works again
    for (const bool tv : {false, true}) {
      const QString layout = tv ? "television" : "touch";
      QTest::newRow(qPrintable(layout + ", rename while the secret cannot be read"))
          << tv << true << false << true << QString() << "Host updated" << false << "0ld secret";
      QTest::newRow(qPrintable(layout + ", new secret that cannot be sealed"))
          << tv << true << true << false << QString("n3w secret") << "Could not remember the secret" << true
          << "0ld secret";
      QTest::newRow(qPrintable(layout + ", added with a secret that cannot be sealed"))
          << tv << false << true << false << QString("n3w secret") << "Could not remember the secret" << true << "";
    }
  }
  void editorTellsWhatTheKeystoreDid() {
    QFETCH(bool, tv);
    QFETCH(bool, editing);
    QFETCH(bool, failProtect);
    QFETCH(bool, failUnprotect);
    QFETCH(QString, typed);
    QFETCH(QString, toast);
    QFETCH(bool, error);
    QFETCH(QString, secretAfter);
    core::testing::FailingProtector::Installed keystore;
    core::SavedEntryStore store;
    const QString code = editing ? "123456789" : "987654321";
    if (editing) QVERIFY(store.Save(code, "Office", QString("0ld secret"), true));
    const auto sealedBefore = editing ? store.Get(code)->ProtectedSecret : std::nullopt;
    f_.MakeShell(tv);
    keystore->FailProtect(failProtect);
    keystore->FailUnprotect(failUnprotect);
    f_.Home()->ShowEntryEditor(editing ? store.Get(code) : std::nullopt, std::nullopt, std::nullopt);
    QWidget* editor = f_.OverlayWith("entryEditor");
    QVERIFY(editor);
    if (!editing) editor->findChild<shell::KitTextInput*>("editorCode")->setText(code);
    editor->findChild<shell::KitTextInput*>("editorName")->setText("Den");
    auto* secret = editor->findChild<shell::KitTextInput*>("editorSecret");
    secret->setText(typed);
    QTest::keyClick(secret, Qt::Key_Return);  // saves in both layouts
    QVERIFY(!f_.Shell()->IsOverlayOpen());
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY2(f_.Shell()->ToastText()->text().startsWith(toast), qPrintable(f_.Shell()->ToastText()->text()));
    QCOMPARE(f_.Shell()->IsToastError(), error);
    keystore->FailProtect(false);
    keystore->FailUnprotect(false);
    store.Remove("999999999");  // any write: what the file holds is read again first
    const auto entry = store.Get(code);
    QVERIFY(entry);
    QCOMPARE(entry->DisplayName, QStringLiteral("Den"));
    if (editing) QCOMPARE(entry->ProtectedSecret, sealedBefore);
    QCOMPARE(core::SavedEntry::GetSecret(entry), secretAfter);
  }

  // A sealed secret this device cannot open is not shown as remembered: the card
  // has no secret badge and the entry's sheet says it could not be read.
  void aSecretThatCannotBeReadIsNotShownAsRemembered_data() {
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("readable");
    QTest::newRow("touch, readable") << false << true;
    QTest::newRow("touch, cannot be read") << false << false;
    QTest::newRow("television, cannot be read") << true << false;
  }
  void aSecretThatCannotBeReadIsNotShownAsRemembered() {
    QFETCH(bool, tv);
    QFETCH(bool, readable);
    core::testing::FailingProtector::Installed keystore;
    QVERIFY(core::SavedEntryStore().Save("123456789", "Office", QString("0ld secret"), true));
    keystore->FailUnprotect(!readable);
    f_.MakeShell(tv);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    const auto* card = home->Layout().CardFor("123456789");
    QVERIFY(card);
    QCOMPARE(card->Root()->findChild<QWidget*>("secretIcon") != nullptr, readable);
    home->ShowEntryActions("123456789");
    QWidget* sheet = f_.OverlayWith("entryActions");
    QVERIFY(sheet);
    QString subtitle;
    for (auto* label : sheet->findChildren<QLabel*>()) {
      if (label->text().startsWith("Code ")) subtitle = label->text();
    }
    QCOMPARE(subtitle.contains("secret remembered"), readable);
    QCOMPARE(subtitle.contains("remembered secret could not be read"), !readable);
  }

  void favouriteToggleOnAnUnsavedCodeSavesIt() {
    f_.MakeShell(true);
    f_.Home()->ToggleSavedEntryFlag("909090909");
    const auto entry = core::SavedEntryStore().Get("909090909");
    QVERIFY(entry && entry->IsFavorite);
    QVERIFY(f_.Shell()->ToastText()->text().contains("909 090 909"));
  }

  void moreButtonTooltipShowsTheNameAsTyped() {
    core::SavedEntryStore().Save("111222333", "<b>Studio</b>", std::nullopt, false);
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QWidget* panel = home->Layout().CardFor("111222333")->Root()->parentWidget();
    auto* more = panel->findChild<shell::KitButton*>("moreButton");
    QVERIFY(more);
    // What a tooltip shows: rich text rendered, plain text as it stands.
    const QString tip = more->toolTip();
    const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    QCOMPARE(shown, QStringLiteral("More for <b>Studio</b>"));
  }

  void tvRebuildKeepsTheFocusedCard() {
    Seed();
    f_.MakeShell(true);
    HomePage* home = f_.Home();
    HomeLayout& layout = home->Layout();
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QApplication::processEvents();
    auto focusedCode = [] {
      QWidget* focused = QApplication::focusWidget();
      return focused ? focused->property("tag").toString() : QString();
    };
    const QString second = layout.Cards()[1].Entry().Code;
    layout.CardFor(second)->Root()->setFocus(Qt::OtherFocusReason);
    home->RebuildEntryCards();  // new card widgets: the focus follows the code
    QVERIFY(
        PageFixture::WaitUntil([&] { return focusedCode() == second && layout.CardFor(second)->Root()->hasFocus(); }));
    core::SavedEntryStore().Remove(second);
    home->RebuildEntryCards();  // its card is gone: the first card
    const QString first = layout.Cards().front().Entry().Code;
    QVERIFY(PageFixture::WaitUntil([&] { return focusedCode() == first; }));
    for (const auto& entry : core::SavedEntryStore().GetAll()) core::SavedEntryStore().Remove(entry.Code);
    home->RebuildEntryCards();  // no card left: the page's first focusable control
    QVERIFY(PageFixture::WaitUntil([&] {
      QWidget* focused = QApplication::focusWidget();
      return focused && home->isAncestorOf(focused) && focused == shell::UiKit::FindFocusableDescendant(home);
    }));
  }

  void pullPastTheTopRefreshes() {
    Seed();  // the lookup asks for saved codes
    f_.MakeShell(false);
    HomePage* home = f_.Home();
    PullToRefresh* pull = Touch(home).PullRefresh();
    QVERIFY(pull);
    auto lookups = [&] {
      int count = 0;
      for (const auto& request : f_.Server().Query("log").value("requests").toArray()) {
        if (request.toObject().value("path").toString().contains("api/directory")) ++count;
      }
      return count;
    };
    QVERIFY(PageFixture::WaitUntil([&] { return !home->Directory().IsDirectoryRefreshBusy(); }));
    const int before = lookups();
    QWidget* viewport = pull->ScrollArea()->viewport();
    // A drag through the window system from near the top down by `distance`, held
    // until the scroller has moved the content (it does so on its frame ticks), let go.
    auto drag = [&](int distance, int expected, QPoint from = {}) {
      if (from.isNull()) from = QPoint(viewport->width() / 2, 60);
      QTest::mousePress(viewport, Qt::LeftButton, {}, from);
      for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(viewport, from + QPoint(0, distance * step / 12));
        QTest::qWait(5);
      }
      const bool moved = PageFixture::WaitUntil([&] { return pull->PulledDistance() >= expected; }, 5000);
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, distance));
      return moved;
    };
    QVERIFY(drag(8, 0));  // a nudge is no pull
    QVERIFY(!pull->IsRefreshing());
    QVERIFY(drag(420, PullToRefresh::PullDistance));
    QVERIFY(pull->IsRefreshing());
    QVERIFY(pull->BusyIndicator()->isVisibleTo(f_.Window()));
    QVERIFY(PageFixture::WaitUntil([&] { return !pull->IsRefreshing(); }));
    QVERIFY(!pull->BusyIndicator()->isVisibleTo(f_.Window()));
    QCOMPARE(lookups(), before + 1);
    // A pull that starts on a card is a pull, not a tap on the card.
    home->SetSelectedFilter(2);
    home->RebuildEntryCards();
    QApplication::processEvents();
    shell::KitButton* card = home->Layout().Cards().front().Root();
    const QPoint onCard = card->mapTo(viewport, QPoint(card->width() / 2, 12));
    QVERIFY(viewport->rect().contains(onCard));
    QVERIFY(drag(420, PullToRefresh::PullDistance, onCard));
    QVERIFY(PageFixture::WaitUntil([&] { return !pull->IsRefreshing(); }));
    QApplication::processEvents();
    QVERIFY(!f_.Shell()->IsOverlayOpen());
  }

  // A rebuild replaces the page whole: nothing it made stays behind unplaced.
  void rebuildLeavesNoStrayWidgets_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void rebuildLeavesNoStrayWidgets() {
    QFETCH(bool, tv);
    f_.MakeShell(tv);
    auto rebuild = [&] {
      QPointer<HomePage> old(f_.Home());
      f_.Shell()->RebuildShell();
      const bool gone = PageFixture::WaitUntil([&] { return !old; });
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return gone;
    };
    QVERIFY(rebuild());
    const QWidgetList before = QApplication::topLevelWidgets();
    QVERIFY(rebuild());
    QVERIFY(rebuild());
    QStringList stray;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!before.contains(widget)) stray << QString::fromLatin1(widget->metaObject()->className());
    }
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(", ")));
  }

  void syncOverARebuildKeepsWhatItBrings() {
    // The account holds an entry this device lacks; its sync answers late.
    QVERIFY(f_.Server().Control(
                "account",
                {{"email", Email},
                 {"password", Password},
                 {"displayName", "Mara"},
                 {"statusFlag", true},
                 {"entries", QJsonArray{QJsonObject{{"code", "818181818"},
                                                    {"displayName", "Attic"},
                                                    {"updatedAt", QDateTime::currentMSecsSinceEpoch()}}}}}) == 200);
    QVERIFY(WaitFor(core::AccountService::Shared().SignInAsync(Email, Password, {}), std::chrono::seconds(10)));
    QVERIFY(f_.Server().Control("fault", {{"match", "api/entries"}, {"mode", "delay"}, {"delayMs", 400}}) / 100 == 2);
    f_.MakeShell(false);
    QVERIFY(f_.Home()->Directory().IsStatusRefreshBusy());
    QPointer<HomePage> old(f_.Home());
    f_.Shell()->RebuildShell();  // deletes the page whose sync runs
    QVERIFY(PageFixture::WaitUntil([&] { return !old; }));
    QVERIFY(PageFixture::WaitUntil([] { return core::SavedEntryStore().Get("818181818").has_value(); }));
    f_.Server().Control("reset-faults");
  }
};

}  // namespace brennix::app::pages

QTEST_MAIN(brennix::app::pages::HomeListTests)
#include "HomeListTests.moc"
