// Desktop input turned into Android-style events, and the keystore's key files.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <QDBusConnection>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "brennix/android/KeyEventTranslator.h"
#include "brennix/android/KeyStore.h"
#include "brennix/android/SdlGamepadSource.h"

using namespace brennix::android;

namespace {
// Sets the session bus address for one test and restores the one before.
class BusAddress {
 public:
  explicit BusAddress(const QByteArray& address) : before_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
    if (address.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  }
  ~BusAddress() {
    if (before_.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", before_);
  }

 private:
  QByteArray before_;
};

// The last folder this process flushed to disk, by inode.
std::atomic<ino_t> lastSyncedFolder{0};
}  // namespace

// Stands in for the C library's fsync to see what a key creation flushes.
extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) lastSyncedFolder = info.st_ino;
  return real(fd);
}

namespace {
QString Mode(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return "missing";
  return QString::number(info.st_mode & 0777, 8);
}
}  // namespace

class PlatformTests : public QObject {
  Q_OBJECT
 private slots:
  // The key files are what this machine can test: no Secret Service answers here.
  void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
  void heldKeyBecomesOneDownWithRepeatsAndOneUp() {
    KeyEventTranslator t;
    // X11: press, then (release, press) pairs flagged auto-repeat, then a real release.
    auto down = t.Translate(Qt::Key_Return, true, false, {}, 36, 100);
    QVERIFY(!t.Translate(Qt::Key_Return, false, true, {}, 36, 600));
    auto repeat1 = t.Translate(Qt::Key_Return, true, true, {}, 36, 600);
    QVERIFY(!t.Translate(Qt::Key_Return, false, true, {}, 36, 630));
    auto repeat2 = t.Translate(Qt::Key_Return, true, true, {}, 36, 630);
    auto up = t.Translate(Qt::Key_Return, false, false, {}, 36, 700);
    QVERIFY(down && repeat1 && repeat2 && up);
    QCOMPARE(down->keyCode, Keycode::Enter);
    QCOMPARE(down->repeatCount, 0);
    QCOMPARE(repeat1->repeatCount, 1);
    QCOMPARE(repeat2->repeatCount, 2);
    QCOMPARE(repeat2->action, KeyEvent::ActionDown);
    QCOMPARE(repeat2->downTime, 100);
    QCOMPARE(up->action, KeyEvent::ActionUp);
    QCOMPARE(up->downTime, 100);
    QCOMPARE(up->source, Source::Keyboard);
    // The next press starts over.
    QCOMPARE(t.Translate(Qt::Key_Return, true, false, {}, 36, 800)->repeatCount, 0);
  }

  void keyMapping_data() {
    QTest::addColumn<int>("qt");
    QTest::addColumn<int>("android");
    QTest::newRow("Escape is back") << int(Qt::Key_Escape) << Keycode::Back;
    QTest::newRow("arrows") << int(Qt::Key_Left) << Keycode::DpadLeft;
    QTest::newRow("menu") << int(Qt::Key_Menu) << Keycode::Menu;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Keycode::NumpadEnter;
    QTest::newRow("letter") << int(Qt::Key_Q) << Keycode::A + 16;
    QTest::newRow("digit") << int(Qt::Key_7) << Keycode::Num0 + 7;
    QTest::newRow("unmapped") << int(Qt::Key_F5) << Keycode::Unknown;
  }
  void keyMapping() {
    QFETCH(int, qt);
    QFETCH(int, android);
    QCOMPARE(KeyEventTranslator::KeyCodeFor(qt), android);
    if (android != Keycode::Unknown && android != Keycode::Back) QCOMPARE(KeyEventTranslator::QtKeyFor(android), qt);
  }

