#include <QtTest>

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
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    CorePaths::SetDataDirectory(dir_->path());
  }
  void cleanup() { CorePaths::SetDataDirectory({}); }

  void noConfiguredAddressMeansTheDefaultServer() {
    CoreSettingsStore store;
    QCOMPARE(store.Current(), CoreSettings{});
    QCOMPARE(ServerAddress::OrDefault(store.Current().ServerAddress), ServerAddress::Normalize(ServerAddress::Default()));
    QCOMPARE(AccountService(nullptr).ServerAddress(), ServerAddress::Normalize(ServerAddress::Default()));
  }

  void savingOneMemberLeavesTheOthersAndANewStoreSeesIt() {
    CoreSettingsStore store;
    CoreSettings first = store.Current().Clone();
    first.ServerAddress = ServerAddress::Normalize("  http://10.1.2.3:8080/base  ");
    first.SessionFlag = true;
    store.Save(first);
    CoreSettings second = store.Current().Clone();
    second.OptionCode = "av1";
    store.Save(second);
    const CoreSettings now = CoreSettingsStore().Current();
    QCOMPARE(now.ServerAddress, QString("http://10.1.2.3:8080/base/"));
    QCOMPARE(now.OptionCode, QString("av1"));
    QVERIFY(now.SessionFlag);
  }

  void storedFileIsReadStrictly_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("movedAside");
    QTest::addColumn<QString>("optionCode");
    QTest::newRow("good") << QByteArray("{\"serverAddress\":\"https://a.net/\",\"optionCode\":\"hevc\",\"sessionFlag\":true}") << false << "hevc";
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
    QCOMPARE(CoreSettingsStore().Current().OptionCode, optionCode);
    QCOMPARE(QDir(dir_->path()).entryList({"*.damaged-*"}).size(), movedAside ? 1 : 0);
  }

  void dataFolderFollowsTheOverrideAndTheEnvironment() {
    QCOMPARE(CorePaths::GetDataDirectory(), QDir::cleanPath(dir_->path()));
    QTemporaryDir other;
    CorePaths::SetDataDirectory({});
    qputenv("BRENNIX_DATA_DIR", other.path().toUtf8());
    QCOMPARE(CorePaths::GetDataDirectory(), QDir::cleanPath(other.path()));
    qunsetenv("BRENNIX_DATA_DIR");
  }
};

QTEST_GUILESS_MAIN(CoreSettingsTests)
#include "CoreSettingsTests.moc"
