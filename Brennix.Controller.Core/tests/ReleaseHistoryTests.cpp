/*
 * Checks the release list, the stored mark of the last version seen and version parsing, with a
 * new temporary data folder for each test. init() points the static CorePaths at that folder, so a
 * second store instance in the same test shows what the first one wrote. The executable also
 * serves as its own child process: main() looks for a child case before it starts the tests and
 * answers with an exit code.
 */
#include <QtTest>

#include "UnprivilegedChild.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/ReleaseHistory.h"

using namespace brennix::core;
using namespace brennix::core::testing;

namespace {
std::vector<ReleaseEntry> History(int count) {
  std::vector<ReleaseEntry> list;
  for (int i = 1; i <= count; ++i) list.push_back({{1, i, 0}, QStringLiteral("1.%1").arg(i), {{"note", std::nullopt}}});
  return list;
}
QStringList Headings(const std::vector<ReleaseEntry>& list) {
  QStringList out;
  for (const auto& e : list) out << e.Heading;
  return out;
}
}  // namespace

class ReleaseHistoryTests : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    CorePaths::SetDataDirectory(dir_->path());
  }
  void cleanup() { CorePaths::SetDataDirectory({}); }

  void builtInHistoryIsConsistent() {
    const auto& entries = ReleaseHistory::Entries();
    QVERIFY(!entries.empty());
    QCOMPARE(entries.front().Version, ReleaseHistory::CurrentVersion());
    for (const auto& e : entries) QVERIFY(!e.Notes.empty());
  }

  void latestTakesTheNewestNotAheadOfCurrent() {
    auto history = History(25);
    std::reverse(history.begin(), history.end());  // any order in
    // Of 1.1 to 1.25, the entries 1.24 and 1.25 are ahead of the current version and drop out. The
    // 20 newest of the rest run from 1.23 down to 1.4.
    const auto latest = ReleaseHistory::Latest({1, 23, 0}, history, 20);
    QCOMPARE(latest.size(), size_t(20));
    QCOMPARE(latest.front().Heading, QString("1.23"));
    QCOMPARE(latest.back().Heading, QString("1.4"));
  }

  void unseenEntriesAndMarking() {
    const auto history = History(6);
    ReleaseNotesSeenStore first;
    QCOMPARE(Headings(first.GetUnseen({1, 5, 0}, history)), QStringList({"1.5"}));  // first run: this version only
    first.MarkSeen({1, 2, 0});
    // A new instance must read the mark from the data folder. With 1.2 seen and 1.5 current, 1.3
    // to 1.5 are left, newest first.
    QCOMPARE(Headings(ReleaseNotesSeenStore().GetUnseen({1, 5, 0}, history)), QStringList({"1.5", "1.4", "1.3"}));
    ReleaseNotesSeenStore store;
    store.MarkSeen({1, 5, 0});
    QVERIFY(ReleaseNotesSeenStore().GetUnseen({1, 5, 0}, history).empty());  // 1.6 is ahead of the release
    QCOMPARE(*ReleaseNotesSeenStore().LastSeen(), (ReleaseVersion{1, 5, 0}));
  }

  void damagedSeenFileReadsAsFirstRun() {
    QFile file(CorePaths::FilePath(ReleaseNotesSeenStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{{");
    file.close();
    QVERIFY(!ReleaseNotesSeenStore().LastSeen());
    QCOMPARE(QDir(dir_->path()).entryList({"*.damaged-*"}).size(), 1);
  }

  // In a child without root's capabilities, so that the folder's permissions bind in CI too.
  void unwritableFolderPropagatesAFileError() {
    QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ChildRun run = UnprivilegedChild::Run("mark seen", {{"DIR", dir_->path()}});
    // Write permission comes back before the first check, because a failing QVERIFY leaves the
    // method at once and the temporary folder must still be removable.
    QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Exit code 3 is the std::runtime_error branch in main(); 0 would mean that the write went
    // through.
    QVERIFY2(run.exitCode == 3, qPrintable(run.log));
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
  }

  void everyNoteGetsABadge_data() {
    QTest::addColumn<std::optional<QString>>("tag");
    QTest::addColumn<QString>("badge");
    QTest::newRow("none") << std::optional<QString>() << "Note";
    QTest::newRow("blank") << std::optional<QString>("  ") << "Note";
    QTest::newRow("new") << std::optional<QString>("NEW") << "New";
    QTest::newRow("fix") << std::optional<QString>("fix") << "Fixed";
    // A tag without a wording of its own is shown as given, with a capital first letter.
    QTest::newRow("other") << std::optional<QString>("security") << "Security";
  }
  void everyNoteGetsABadge() {
    QFETCH(std::optional<QString>, tag);
    QFETCH(QString, badge);
    QCOMPARE(ReleaseHistory::FormatEntryTag(tag), badge);
  }

  void versionsParse() {
    QCOMPARE(ReleaseVersion::Parse("1.4"), std::optional<ReleaseVersion>(ReleaseVersion{1, 4, 0}));
    QCOMPARE(ReleaseVersion::Parse(" 2.0.11 "), std::optional<ReleaseVersion>(ReleaseVersion{2, 0, 11}));
    QVERIFY(!ReleaseVersion::Parse("1"));
    QVERIFY(!ReleaseVersion::Parse("1.x"));
    // Parts compare as numbers: as text, "1.10" would come before "1.9".
    QVERIFY((ReleaseVersion{1, 10, 0}) > (ReleaseVersion{1, 9, 9}));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (UnprivilegedChild::CaseName()) {
    CorePaths::SetDataDirectory(UnprivilegedChild::Value("DIR"));
    try {
      ReleaseNotesSeenStore().MarkSeen({1, 0, 0});
      return 0;
    } catch (const std::runtime_error&) {
      return 3;
    }
  }
  ReleaseHistoryTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "ReleaseHistoryTests.moc"