  void gamepadButtonsRepeatWhileHeld() {
    std::vector<KeyEvent> events;
    ButtonRepeater repeater([&](const KeyEvent& e) { events.push_back(e); });
    const int source = Source::Gamepad | Source::Joystick;
    repeater.Press(3, Keycode::ButtonA, source, 1000);
    repeater.Tick(1399);
    QCOMPARE(events.size(), std::size_t(1));  // no repeat before 400 ms
    repeater.Tick(1400);
    repeater.Tick(1500);  // 1450 and 1500 are due
    repeater.Release(3, Keycode::ButtonA, 1510);
    repeater.Tick(2000);
    QCOMPARE(events.size(), std::size_t(5));
    QCOMPARE(events[1].repeatCount, 1);
    QCOMPARE(events[3].repeatCount, 3);
    QCOMPARE(events[3].eventTime, 1500);
    QCOMPARE(events[4].action, KeyEvent::ActionUp);
    for (const auto& e : events) {
      QCOMPARE(e.deviceId, 3);
      QCOMPARE(e.downTime, 1000);
      QCOMPARE(e.source, source);
    }
    // A controller that goes away releases what it held.
    events.clear();
    repeater.Press(4, Keycode::ButtonB, source, 0);
    repeater.ReleaseDevice(4, 10);
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[1].action, KeyEvent::ActionUp);
  }

  void keyFilesArePrivateAndNeverReplaced() {
    QTemporaryDir dir;
    KeyStore::SetDirectory(dir.path() + "/keys");
    QCOMPARE(KeyStore::GetKey("alias"), std::nullopt);  // no built-in key
    const SecretKey first = KeyStore::GenerateKey("alias", 256);
    QCOMPARE(first.bytes.size(), 32);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.path() + "/keys/alias.key").constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(dir.path() + "/keys").constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
    // A second generation finds the entry taken and returns the stored key.
    QCOMPARE(KeyStore::GenerateKey("alias", 256).bytes, first.bytes);
    QCOMPARE(KeyStore::GetKey("alias")->bytes, first.bytes);
    QVERIFY(KeyStore::DeleteEntry("alias"));
    QCOMPARE(KeyStore::GetKey("alias"), std::nullopt);
    QVERIFY(QDir(dir.path() + "/keys").entryList(QDir::Files).isEmpty());  // no temporary left behind
  }

  // A creation killed half-way leaves its private temporary, a key: the next
  // creation removes it under the creation lock; a new entry is durable (its
  // folder is flushed).
  void keyCreationClearsKilledCreationsAndFlushesTheFolder() {
    QTemporaryDir dir;
    const QString keys = dir.path() + "/keys";
    KeyStore::SetDirectory(keys);
    (void)KeyStore::GenerateKey("first", 256);
    QFile leftover(keys + "/gone.key.new.4242");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write(QByteArray(32, 'k'));
    leftover.close();
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(keys).constData(), &folder), 0);
    lastSyncedFolder = 0;
    (void)KeyStore::GenerateKey("second", 256);
    QCOMPARE(lastSyncedFolder.load(), folder.st_ino);
    QCOMPARE(QDir(keys).entryList(QDir::Files), QStringList({"first.key", "second.key"}));
    KeyStore::SetDirectory({});
  }

  // Temporaries of killed creations, one of them a hard link of the live key, go
  // at the keystore's first use, not only when a key is missing; the key stays.
  void killedCreationsAreClearedAtTheFirstUse_data() {
    QTest::addColumn<QString>("firstUse");
    QTest::newRow("reading a key") << "get";
    QTest::newRow("creating another") << "generate";
    QTest::newRow("deleting the key") << "delete";
  }
  void killedCreationsAreClearedAtTheFirstUse() {
    QFETCH(QString, firstUse);
    QTemporaryDir dir;
    const QString keys = dir.path() + "/keys";
    QVERIFY(QDir().mkdir(keys));
    QVERIFY(QFile::setPermissions(keys, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray key(32, 'k');
    QFile live(keys + "/alias.key");
    QVERIFY(live.open(QIODevice::WriteOnly));
    live.write(key);
    live.close();
    QVERIFY(live.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(::link(QFile::encodeName(keys + "/alias.key").constData(),
                    QFile::encodeName(keys + "/alias.key.new.4242").constData()),
             0);
    QFile other(keys + "/other.key.new.77");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(QByteArray(32, 'o'));
    other.close();
    KeyStore::SetDirectory(keys);
    const auto restore = qScopeGuard([] { KeyStore::SetDirectory({}); });
    if (firstUse == "get") {
      QCOMPARE(KeyStore::GetKey("alias")->bytes, key);
      QCOMPARE(QDir(keys).entryList(QDir::Files), QStringList({"alias.key"}));
    } else if (firstUse == "generate") {
      (void)KeyStore::GenerateKey("second", 256);
      QCOMPARE(QDir(keys).entryList(QDir::Files), QStringList({"alias.key", "second.key"}));
      QCOMPARE(KeyStore::GetKey("alias")->bytes, key);
    } else {
      // No link of the deleted key is left to read it from.
      QVERIFY(KeyStore::DeleteEntry("alias"));
      QCOMPARE(QDir(keys).entryList(QDir::Files), QStringList());
    }
  }

  // The folder is this user's alone: an open one is closed, a link or another
  // user's folder is refused; a key file that others could read is taken back.
  void keystoreFolderMustBeOwnAndPrivate() {
    QTemporaryDir dir;
    const QString keys = dir.path() + "/keys";
    QVERIFY(QDir().mkdir(keys));
    QVERIFY(QFile::setPermissions(keys, QFileDevice::Permissions(0x7777)));
    KeyStore::SetDirectory(keys);
    const SecretKey key = KeyStore::GenerateKey("alias", 128);
    QCOMPARE(Mode(keys), QString("700"));
    QCOMPARE(Mode(keys + "/alias.key"), QString("600"));

    QCOMPARE(::chmod(QFile::encodeName(keys + "/alias.key").constData(), 0644), 0);
    QCOMPARE(KeyStore::GetKey("alias")->bytes, key.bytes);
    QCOMPARE(Mode(keys + "/alias.key"), QString("600"));

    const QString link = dir.path() + "/link";
    QVERIFY(QFile::link(keys, link));
    KeyStore::SetDirectory(link);
    QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GetKey("alias"));
    QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GenerateKey("other"));

    if (::geteuid() == 0) {
      KeyStore::SetDirectory(keys);
      QCOMPARE(::chown(QFile::encodeName(keys + "/alias.key").constData(), 65534, 65534), 0);
      QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GetKey("alias"));
      QCOMPARE(::chown(QFile::encodeName(keys).constData(), 65534, 65534), 0);
      QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GenerateKey("other"));
      QVERIFY(!QFile::exists(keys + "/other.key"));
    }
    KeyStore::SetDirectory({});
  }

  // Without a Secret Service the keys are files, decided within the time limit
  // whatever the bus does: no address, a socket nobody listens on, a bus without
  // the service, a socket that takes the connection and never answers.
  void withoutASecretServiceKeysAreFiles_data() {
    QTest::addColumn<QString>("bus");
    QTest::newRow("no session bus") << "none";
    QTest::newRow("no socket at the address") << "missing";
    QTest::newRow("bus without the service") << "daemon";
    QTest::newRow("socket that never answers") << "silent";
  }
  void withoutASecretServiceKeysAreFiles() {
    QFETCH(QString, bus);
    QTemporaryDir dir;
    QByteArray address;
    QLocalServer silent;
    QProcess daemon;
    if (bus == "missing") address = "unix:path=" + QFile::encodeName(dir.path()) + "/no-bus";
    if (bus == "silent") {
      QVERIFY(silent.listen(dir.path() + "/silent-bus"));  // accepts in the kernel, never replies
      address = "unix:path=" + QFile::encodeName(silent.fullServerName());
    }
    if (bus == "daemon") {
      if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) QSKIP("no dbus-daemon here");
      daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
      QVERIFY(daemon.waitForStarted(5000));
      QVERIFY(daemon.waitForReadyRead(5000));
      address = daemon.readLine().trimmed();
      QVERIFY(!address.isEmpty());
    }
    BusAddress scoped(address);
    KeyStore::SetSecretServiceTimeLimit(std::chrono::milliseconds(500));
    KeyStore::SetDirectory(dir.path() + "/keys");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(KeyStore::CurrentBackend(), KeyStore::Backend::KeyFile);
    const SecretKey key = KeyStore::GenerateKey("alias", 256);
    QCOMPARE(KeyStore::GetKey("alias")->bytes, key.bytes);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(QFile::exists(dir.path() + "/keys/alias.key"));
    if (daemon.state() != QProcess::NotRunning) {
      daemon.terminate();
      QVERIFY(daemon.waitForFinished(5000));
    }
    KeyStore::SetSecretServiceTimeLimit(std::chrono::milliseconds(5000));
    KeyStore::SetDirectory({});
  }

  // A Secret Service that holds its bus name but serves nothing: the keystore
  // fails cleanly within its time limit and makes no key file behind its back
  // (keys must not silently change place).
  void aSecretServiceThatDoesNotServeFailsCleanly() {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) QSKIP("no dbus-daemon here");
    QTemporaryDir dir;
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(daemon.waitForStarted(5000));
    QVERIFY(daemon.waitForReadyRead(5000));
    const QByteArray address = daemon.readLine().trimmed();
    QProcess owner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRENNIX_SECRETS_NAME_OWNER", QString::fromUtf8(address));
    owner.setProcessEnvironment(env);
    owner.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(owner.waitForStarted(5000));
    QVERIFY(owner.waitForReadyRead(10000));
    QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));

    {
      BusAddress scoped(address);
      KeyStore::SetSecretServiceTimeLimit(std::chrono::milliseconds(1000));
      KeyStore::SetDirectory(dir.path() + "/keys");
      QElapsedTimer timer;
      timer.start();
      QCOMPARE(KeyStore::CurrentBackend(), KeyStore::Backend::SecretService);
      QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GetKey("alias"));
      QVERIFY_THROWS_EXCEPTION(KeyStoreError, KeyStore::GenerateKey("alias"));
      QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
      QVERIFY(!QFile::exists(dir.path() + "/keys/alias.key"));
    }
    KeyStore::SetSecretServiceTimeLimit(std::chrono::milliseconds(5000));
    KeyStore::SetDirectory({});
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(5000));
    daemon.terminate();
    QVERIFY(daemon.waitForFinished(5000));
  }

  void gcmBindsTheAssociatedData() {
    AesGcm aes(AesGcm::RandomBytes(32));
    auto sealed = aes.Seal("payload", "purpose A");
    QCOMPARE(aes.Open(sealed.iv, sealed.sealed, 128, "purpose A"), QByteArray("payload"));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed, 128, "purpose B"));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed));
    auto empty = aes.Seal({}, "purpose A");
    QCOMPARE(empty.sealed.size(), 16);
    QCOMPARE(aes.Open(empty.iv, empty.sealed, 128, "purpose A"), QByteArray());
  }

  void gcmChecksTagAndLengths() {
    AesGcm aes(AesGcm::RandomBytes(32));
    auto sealed = aes.Seal("payload");
    QCOMPARE(sealed.iv.size(), 12);
    QCOMPARE(sealed.sealed.size(), 7 + 16);
    QCOMPARE(aes.Open(sealed.iv, sealed.sealed), QByteArray("payload"));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed, 96));
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, sealed.sealed.left(15)));
    QByteArray altered = sealed.sealed;
    altered[0] = char(altered[0] ^ 1);
    QVERIFY_THROWS_EXCEPTION(CipherError, aes.Open(sealed.iv, altered));
    QVERIFY_THROWS_EXCEPTION(CipherError, AesGcm(QByteArray(31, 'k')));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Run as a child: owns the Secret Service's bus name and serves nothing.
  const QString owner = qEnvironmentVariable("BRENNIX_SECRETS_NAME_OWNER");
  if (!owner.isEmpty()) {
    QDBusConnection bus = QDBusConnection::connectToBus(owner, "owner");
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.secrets")) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    (void)std::getchar();  // until the test closes the pipe
    return 0;
  }
  PlatformTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "PlatformTests.moc"
