/*
 * Exercises the settings store against real files: loading, normalising, rejecting damaged
 * content, saving and merging, and the choice of the data folder. A test typically plants
 * something at the settings path, constructs a store, then checks both Current() and what is left
 * in the folder. That folder is process-wide state set through CorePaths, so it has to be in place
 * before a store is used. Stores in one process also share values that could not be written, so a
 * new store object alone does not prove a read from disk.
 */
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "brennix/core/AccountService.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/protocol/ServerAddress.h"

using namespace brennix::core;
using brennix::protocol::ServerAddress;

class CoreSettingsTests : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  // Qt Test calls this before each test function and each data row, so a row starts with an empty
  // folder and the counts of moved-aside files begin at zero.
  void init() {
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes the earlier row's
    // files.
    dir_ = std::make_unique<QTemporaryDir>();
    CorePaths::SetDataDirectory(dir_->path());
  }
  void cleanup() { CorePaths::SetDataDirectory({}); }

  void noConfiguredAddressMeansTheDefaultServer() {
    CoreSettingsStore store;
    QCOMPARE(store.Current(), CoreSettings{});
    QCOMPARE(ServerAddress::OrDefault(store.Current().ServerAddress),
             ServerAddress::Normalize(ServerAddress::Default()));
    // The address must be available even when the service is constructed with a null argument.
    QCOMPARE(AccountService(nullptr).ServerAddress(), ServerAddress::Normalize(ServerAddress::Default()));
  }

  void savingOneMemberLeavesTheOthersAndANewStoreSeesIt() {
    CoreSettingsStore store;
    CoreSettings first = store.Current().Clone();
    // Normalising trims the surrounding blanks and adds the closing slash that the comparison
    // below expects.
    first.ServerAddress = ServerAddress::Normalize("  http://10.1.2.3:8080/base  ");
    first.SessionFlag = true;
    store.Save(first);
    // Cloned after the first save, so this copy already carries the address and the flag, and
    // saving it must not lose them.
    CoreSettings second = store.Current().Clone();
    second.OptionCode = "av1";
    store.Save(second);
    const CoreSettings now = CoreSettingsStore().Current();
    QCOMPARE(now.ServerAddress, QString("http://10.1.2.3:8080/base/"));
    QCOMPARE(now.OptionCode, QString("av1"));
    QVERIFY(now.SessionFlag);
  }

  // Unknown codes and unknown members are tolerated, and the file stays. A known member of the
  // wrong type, broken JSON or a root that is not an object condemns the whole file: it is renamed
  // and the defaults apply.
  void storedFileIsReadStrictly_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("movedAside");
    QTest::addColumn<QString>("optionCode");
    QTest::newRow("good") << QByteArray(
                                 "{\"serverAddress\":\"https://a.net/\",\"optionCode\":\"hevc\",\"sessionFlag\":true}")
                          << false << "hevc";
    QTest::newRow("unknown code normalised") << QByteArray("{\"optionCode\":\"mpeg2\"}") << false << "auto";
    QTest::newRow("unknown members ignored") << QByteArray("{\"later\":1,\"optionCode\":\"h264\"}") << false << "h264";
    QTest::newRow("null flag") << QByteArray("{\"sessionFlag\":null}") << true << "auto";
    QTest::newRow("fractional version") << QByteArray("{\"version\":1.5}") << true << "auto";
    QTest::newRow("not json") << QByteArray("server=x") << true << "auto";
    QTest::newRow("array") << QByteArray("[]") << true << "auto";
  }
  void storedFileIsReadStrictly() {
    QFETCH(QByteArray, content);
    QFETCH(bool, movedAside);
    QFETCH(QString, optionCode);
    QFile file(CorePaths::FilePath(CoreSettingsStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The store has to load before the folder is listed, because loading is what moves a bad file
    // aside.
    QCOMPARE(CoreSettingsStore().Current().OptionCode, optionCode);
    QCOMPARE(QDir(dir_->path()).entryList({"*.damaged-*"}).size(), movedAside ? 1 : 0);
  }

  // Whatever stands at the file's name that is not a plain file is unreadable: it
  // is moved aside (the link itself, never its target), at once and without
  // reading from it, and the defaults apply.
  void onlyARegularFileIsRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to an endless device") << "zero";
    QTest::newRow("link to a good file") << "link";
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("folder") << "folder";
  }
  void onlyARegularFileIsRead() {
    QFETCH(QString, kind);
    const QString path = CorePaths::FilePath(CoreSettingsStore::FileName);
    // The POSIX calls below take bytes in the file system's encoding, not a QString.
    const QByteArray name = QFile::encodeName(path);
    const QString good = dir_->path() + "/elsewhere.json";
    if (kind == "zero") QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
    if (kind == "link") {
      QFile target(good);
      QVERIFY(target.open(QIODevice::WriteOnly));
      target.write("{\"optionCode\":\"av1\"}");
      target.close();
      QCOMPARE(::symlink(QFile::encodeName(good).constData(), name.constData()), 0);
    }
    // Opening a FIFO for reading normally blocks until a writer appears, so the store must
    // recognise the file type first.
    if (kind == "fifo") QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    if (kind == "folder") QVERIFY(QDir().mkdir(path));
    QElapsedTimer timer;
    timer.start();
    CoreSettingsStore store;
    QCOMPARE(store.Current(), CoreSettings{});
    QVERIFY(timer.elapsed() < 5000);
    // QDir::System is needed because FIFOs and links to devices are left out of a listing without
    // it.
    QCOMPARE(QDir(dir_->path()).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System).size(), 1);
    if (kind == "link") QVERIFY(QFile::exists(good));  // the target stays where it was
    // The next save writes a plain file in its place.
    CoreSettings next = store.Current().Clone();
    next.OptionCode = "h264";
    QVERIFY(store.Save(next));
    // isFile() follows links, so a link to a regular file would pass it; the second check rules
    // that out.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
  }

  void aFileLargerThanTheLimitIsNotRead() {
    QFile file(CorePaths::FilePath(CoreSettingsStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray big = "{\"optionCode\":\"av1\",\"padding\":\"";
    // The result is valid JSON of just over 5 MiB, so "auto" below can come from the size check
    // but not from a parse error.
    big += QByteArray(5 * 1024 * 1024, 'x') + "\"}";
    file.write(big);
    file.close();
    QCOMPARE(CoreSettingsStore().Current().OptionCode, QString("auto"));
    QCOMPARE(QDir(dir_->path()).entryList({"*.damaged-*"}).size(), 1);
  }

  void settingsThatCannotBeWrittenStayForTheRun() {
    QFile blocker(dir_->path() + "/not-a-folder");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file stands where a parent folder is needed, so creating the data folder fails
    // whatever the user's permissions are.
    CorePaths::SetDataDirectory(dir_->path() + "/not-a-folder/data");
    CoreSettingsStore store;
    CoreSettings next = store.Current().Clone();
    next.OptionCode = "av1";
    QVERIFY(!store.Save(next));  // refused by its result, never thrown
    // A different store object sees the refused value, so it is kept outside the store that tried
    // to save it.
    QCOMPARE(CoreSettingsStore().Current().OptionCode, QString("av1"));
  }

  // Another process changed one member since this one loaded: saving another
  // member keeps that change.
  void aSaveKeepsAnotherWritersChange() {
    CoreSettingsStore store;
    const CoreSettings loaded = store.Current();
    QFile file(CorePaths::FilePath(CoreSettingsStore::FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"serverAddress\":\"https://other.example/\",\"optionCode\":\"auto\"}");
    file.close();
    // This copy predates the file and still holds the default address. Save must therefore write
    // just what differs from the loaded state, here SessionFlag, and take the address from disk.
    CoreSettings next = loaded.Clone();
    next.SessionFlag = true;
    QVERIFY(store.Save(next));
    const CoreSettings now = store.Current();
    QCOMPARE(now.ServerAddress, QString("https://other.example/"));
    QVERIFY(now.SessionFlag);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("https://other.example/"));
    // The space after the colon ties this check to indented JSON; compact output would fail it.
    QVERIFY(written.contains("\"sessionFlag\": true"));
  }

  void dataFolderFollowsTheOverrideAndTheEnvironment() {
    QCOMPARE(CorePaths::GetDataDirectory(), QDir::cleanPath(dir_->path()));
    QTemporaryDir other;
    // The override wins over the environment, so it must be cleared before the variable can take
    // effect.
    CorePaths::SetDataDirectory({});
    qputenv("BRENNIX_DATA_DIR", other.path().toUtf8());
    // A failing QCOMPARE returns early; the guard removes the variable on that path too.
    const auto restore = qScopeGuard([] { qunsetenv("BRENNIX_DATA_DIR"); });
    QCOMPARE(CorePaths::GetDataDirectory(), QDir::cleanPath(other.path()));
  }
};

// Creates a QCoreApplication without a GUI. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(CoreSettingsTests)
#include "CoreSettingsTests.moc"
