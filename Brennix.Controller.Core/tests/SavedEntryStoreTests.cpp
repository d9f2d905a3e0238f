#include <QtTest>

#include <thread>

#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/core/SecretProtection.h"

using namespace brennix::core;

namespace {
// Run as a child process: writes one entry into the given folder and exits.
int WriteAsAnotherProcess(const QString& dir) {
  CorePaths::SetDataDirectory(dir);
  SavedEntryStore store;
  store.Save("555555555", "From the first run", std::nullopt, false);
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
    QVERIFY(store.ToggleFavorite("123456789"));
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("pa55"));
    QVERIFY(!store.ToggleFavorite("123456789"));
    QVERIFY(store.ToggleFavorite("123456789"));
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("pa55"));

    store.Save("123456789", "Office", std::nullopt, false);
    const auto entry = store.Get("123456789");
    QCOMPARE(SavedEntry::GetSecret(entry), QString());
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
    QVERIFY(store.Get("123456789")->ProtectedSecret);
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString());
    store.Save("123456789", "Office", QString("new"), true);
    QCOMPARE(SavedEntry::GetSecret(store.Get("123456789")), QString("new"));
  }

  void markUsedCreatesAndOrdersTheRecentList() {
    SavedEntryStore store;
    store.Save("111111111", "Not used", std::nullopt, false);
    const SavedEntry created = store.MarkUsed("222222222", "Lab");
    QCOMPARE(created.DisplayName, QString("Lab"));
    store.MarkUsed("333333333", {});
    QCOMPARE(store.Get("333333333")->DisplayName, QString("333333333"));
    store.MarkUsed("222222222", {});  // name kept, now the most recent
    QCOMPARE(store.Get("222222222")->DisplayName, QString("Lab"));
    const auto recent = store.GetRecent();
    QCOMPARE(recent.size(), 2);
    QCOMPARE(recent[0].Code, QString("222222222"));
    QCOMPARE(recent[1].Code, QString("333333333"));
    QCOMPARE(store.GetAll().size(), 3);
  }

  // The clock may not move between two uses (coarse resolution) or may even be
  // behind a stored time: the latest use still comes first.
  void theLatestUseComesFirstWhateverTheClock() {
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
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.Save("12345678", "x", std::nullopt, false));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.MarkUsed("../../etc", "x"));
    QVERIFY(store.GetAll().isEmpty());
  }

  void instancesShareOneStore() {
    SavedEntryStore a;
    SavedEntryStore b;
    a.Save("123456789", "Shared", std::nullopt, false);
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
    file.write("{\"entries\": [ {\"code\": 5} ]}");
    file.close();
    SavedEntryStore store;
    QVERIFY(store.GetAll().isEmpty());
    store.Save("123456789", "New", std::nullopt, false);
    const QStringList aside = QDir(dir_->path()).entryList({SavedEntryStore::FileName + ".damaged-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir_->path() + "/" + aside[0]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"entries\": [ {\"code\": 5} ]}"));
    QVERIFY(QDir(dir_->path()).entryList({"*.tmp"}).isEmpty());  // no temporary left behind
  }

  void receivedValuesFromAnotherThreadAreSafe() {
    SavedEntryStore store;
    for (int i = 0; i < 5; ++i) store.MarkUsed(QString("10000000%1").arg(i), "E");
    std::atomic<bool> stop{false};
    std::thread client([&] {
      SavedEntryStore clientSide;
      for (int n = 0; n < 300; ++n) clientSide.SetReceivedValue(QString("10000000%1").arg(n % 5), QString::number(n));
      stop = true;
    });
    int rounds = 0;
    while (!stop || rounds < 10) {
      store.ToggleFavorite("100000001");
      store.Save("100000002", QString("Name %1").arg(rounds), std::nullopt, false);
      QCOMPARE(store.GetAll().size(), 5);
      ++rounds;
    }
    client.join();
    QCOMPARE(store.Get("100000004")->HostValue, std::optional<QString>("299"));
  }

  // Last: the sanitizer run refuses new threads once the process has forked.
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
    QCOMPARE(store.GetRecent().size(), 1);
    QCOMPARE(CoreSettingsStore().Current().OptionCode, QString("hevc"));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString writer = qEnvironmentVariable("BRENNIX_STORE_WRITER");
  if (!writer.isEmpty()) return WriteAsAnotherProcess(writer);
  SavedEntryStoreTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "SavedEntryStoreTests.moc"
