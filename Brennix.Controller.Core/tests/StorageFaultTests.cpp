// The core's data files under faults a user meets: another owner's file that
// cannot be read, a read-only and a full data folder (in a child without root's
// capabilities, so they bind in CI too), saves killed half-way, and durability.
#include <QScopeGuard>
#include <QtTest>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>

#include "TaskWait.h"
#include "TestServerProcess.h"
#include "UnprivilegedChild.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/AtomicFile.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/core/TimeLimits.h"

using namespace brennix;
using namespace brennix::core;
using namespace brennix::core::testing;

namespace {
const QString kPassword = QStringLiteral("correct horse 42");
const QString kEmail = QStringLiteral("faults@example.net");

// Every folder this process flushed to disk, by inode.
std::atomic<ino_t> lastSyncedFolder{0};
}  // namespace

// Stands in for the C library's fsync to see what a save flushes.
extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) lastSyncedFolder = info.st_ino;
  return real(fd);
}

namespace {
void Print(const QString& key, bool value) { std::printf("%s=%d\n", qPrintable(key), value ? 1 : 0); }
void Print(const QString& key, const QString& value) { std::printf("%s=%s\n", qPrintable(key), qPrintable(value)); }
// How many times the user is told that the file is kept for this run only.
void PrintTold(const QString& fileName) {
  int told = 0;
  for (const DataFileNotice& notice : DataFileNotices::Take()) {
    if (notice.kind == DataFileNotice::Kind::KeptForRunOnly && notice.fileName == fileName) ++told;
  }
  std::printf("told=%d\n", told);
}

// The child's side: one store changed through its operations, each result printed.
int RunCase(const QString& store) {
  CorePaths::SetDataDirectory(UnprivilegedChild::Value("DIR"));
  if (store == "entries") {
    SavedEntryStore entries;
    Print("kept", entries.KeptForRunOnly());
    Print("save", entries.Save("123456789", "Office", QString("pa55"), true));
    bool toggled = true;
    Print("favourite", entries.ToggleFavorite("123456789", &toggled));
    Print("toggle", toggled);
    Print("remove", entries.Remove("111111111"));
    bool used = true;
    entries.MarkUsed("123456789", {}, &used);
    Print("used", used);
    // What the run sees: the changes, in memory.
    Print("name", SavedEntryStore().Get("123456789") ? SavedEntryStore().Get("123456789")->DisplayName : QString());
    Print("secret", SavedEntry::GetSecret(SavedEntryStore().Get("123456789")));
    PrintTold(SavedEntryStore::FileName);
  } else if (store == "settings") {
    CoreSettingsStore settings;
    Print("kept", settings.KeptForRunOnly());
    CoreSettings next = settings.Current().Clone();
    next.OptionCode = "av1";
    Print("save", settings.Save(next));
    Print("option", CoreSettingsStore().Current().OptionCode);
    PrintTold(CoreSettingsStore::FileName);
  } else if (store == "account") {
    AccountService account(std::make_shared<CoreHttpService>());
    CancellationSource limit(TimeLimits::SignIn());
    Wait(account.SignInAsync(kEmail, kPassword, limit.Token()));
    Print("signedIn", account.IsSignedIn());
    Print("kept", account.SignInKeptForRunOnly());
  } else if (store == "sign-out") {
    // Signed in while the folder takes writes; then the fault; then the sign-out.
    AccountService account(std::make_shared<CoreHttpService>());
    CancellationSource limit(TimeLimits::SignIn());
    Wait(account.SignInAsync(kEmail, kPassword, limit.Token()));
    Print("signedIn", account.IsSignedIn() && !account.SignInKeptForRunOnly());
    const QString fault = UnprivilegedChild::Value("FAULT");
    if (fault == "read-only folder") {
      QFile::setPermissions(UnprivilegedChild::Value("DIR"), QFile::ReadOwner | QFile::ExeOwner);
    } else if (fault == "full folder") {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit full{40, 40};
      ::setrlimit(RLIMIT_FSIZE, &full);
    }
    CancellationSource signOut(TimeLimits::SignOut());
    Wait(account.SignOutAsync(signOut.Token()));
    Print("signedOut", !account.IsSignedIn());
    Print("stored", !account.SignInKeptForRunOnly());
    Print("nextStartSignedIn", AccountService(std::make_shared<CoreHttpService>()).IsSignedIn());
  } else {
    return 2;
  }
  return 0;
}

std::map<QString, QString> Results(const QString& output) {
  std::map<QString, QString> results;
  for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
    const qsizetype at = line.indexOf('=');
    if (at > 0) results[line.left(at)] = line.mid(at + 1);
  }
  return results;
}

