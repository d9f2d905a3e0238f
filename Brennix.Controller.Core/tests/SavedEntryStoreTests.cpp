/*
 * Checks the store of saved entries on real files: what it keeps, how it reads damaged data, and
 * how it behaves when several instances, threads or processes write at once. Each test gets its
 * own temporary folder through CorePaths, and cleanup() also puts the built-in secret protector
 * back, since both settings are shared by the whole process. Tests that change the file by hand do
 * so before a store reads it, or make a write afterwards so that it is read again. The
 * multi-process tests start this executable again, and an environment variable turns that run into
 * a writer.
 */
#include <QtTest>

#include <thread>

#include "FailingProtector.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/core/SecretProtection.h"

using namespace brennix::core;

namespace {
// Run as a child process: writes one entry into the given folder and exits; with
// a batch ("index,count"), saves count entries of its own one by one and changes
// one settings member, racing the other writers.
int WriteAsAnotherProcess(const QString& dir) {
  CorePaths::SetDataDirectory(dir);
  // Without the variable the split gives one empty string, so the size is 1 and the single-entry
  // run below is taken. "1,60" gives two parts and selects the batch.
  const QStringList batch = qEnvironmentVariable("BRENNIX_STORE_WRITER_BATCH").split(',');
  if (batch.size() == 2) {
    SavedEntryStore store;
    for (int n = 0; n < batch[1].toInt(); ++n) {
      // The writer's digit and the counter padded to eight digits make a nine-digit code: writer 1
      // at n = 7 saves "100000007". The different first digits keep the writers' codes apart.
      if (!store.Save(QString("%1%2").arg(batch[0]).arg(n, 8, 10, QChar('0')), "There", std::nullopt, false)) return 1;
    }
    CoreSettingsStore settings;
    CoreSettings s = settings.Current().Clone();
    // Writer 1 changes only OptionCode and writer 2 only SessionFlag, each on a clone that may be
    // older than the other's save. Any further writer saves its clone unchanged, which must not
    // undo either of them.
    if (batch[0] == "1") s.OptionCode = "hevc";
    if (batch[0] == "2") s.SessionFlag = true;
    return settings.Save(s) ? 0 : 1;
  }
  SavedEntryStore store;
  store.Save("555555555", "From the first run", std::nullopt, false);
  // The empty name leaves the saved one in place; anotherProcessSeesTheSameData() checks that.
  store.MarkUsed("555555555", {});
  store.SetReceivedValue("555555555", "v-1");
  CoreSettingsStore settings;
  CoreSettings s = settings.Current().Clone();
  s.OptionCode = "hevc";
  settings.Save(s);
  return 0;
}
}  // namespace