// The data files and their bytes; lock files are the writers' own.
std::map<QString, QByteArray> Files(const QString& dir) {
  std::map<QString, QByteArray> files;
  for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (name.endsWith(".lock")) continue;
    QFile file(dir + "/" + name);
    files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  return files;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}
}  // namespace

class StorageFaultTests : public QObject {
  Q_OBJECT
  TestServerProcess server_;

 private slots:
  void initTestCase() {
    QVERIFY(server_.Start());
    QCOMPARE(server_.Control("account", {{"email", kEmail}, {"password", kPassword}, {"displayName", "Ada"}}), 200);
  }

  // Nothing the child could not write is reported as written or lost from the
  // run, and nothing on disk changes: not another owner's file (three entries
  // with their secrets are not replaced by one), not a read-only or full folder.
  void aFileThatCannotBeReadOrWrittenIsNeverOverwrittenNorReportedSaved_data() {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("fault");
    for (const char* store : {"entries", "settings", "account"}) {
      for (const char* fault : {"unreadable file", "read-only folder", "full folder"}) {
        QTest::newRow(qPrintable(QString("%1, %2").arg(store, fault))) << QString(store) << QString(fault);
      }
    }
  }
  void aFileThatCannotBeReadOrWrittenIsNeverOverwrittenNorReportedSaved() {
    QFETCH(QString, store);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    QVERIFY(QDir().mkpath(data));
    // What the user had: three entries, a chosen server, a stored sign-in.
    QJsonArray entries;
    for (const QString code : {"111111111", "222222222", "333333333"}) {
      entries.append(QJsonObject{
          {"code", code}, {"displayName", "Host " + code}, {"protectedSecret", "sealed"}, {"isFavorite", true}});
    }
    WriteFile(data + "/" + SavedEntryStore::FileName,
              QJsonDocument(QJsonObject{{"version", 1}, {"entries", entries}}).toJson());
    WriteFile(data + "/" + CoreSettingsStore::FileName,
              QJsonDocument(QJsonObject{{"serverAddress", server_.BaseUrl()}, {"optionCode", "hevc"}}).toJson());
    if (store == "account")
      WriteFile(data + "/" + AccountService::FileName, QJsonDocument(QJsonObject{{"server", "elsewhere"}}).toJson());
    const QString fileName = store == "entries"    ? SavedEntryStore::FileName
                             : store == "settings" ? CoreSettingsStore::FileName
                                                   : AccountService::FileName;
    const auto before = Files(data);
    if (fault == "unreadable file") QVERIFY(UnprivilegedChild::MakeUnreadable(data + "/" + fileName));
    if (fault == "read-only folder") QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));

    const ChildRun run = UnprivilegedChild::Run(store, {{"DIR", data}}, fault == "full folder" ? 40 : 0);
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UnprivilegedChild::MakeReadable(data + "/" + fileName);
    QVERIFY2(run.exitCode == 0, qPrintable(run.log));
    const auto results = Results(run.output);
    const auto result = [&](const char* key) { return results.count(key) ? results.at(key) : QString("<none>"); };

    QVERIFY(Files(data) == before);
    QVERIFY2(run.log.contains("for this run only"), qPrintable(run.log));
    QCOMPARE(result("kept"), QString(store == "account" || fault == "unreadable file" ? "1" : "0"));
    // The user hears once that the file is left as it is (the account's notice is the sign-in's own).
    if (store != "account") QCOMPARE(result("told"), QString(fault == "unreadable file" ? "1" : "0"));
    if (store == "entries") {
      for (const char* key : {"save", "toggle", "remove", "used"}) QCOMPARE(result(key), QString("0"));
      QCOMPARE(result("favourite"), QString("1"));
      QCOMPARE(result("name"), QString("Office"));
      QCOMPARE(result("secret"), QString("pa55"));
    } else if (store == "settings") {
      QCOMPARE(result("save"), QString("0"));
      QCOMPARE(result("option"), QString("av1"));
    } else {
      QCOMPARE(result("signedIn"), QString("1"));
    }
  }

  // A sign-out that a read-only or full folder refuses: the service says whether
  // it reached the file, and what it says is what the next start finds. A full
  // disk still lets the stored sign-in go (a signed-out file holds nothing else).
  void aSignOutSaysWhetherTheNextStartIsSignedOut_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("stored");
    QTest::newRow("read-only folder") << "read-only folder" << false;
    QTest::newRow("full folder") << "full folder" << true;
  }
  void aSignOutSaysWhetherTheNextStartIsSignedOut() {
    QFETCH(QString, fault);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    QVERIFY(QDir().mkpath(data));
    WriteFile(data + "/" + CoreSettingsStore::FileName,
              QJsonDocument(QJsonObject{{"serverAddress", server_.BaseUrl()}}).toJson());
    const ChildRun run = UnprivilegedChild::Run("sign-out", {{"DIR", data}, {"FAULT", fault}});
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(run.exitCode == 0, qPrintable(run.log));
    const auto results = Results(run.output);
    const auto result = [&](const char* key) { return results.count(key) ? results.at(key) : QString("<none>"); };
    QCOMPARE(result("signedIn"), QString("1"));
    QCOMPARE(result("signedOut"), QString("1"));
    QCOMPARE(result("stored"), QString(stored ? "1" : "0"));
    QCOMPARE(result("nextStartSignedIn"), QString(stored ? "0" : "1"));
  }

  // A save killed half-way leaves its temporary file, a whole copy that may
  // hold a secret since removed: the next start removes the store's own, under
  // its writers' lock, and nothing else.
  void unfinishedSavesAreRemovedAtStart() {
    QTemporaryDir dir;
    CorePaths::SetDataDirectory(dir.path());
    const auto restore = qScopeGuard([] { CorePaths::SetDataDirectory({}); });
    const QStringList leftovers = {SavedEntryStore::FileName + ".tmp.Ab12Cd", SavedEntryStore::FileName + ".x1Y2z3.tmp",
                                   CoreSettingsStore::FileName + ".tmp.Qw3rTy"};
    const QStringList others = {SavedEntryStore::FileName + ".damaged-20260101", "other.json.tmp.Ab12Cd", "notes.tmp"};
    for (const QString& name : leftovers + others) WriteFile(dir.path() + "/" + name, "{}");
    {
      // While another writer holds a file's lock its temporary file is live.
      FileLock held(CorePaths::FilePath(CoreSettingsStore::FileName));
      SavedEntryStore entries;
      CoreSettingsStore settings;
      QVERIFY(QFile::exists(dir.path() + "/" + leftovers[2]));
    }
    for (const QString& name : leftovers.mid(0, 2)) QVERIFY2(!QFile::exists(dir.path() + "/" + name), qPrintable(name));
    for (const QString& name : others) QVERIFY2(QFile::exists(dir.path() + "/" + name), qPrintable(name));
  }

  // The rename is only durable once the folder holding it is flushed.
  void aSaveFlushesItsFolder() {
    QTemporaryDir dir;
    CorePaths::SetDataDirectory(dir.path());
    const auto restore = qScopeGuard([] { CorePaths::SetDataDirectory({}); });
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
    lastSyncedFolder = 0;
    QVERIFY(SavedEntryStore().Save("123456789", "Office", std::nullopt, false));
    QCOMPARE(lastSyncedFolder.load(), folder.st_ino);
    lastSyncedFolder = 0;
    CoreSettings next = CoreSettingsStore().Current().Clone();
    next.SessionFlag = true;
    QVERIFY(CoreSettingsStore().Save(next));
    QCOMPARE(lastSyncedFolder.load(), folder.st_ino);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const auto name = UnprivilegedChild::CaseName()) return RunCase(*name);
  StorageFaultTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "StorageFaultTests.moc"