class SavedEntryStoreTests : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    CorePaths::SetDataDirectory(dir_->path());
  }
  // Both settings are static and would otherwise carry over into the next test. Configuring a null
  // protector brings back the built-in one.
  void cleanup() {
    SecretProtection::Configure(nullptr);
    CorePaths::SetDataDirectory({});
  }

  void emptyStoreGivesEmptyLists() {
    SavedEntryStore store;
    QVERIFY(store.GetAll().isEmpty());
    QVERIFY(store.GetFavorites().isEmpty());
    QVERIFY(store.GetRecent().isEmpty());
    QVERIFY(!store.Get("123456789"));
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString());
    QCOMPARE(store.ToggleFavorite("123456789"), false);
  }

  void forgettingTheSecretKeepsTheFavouriteAndTogglingKeepsTheSecret() {
    SavedEntryStore store;
    store.Save("123456789", "Office", QString("pa55"), true);
    // ToggleFavorite returns the new state, so the three calls give true, false and true, and the
    // entry ends as a favourite for the checks below.
    QVERIFY(store.ToggleFavorite("123456789"));
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("pa55"));
    QVERIFY(!store.ToggleFavorite("123456789"));
    QVERIFY(store.ToggleFavorite("123456789"));
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("pa55"));

    // Saving without a secret and without remembering drops the stored secret, but the favourite
    // mark is not part of what Save changes.
    store.Save("123456789", "Office", std::nullopt, false);
    const auto entry = store.Get("123456789");
    QCOMPARE(SavedEntry::GetSecret(entry), QString());
    // The sealed text itself has to be gone. A null from GetSecret alone would not show that,
    // since it also stands for a sealed text that cannot be opened.
    QVERIFY(!entry->ProtectedSecret);
    QVERIFY(entry->IsFavorite);
    QCOMPARE(store.GetFavorites().size(), 1);
  }

  void secretsAreStoredOnlyProtected() {
    SavedEntryStore store;
    store.Save("123456789", "Office", QString("very-secret-text"), true);
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("very-secret-text"));
    // A key that no longer exists (keystore reset) reads as no secret, not an error.
    SecretProtection::Configure(SecretProtection::MakeInMemoryProtector());
    // The sealed text is still in the entry although the new protector has another key; only
    // opening it gives nothing. Saving a new secret then replaces it with one that opens.
    QVERIFY(store.Get("123456789")->ProtectedSecret);
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString());
    store.Save("123456789", "Office", QString("new"), true);
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("new"));
  }

  // What the keystore cannot seal or open is never lost nor reported kept: the
  // sealed text stored before stays byte for byte unless a new one was sealed or
  // the user dropped it, and the caller hears when a new secret was not sealed.
  void aSecretTheKeystoreCannotSealOrOpenIsNeverLost_data() {
    QTest::addColumn<bool>("failProtect");
    QTest::addColumn<bool>("failUnprotect");
    QTest::addColumn<QString>("secret");  // null: none given
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("sealedAfter");  // "old", "new" or "none"
    QTest::addColumn<bool>("reportedRemembered");
    QTest::newRow("rename, keystore cannot open") << false << true << QString() << true << "old" << true;
    // An empty secret counts as none given: with remember set, the old sealed text stays and is
    // reported as remembered.
    QTest::newRow("rename with an empty secret, keystore down") << true << true << QString("") << true << "old" << true;
    // The old sealed text stays in the file, yet the call reports false, because the secret the
    // user just gave was not the one kept.
    QTest::newRow("new secret, keystore cannot seal") << true << false << QString("n3w") << true << "old" << false;
    QTest::newRow("new secret, keystore works") << false << false << QString("n3w") << true << "new" << true;
    // Dropping a secret needs no keystore, so it works while both directions fail. It reports true
    // because there was no new secret that failed to be kept.
    QTest::newRow("forget, keystore down") << true << true << QString() << false << "none" << true;
  }
  void aSecretTheKeystoreCannotSealOrOpenIsNeverLost() {
    QFETCH(bool, failProtect);
    QFETCH(bool, failUnprotect);
    QFETCH(QString, secret);
    QFETCH(bool, remember);
    QFETCH(QString, sealedAfter);
    QFETCH(bool, reportedRemembered);
    testing::FailingProtector::Installed keystore;
    SavedEntryStore store;
    QVERIFY(store.Save("123456789", "Office", QString("0ld"), true));
    // Kept as sealed text, so that the later comparison covers the stored characters and not just
    // the secret they open to.
    const QString oldSealed = *store.Get("123456789")->ProtectedSecret;
    keystore->FailProtect(failProtect);
    keystore->FailUnprotect(failUnprotect);
    // Starts as the opposite of the expected value, so a Save that never sets it fails the
    // comparison.
    bool remembered = !reportedRemembered;
    // A null QString stands for no secret and becomes nullopt; QString("") is empty but not null
    // and is passed on as an empty secret. The two rows of the table depend on this difference.
    QVERIFY(store.Save("123456789", "Renamed", secret.isNull() ? std::nullopt : std::optional<QString>(secret),
                       remember, &remembered));
    QCOMPARE(remembered, reportedRemembered);
    // The keystore works again before the checks, otherwise GetSecret could not show that the old
    // secret still opens.
    keystore->FailProtect(false);
    keystore->FailUnprotect(false);
    store.Remove("999999999");  // any write: what the file holds is read again first
    const auto entry = store.Get("123456789");
    QCOMPARE(entry->DisplayName, QString("Renamed"));
    if (sealedAfter == "old") {
      QCOMPARE(entry->ProtectedSecret, std::optional<QString>(oldSealed));
      QCOMPARE(SavedEntry::GetSecret(entry), QString("0ld"));
    } else if (sealedAfter == "new") {
      QCOMPARE(SavedEntry::GetSecret(entry), secret);
    } else {
      QVERIFY(!entry->ProtectedSecret);
    }
  }

  // A remembered secret copied into another entry of the file does not open there.
  void aSecretOpensOnlyForItsOwnEntry() {
    {
      SavedEntryStore store;
      store.Save("111111111", "Mine", QString("pa55"), true);
      store.Save("222222222", "Other", std::nullopt, false);
    }
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray entries = root.value("entries").toArray();
    // The test counts on the file listing the entries in the order they were saved: index 0 is
    // 111111111 with the secret, index 1 is 222222222 without one.
    QJsonObject other = entries[1].toObject();
    other.insert("protectedSecret", entries[0].toObject().value("protectedSecret"));
    // Qt's JSON values are copies, so the changed object has to go back into the array and the
    // array back into the root before writing.
    entries[1] = other;
    root.insert("entries", entries);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(root).toJson());
    file.close();
    SavedEntryStore store;
    store.Remove("333333333");  // any write: the file is read again first
    QCOMPARE(SavedEntry::GetSecret(store.Get("111111111")), QString("pa55"));
    // The copied text was read and is present, so the null secret on the next line comes from
    // opening it under another code, not from a skipped field.
    QVERIFY(store.Get("222222222")->ProtectedSecret);
    QCOMPARE(SavedEntry::GetSecret(store.Get("222222222")), QString());
  }

  void markUsedCreatesAndOrdersTheRecentList() {
    SavedEntryStore store;
    store.Save("111111111", "Not used", std::nullopt, false);
    // MarkUsed creates the entry when the code is unknown. Given no name, as for 333333333 below,
    // it uses the code as the display name.
    const SavedEntry created = store.MarkUsed("222222222", "Lab");
    QCOMPARE(created.DisplayName, QString("Lab"));
    store.MarkUsed("333333333", {});
    QCOMPARE(store.Get("333333333")->DisplayName, QString("333333333"));
    store.MarkUsed("222222222", {});  // name kept, now the most recent
    QCOMPARE(store.Get("222222222")->DisplayName, QString("Lab"));
    const auto recent = store.GetRecent();
    // 111111111 was saved but never used, so it is missing from the recent list while GetAll still
    // counts it.
    QCOMPARE(recent.size(), 2);
    QCOMPARE(recent[0].Code, QString("222222222"));
    QCOMPARE(recent[1].Code, QString("333333333"));
    QCOMPARE(store.GetAll().size(), 3);
  }

  // The clock may not move between two uses (coarse resolution) or may even be
  // behind a stored time: the latest use still comes first.
  void theLatestUseComesFirstWhateverTheClock() {
    // One hour ahead, in milliseconds. With the plain clock time both later uses would sort behind
    // this stored one; the expected order is 555555555, 999999999, 111111111, the latest call
    // first.
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"entries\":[{\"code\":\"111111111\",\"displayName\":\"A\",\"lastUsedAt\":%1}]}")
                   .arg(ahead)
                   .toUtf8());
    file.close();
    SavedEntryStore store;
    store.MarkUsed("999999999", "Z");
    store.MarkUsed("555555555", "M");
    const auto recent = store.GetRecent();
    QCOMPARE(recent.size(), 3);
    QCOMPARE(recent[0].Code, QString("555555555"));
    QCOMPARE(recent[1].Code, QString("999999999"));
    QCOMPARE(recent[2].Code, QString("111111111"));
  }

  void saveKeepsTheHostValueAndFavourite() {
    SavedEntryStore store;
    store.MarkUsed("123456789", "A");
    store.SetReceivedValue("123456789", "host-value");
    store.ToggleFavorite("123456789");
    // Save takes no host value and no favourite mark, so both must be carried over from the entry
    // already stored while the name changes from A to B.
    store.Save("123456789", "B", std::nullopt, false);
    const auto e = store.Get("123456789");
    QCOMPARE(e->DisplayName, QString("B"));
    QCOMPARE(e->HostValue, std::optional<QString>("host-value"));
    QVERIFY(e->IsFavorite);
    store.Remove("123456789");
    QVERIFY(!store.Get("123456789"));
  }

  void codesMustBeNineDigits() {
    SavedEntryStore store;
    // One digit short here and one too many below. Save answers a bad code with false, while
    // MarkUsed throws std::invalid_argument, so callers have to handle the two differently.
    QVERIFY(!store.Save("12345678", "x", std::nullopt, false));  // refused, never thrown
    QVERIFY(!store.Save("1234567890", "x", QString("secret"), true));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.MarkUsed("../../etc", "x"));
    QVERIFY(store.GetAll().isEmpty());
  }

  void instancesShareOneStore() {
    SavedEntryStore a;
    SavedEntryStore b;
    a.Save("123456789", "Shared", std::nullopt, false);
    // No reload is called between the two instances: a change made through one is visible through
    // the other at once, in both directions.
    QCOMPARE(b.Get("123456789")->DisplayName, QString("Shared"));
    b.ToggleFavorite("123456789");
    QVERIFY(a.Get("123456789")->IsFavorite);
    // Snapshots do not move with later changes.
    const auto before = a.GetAll();
    b.Remove("123456789");
    QCOMPARE(before.size(), 1);
    QVERIFY(a.GetAll().isEmpty());
  }

  void damagedFileIsMovedAsideNotOverwritten() {
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Valid JSON, but the only record has a number where the code should be a string, so no entry
    // can be read from it.
    file.write("{\"entries\": [ {\"code\": 5} ]}");
    file.close();
    SavedEntryStore store;
    QVERIFY(store.GetAll().isEmpty());
    // This write would replace the damaged content if it had not been set aside first.
    store.Save("123456789", "New", std::nullopt, false);
    const QStringList aside = QDir(dir_->path()).entryList({SavedEntryStore::FileName + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir_->path() + "/" + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"entries\": [ {\"code\": 5} ]}"));
    QVERIFY(QDir(dir_->path()).entryList({"*.tmp"}).isEmpty());  // no temporary left behind
  }

  void oneBadRecordIsSkippedAndTheRestKept() {
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the first and the last entry are usable. The others have a letter in the code, a string
    // as the favourite mark, or are a number instead of an object. Of the two removals, the one
    // whose time is a word is skipped, which leaves one pending.
    const QByteArray content =
        "{\"entries\":[{\"code\":\"111111111\",\"displayName\":\"First\",\"protectedSecret\":\"bm1xx\"},"
        "{\"code\":\"22222222x\",\"displayName\":\"Bad code\"},"
        "{\"code\":\"333333333\",\"isFavorite\":\"yes\"},"
        "7,"
        "{\"code\":\"444444444\",\"displayName\":\"Last\",\"isFavorite\":true}],"
        "\"removed\":[{\"code\":\"555555555\",\"removedAt\":\"soon\"},{\"code\":\"666666666\",\"removedAt\":5}]}";
    file.write(content);
    file.close();
    SavedEntryStore store;
    const auto all = store.GetAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].Code, QString("111111111"));
    // The sealed text is handed over as the file holds it; reading an entry does not require that
    // its secret can be opened.
    QCOMPARE(all[0].ProtectedSecret, std::optional<QString>("bm1xx"));
    QCOMPARE(all[1].Code, QString("444444444"));
    QVERIFY(all[1].IsFavorite);
    QCOMPARE(int(store.PendingRemovals().size()), 1);
    // The file as it was stays beside the store: what was skipped is not lost.
    const QStringList aside = QDir(dir_->path()).entryList({SavedEntryStore::FileName + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir_->path() + "/" + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    QVERIFY(QFile::exists(CorePaths::FilePath(SavedEntryStore::FileName)));
  }

  // What could not be read is told once, with where the original bytes are kept;
  // one bad byte in one name costs no other host.
  void whatCouldNotBeReadIsToldOnceWithTheOriginalKept_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("names");
    // Text that is not JSON as a whole gives no entries, and the file is set aside. In the other
    // rows some records can be read, so the store goes on with them and keeps a copy of the
    // original.
    QTest::newRow("not JSON") << QByteArray("{\"entries\": [") << int(DataFileNotice::Kind::SetAside) << QStringList{};
    QTest::newRow("a record that cannot be read")
        << QByteArray("{\"entries\":[{\"code\":\"111111111\",\"displayName\":\"Office\"},{\"code\":7}]}")
        << int(DataFileNotice::Kind::CopyKept) << QStringList{"Office"};
    // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, while C3 89 is a proper É and stays.
    // A hex escape takes in every hex digit that follows, so the space and the "t" after the
    // escapes are what ends them.
    QTest::newRow("invalid UTF-8 in one name")
        << QByteArray(
               "{\"entries\":[{\"code\":\"111111111\",\"displayName\":\"Office\"},"
               "{\"code\":\"222222222\",\"displayName\":\"Caf\xe9 bar\"},"
               "{\"code\":\"333333333\",\"displayName\":\"\xc3\x89tage\"}]}")
        << int(DataFileNotice::Kind::CopyKept) << QStringList{"Caf\uFFFD bar", "Office", "\u00C9tage"};
  }
  void whatCouldNotBeReadIsToldOnceWithTheOriginalKept() {
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QStringList, names);
    (void)DataFileNotices::Take();
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    SavedEntryStore store;
    QStringList shown;
    for (const auto& entry : store.GetAll()) shown.append(entry.DisplayName);
    // The expected names are not in file order: the file lists Office first, but the entry
    // starting with "Caf" comes before it.
    QCOMPARE(shown, names);
    QVERIFY(store.Save("444444444", "New", std::nullopt, false));
    QVERIFY(SavedEntryStore().Get("444444444"));

    const QStringList aside = QDir(dir_->path()).entryList({SavedEntryStore::FileName + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    const QString keptAs = dir_->path() + "/" + aside[0];
    QFile kept(keptAs);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    // One notice is expected even though a second store instance has opened the file and a save
    // has gone through since the damage was found.
    const std::vector<DataFileNotice> notices = DataFileNotices::Take();
    QCOMPARE(int(notices.size()), 1);
    QCOMPARE(int(notices[0].kind), kind);
    QCOMPARE(notices[0].fileName, SavedEntryStore::FileName);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which would make two spellings of one file differ.
    QCOMPARE(QFileInfo(notices[0].keptAs).canonicalFilePath(), QFileInfo(keptAs).canonicalFilePath());
    QVERIFY(DataFileNotices::Text(notices[0]).contains(notices[0].keptAs));
  }

  void aChangeThatCannotBeWrittenIsKeptForTheRun() {
    // A plain file stands where a folder is needed, so the data folder below it cannot be created.
    // Unlike folder permissions, this also holds when the tests run as root.
    QFile blocker(dir_->path() + "/not-a-folder");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CorePaths::SetDataDirectory(dir_->path() + "/not-a-folder/data");
    SavedEntryStore store;
    QVERIFY(!store.Save("123456789", "Kept", std::nullopt, false));  // not written, and says so
    QCOMPARE(store.Get("123456789")->DisplayName, QString("Kept"));
    // Starts as true to prove that the call sets it. The return value is the new favourite state,
    // so a failed write can only be told through this flag.
    bool written = true;
    QVERIFY(store.ToggleFavorite("123456789", &written));
    QVERIFY(!written);
    QCOMPARE(store.GetFavorites().size(), 1);
  }

  void receivedValuesFromAnotherThreadAreSafe() {
    SavedEntryStore store;
    for (int i = 0; i < 5; ++i) store.MarkUsed(QString("10000000%1").arg(i), "E");
    std::atomic<bool> stop{false};
    std::thread client([&] {
      SavedEntryStore clientSide;
      // The codes go round 100000000 to 100000004. The last round, n = 299, falls on 299 % 5 = 4,
      // so 100000004 must end with "299".
      for (int n = 0; n < 300; ++n) clientSide.SetReceivedValue(QString("10000000%1").arg(n % 5), QString::number(n));
      stop = true;
    });
    int rounds = 0;
    // At least ten rounds run even if the other thread is done early, and the loop goes on for as
    // long as that thread is writing.
    while (!stop || rounds < 10) {
      store.ToggleFavorite("100000001");
      store.Save("100000002", QString("Name %1").arg(rounds), std::nullopt, false);
      // Both threads only change the five entries made above, so another count would mean that one
      // was lost or doubled.
      QCOMPARE(store.GetAll().size(), 5);
      ++rounds;
    }
    client.join();
    QCOMPARE(store.Get("100000004")->HostValue, std::optional<QString>("299"));
  }

  // Last: the sanitizer run refuses new threads once the process has forked.
  void processesSavingAtOnceLoseNothing() {
    constexpr int kProcesses = 3;
    constexpr int kSaves = 60;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
      auto child = std::make_unique<QProcess>();
      // The child inherits the environment and gets two more variables: the folder makes its
      // main() act as a writer, and the batch, such as "1,60", sets its digit and its count.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("BRENNIX_STORE_WRITER", dir_->path());
      env.insert("BRENNIX_STORE_WRITER_BATCH", QString("%1,%2").arg(p + 1).arg(kSaves));
      child->setProcessEnvironment(env);
      child->start(QCoreApplication::applicationFilePath(), {});
      QVERIFY(child->waitForStarted(10000));
      children.push_back(std::move(child));
    }
    // This process writes at the same time.
    SavedEntryStore store;
    // This process uses the first digit 9, which none of the children has, so the four sets of
    // codes do not overlap.
    for (int n = 0; n < kSaves; ++n)
      QVERIFY(store.Save(QString("9%1").arg(n, 8, 10, QChar('0')), "Here", std::nullopt, false));
    for (auto& child : children) {
      QVERIFY(child->waitForFinished(60000));
      QCOMPARE(child->exitCode(), 0);
    }
    // 900000000 was already saved at n = 0, so this write adds no entry. The total stays (3 + 1) *
    // 60 = 240, both in the store and in the file.
    store.MarkUsed("900000000", {});  // a write reads what the others wrote
    QCOMPARE(store.GetAll().size(), (kProcesses + 1) * kSaves);
    QFile file(CorePaths::FilePath(SavedEntryStore::FileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("entries").toArray().size(),
             (kProcesses + 1) * kSaves);
    // Each of the two members was changed by a different child, so finding both shows that neither
    // settings save overwrote the other.
    QCOMPARE(CoreSettingsStore().Current().OptionCode, QString("hevc"));
    QVERIFY(CoreSettingsStore().Current().SessionFlag);
  }

  void anotherProcessSeesTheSameData() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRENNIX_STORE_WRITER", dir_->path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    SavedEntryStore store;
    const auto e = store.Get("555555555");
    QVERIFY(e);
    QCOMPARE(e->DisplayName, QString("From the first run"));
    QCOMPARE(e->HostValue, std::optional<QString>("v-1"));
    // MarkUsed in the child put the entry on the recent list, and that has to survive the change
    // of process too.
    QCOMPARE(store.GetRecent().size(), 1);
    QCOMPARE(CoreSettingsStore().Current().OptionCode, QString("hevc"));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Checked before any test runs: a child that went on to the tests would start children of its
  // own.
  const QString writer = qEnvironmentVariable("BRENNIX_STORE_WRITER");
  if (!writer.isEmpty()) return WriteAsAnotherProcess(writer);
  SavedEntryStoreTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "SavedEntryStoreTests.moc"
