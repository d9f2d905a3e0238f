// The preferences file (load cases, writer pattern, concurrent saves, broken
// files kept aside, failed saves) and the television-mode decision it drives.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <QScopeGuard>
#include <QtTest>

#include "UnprivilegedChild.h"
#include "brennix/android/Build.h"
#include "brennix/app/startup/AppPaths.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/TvModeDetector.h"
#include "brennix/core/DataFileNotices.h"
#include "brennix/core/HostMode.h"

using namespace brennix;
namespace brennix::app::startup {

// Runs the preferences class against real files in a temporary folder and the television-mode
// decision against a device profile that the tests set. The data folder is chosen once through an
// environment variable; before each test function and each data row, init empties it and drops the
// process-wide device profile and cached decision, so no row sees another's state. Most tests
// plant a file, load it, then look at the result, the file itself and the copies set aside. The
// last test works through a second process: main sees the case name, runs SaveAsChild instead of
// the tests, and the parent compares the line it printed.
class PreferencesTests : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // The content reaches the disk when the file object is destroyed on return, so a Load after this
  // call sees it whole. A QVERIFY that does not hold records the failure and leaves only this
  // helper; the calling test goes on.
  void Write(const QByteArray& content) {
    QDir().mkpath(AppPaths::DataDirectory());
    QFile file(LocalPreferences::GetFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  // A file that cannot be opened gives an empty array, which compares equal to an empty file.
  // Callers therefore compare with content that is not empty.
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The originals set aside, each under its own <name>.damaged-<time>, oldest first.
  QStringList Aside() const {
    QStringList paths;
    // System and Hidden are needed because what is set aside may be a FIFO or a link to a device,
    // which a plain listing leaves out. Sorting by name gives the oldest first because the names
    // differ only in the time at their end.
    for (const QString& name : QDir(dir_.path())
                                   .entryList({LocalPreferences::FileName + ".damaged-*"},
                                              QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name)) {
      paths.append(dir_.path() + "/" + name);
    }
    return paths;
  }

 private slots:
  // Qt Test calls this once before the other slots and runs none of them if it fails. The last
  // check thus keeps the suite from writing to a data folder other than the temporary one.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("BRENNIX_DATA_DIR", dir_.path().toUtf8());
    QCOMPARE(AppPaths::DataDirectory(), dir_.path());
  }
  // Qt Test calls this before each test function and again before each data row. The folder is
  // removed and made anew under the same path, so the environment variable stays right.
  void init() {
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
    android::Device::Reset();
    TvModeDetector::Invalidate();
  }

  void missingFileGivesDefaults() {
    const LocalPreferences p = LocalPreferences::Load();
    QCOMPARE(p.HostModePreset, LocalPreferences::DefaultHostModePresetKey);
    QCOMPARE(p.TvMode, LocalPreferences::AutomaticValue);
    QCOMPARE(p.ClientOptionCode, LocalPreferences::AutomaticValue);
    QCOMPARE(p.GamepadMode, LocalPreferences::DefaultGamepadMode);
    QVERIFY(p.ClientSwitch && p.StartupQueryEnabled);
    QVERIFY(!p.PointerModeFlag && !p.StretchVideo && !p.VideoOnlyMode && !p.AutoConnect && !p.HasLastSession);
    QCOMPARE(p.ClientNumericOption, 0);
    QCOMPARE(p.FrameRate, 0);
    // An empty string and a null one compare equal as QString, so only isNull shows that the
    // default is null.
    QVERIFY(p.LastSessionCode.isNull());
    QCOMPARE(p, LocalPreferences{});
    QVERIFY(!QFile::exists(LocalPreferences::GetFilePath()));  // loading writes nothing
  }

  // In the unreadable rows the expected values are the defaults, 0 and true, whatever the content
  // says: one bad member discards the whole record, not just itself.
  void load_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");  // false: defaults and the file is kept aside
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<bool>("clientSwitch");
    QTest::addColumn<QString>("lastSession");

    QTest::newRow("partial: missing members take defaults")
        << QByteArray(R"({"FrameRate": 60})") << true << 60 << true << QString();
    // PointerMode and TvModeNormalized are values worked out from stored members. Were they read
    // back, the 7 would count; here the row still loads as a good record with its frame rate of
    // 90.
    QTest::newRow("extra and computed members ignored")
        << QByteArray(R"({"FrameRate": 90, "Whatever": [1], "PointerMode": 7, "TvModeNormalized": "x",
                          "LastSessionCode": "123456789"})")
        << true << 90 << true << "123456789";
    QTest::newRow("names in another letter case")
        << QByteArray(R"({"framerate": 30, "clientswitch": false})") << true << 30 << false << QString();
    QTest::newRow("JSON null: defaults, nothing kept aside") << QByteArray("null") << true << 0 << true << QString();
    QTest::newRow("broken JSON") << QByteArray(R"({"FrameRate": 60,)") << false << 0 << true << QString();
    QTest::newRow("not an object") << QByteArray("[1,2]") << false << 0 << true << QString();
    // FrameRate is valid here, yet 0 is expected, which shows that nothing is taken from a record
    // with one member of the wrong type.
    QTest::newRow("null for a bool") << QByteArray(R"({"FrameRate": 60, "ClientSwitch": null})") << false << 0 << true
                                     << QString();
    QTest::newRow("string for an int") << QByteArray(R"({"FrameRate": "60"})") << false << 0 << true << QString();
    QTest::newRow("fractional int") << QByteArray(R"({"FrameRate": 59.5})") << false << 0 << true << QString();
    // 3000000000 is above 2147483647, the largest 32-bit int, so the record is refused rather than
    // wrapped or clamped.
    QTest::newRow("int out of range") << QByteArray(R"({"FrameRate": 3000000000})") << false << 0 << true << QString();
    QTest::newRow("number for a string") << QByteArray(R"({"TvMode": 1})") << false << 0 << true << QString();
    QTest::newRow("null for a string is kept as null")
        << QByteArray(R"({"LastSessionCode": null, "FrameRate": 120})") << true << 120 << true << QString();
  }
  void load() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(int, frameRate);
    QFETCH(bool, clientSwitch);
    QFETCH(QString, lastSession);
    Write(content);
    const LocalPreferences p = LocalPreferences::Load();
    QCOMPARE(p.FrameRate, frameRate);
    QCOMPARE(p.ClientSwitch, clientSwitch);
    QCOMPARE(p.LastSessionCode, lastSession);
    // A damaged plain file is copied aside, not moved: the original bytes stay under their own
    // name until a save replaces them.
    QCOMPARE(Read(LocalPreferences::GetFilePath()), content);  // the file itself is left alone
    QCOMPARE(Aside().size(), readable ? 0 : 1);
    if (!readable) {
      // The path is taken once, before the save, so that the later comparison reads the very copy
      // made by the first Load. The Load inside the save line meets the same damaged content
      // again.
      const QString backup = Aside().front();
      QCOMPARE(Read(backup), content);
      // The next save replaces the file; the user's old content survives aside.
      LocalPreferences::Load().Clone().Save();
      QCOMPARE(Read(backup), content);
    }
  }

  // What stands at the file's name and is no plain file is not read (no link
  // followed, no FIFO waited on, no endless device read): defaults at once, and
  // the thing itself moved aside.
  void onlyAPlainFileIsRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to an endless device") << "zero";
    QTest::newRow("link to a good file") << "link";
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any record") << "large";
  }
  // Plants one kind of object at the file's name and loads it. Unlike the small damaged files in
  // load(), the object must be gone from that name afterwards, including the oversized plain file.
  void onlyAPlainFileIsRead() {
    QFETCH(QString, kind);
    const QString path = LocalPreferences::GetFilePath();
    const QByteArray name = QFile::encodeName(path);
    const QString good = dir_.path() + "/elsewhere.json";
    // Reading /dev/zero never reaches an end, so a load that followed this link and read to the
    // end would not return.
    if (kind == "zero") QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
    // The target holds a valid record with 60. The 0 expected below therefore proves that the link
    // was not followed, not merely that the content was bad.
    if (kind == "link") {
      QFile target(good);
      QVERIFY(target.open(QIODevice::WriteOnly));
      target.write("{\"FrameRate\":60}");
      target.close();
      QCOMPARE(::symlink(QFile::encodeName(good).constData(), name.constData()), 0);
    }
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none does.
    if (kind == "fifo") QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    if (kind == "folder") QVERIFY(QDir().mkdir(path));
    // The text is valid JSON with a frame rate of 60, a little over 2097152 bytes long. Getting 0
    // from it shows that the size alone rules it out.
    if (kind == "large") Write("{\"FrameRate\":60,\"x\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(LocalPreferences::Load().FrameRate, 0);
    // A load that blocks for good does not get this far; the limit catches one that returns only
    // after a long wait.
    QVERIFY(timer.elapsed() < 5000);
    // exists() follows links and says false for a dangling one, so the link itself needs its own
    // check.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QCOMPARE(Aside().size(), 1);
    if (kind == "link") QCOMPARE(Read(good), QByteArray("{\"FrameRate\":60}"));  // the target is left alone
    // With the object moved away the name is free again, so an ordinary save must succeed, even
    // where a folder stood.
    QVERIFY(LocalPreferences::Load().Clone().Save());
  }

  // Each damaged file keeps its own copy: a second one never replaces the first,
  // reading one again keeps no second copy of it, and the user is told where each is.
  void everyDamagedFileKeepsItsOwnCopy() {
    (void)core::DataFileNotices::Take();
    // Three ways to be damaged: cut off, valid JSON that is not an object, and a member of the
    // wrong type. The contents differ, so each must get a copy of its own.
    const QList<QByteArray> damaged{"{\"FrameRate\": ", "[1, 2]", "{\"TvMode\": 3}"};
    for (const QByteArray& content : damaged) {
      Write(content);
      // Loaded twice on purpose: the second load meets content that already has a copy and must
      // not add another.
      QCOMPARE(LocalPreferences::Load().FrameRate, 0);
      QCOMPARE(LocalPreferences::Load().FrameRate, 0);
    }
    // Not a plain file: moved aside itself, beside the copies.
    QVERIFY(QFile::remove(LocalPreferences::GetFilePath()));
    // The plain file had to be removed first, as mkdir fails where something of that name exists.
    QVERIFY(QDir().mkdir(LocalPreferences::GetFilePath()));
    QCOMPARE(LocalPreferences::Load().FrameRate, 0);
    const QStringList aside = Aside();
    // Seven loads give four entries: one for each of the three contents, each loaded twice, and
    // one for the folder.
    QCOMPARE(aside.size(), 4);
    for (int i = 0; i < 3; ++i) QCOMPARE(Read(aside[i]), damaged[i]);
    QVERIFY(QFileInfo(aside[3]).isDir());
    QStringList told;
    // The notices were emptied at the start, so these belong to this test alone. Comparing the
    // whole list below checks that there is one notice per kept item, not per load, and in the
    // same order.
    for (const auto& notice : core::DataFileNotices::Take()) {
      QCOMPARE(notice.fileName, LocalPreferences::FileName);
      told.append(notice.keptAs);
    }
    QCOMPARE(told, aside);
  }

  // The flags, the numbers and the session code are all set away from their defaults. A member
  // that Save leaves out or Load does not read would come back as its default and break the
  // comparison.
  void roundTripKeepsEveryStoredMember() {
    LocalPreferences p;
    p.HostModePreset = LocalPreferences::HostModePresetKey1;
    p.PointerModeFlag = true;
    p.TvMode = LocalPreferences::ForcedTvValue;
    p.ClientOptionCode = "hevc";
    p.ClientNumericOption = -12;
    p.FrameRate = 120;
    p.StretchVideo = true;
    p.GamepadMode = LocalPreferences::GamepadModeValue2;
    p.ClientSwitch = false;
    p.VideoOnlyMode = true;
    p.AutoConnect = true;
    p.StartupQueryEnabled = false;
    p.HasLastSession = true;
    p.LastSessionCode = "987654321";
    QVERIFY(p.Save());
    QCOMPARE(LocalPreferences::Load(), p);
    // The file holds the last session's code, so other users of the system must have neither read
    // nor write access to it.
    QCOMPARE(QFileInfo(LocalPreferences::GetFilePath()).permissions() & (QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
  }

  void equalityCoversEveryStoredMember() {
    const LocalPreferences base;
    QCOMPARE(base.Clone(), base);
    // Each entry changes one member of a default record. The last sets an empty string where the
    // default is null, so equality must tell these two apart, which comparing QStrings alone would
    // not do. A new stored member needs an entry here.
    QList<std::function<void(LocalPreferences&)>> changes = {
        [](auto& p) { p.HostModePreset = "x"; },
        [](auto& p) { p.PointerModeFlag = true; },
        [](auto& p) { p.TvMode = "x"; },
        [](auto& p) { p.ClientOptionCode = "x"; },
        [](auto& p) { p.ClientNumericOption = 1; },
        [](auto& p) { p.FrameRate = 30; },
        [](auto& p) { p.StretchVideo = true; },
        [](auto& p) { p.GamepadMode = "x"; },
        [](auto& p) { p.ClientSwitch = false; },
        [](auto& p) { p.VideoOnlyMode = true; },
        [](auto& p) { p.AutoConnect = true; },
        [](auto& p) { p.StartupQueryEnabled = false; },
        [](auto& p) { p.HasLastSession = true; },
        [](auto& p) { p.LastSessionCode = ""; },
    };
    for (const auto& change : changes) {
      LocalPreferences copy = base.Clone();
      change(copy);
      QVERIFY2(copy != base, qPrintable(copy.ToString()));
    }
  }

  void normalisers() {
    QCOMPARE(LocalPreferences::ValidateFrameRate(90), 90);
    // A rate that is not on offer becomes 0, the same value as the default; it is not rounded to a
    // neighbour such as 30 or 60.
    QCOMPARE(LocalPreferences::ValidateFrameRate(45), 0);
    QCOMPARE(LocalPreferences::ValidateFrameRate(0), 0);
    QCOMPARE(LocalPreferences::ValidateFrameRate(-60), 0);

    LocalPreferences p;
    // Matching is exact, including letter case: "YES" is not "yes" and falls back to "auto", as do
    // empty and null text.
    for (const auto& [value, expected] : std::vector<std::pair<QString, QString>>{
             {"yes", "yes"}, {"off", "off"}, {"YES", "auto"}, {"", "auto"}, {QString(), "auto"}, {"tv", "auto"}}) {
      p.TvMode = value;
      QCOMPARE(p.TvModeNormalized(), expected);
    }
    for (const auto& [value, expected] : std::vector<std::pair<QString, QString>>{
             {"cursor", "cursor"}, {"combined", "combined"}, {"Cursor", "forwarded"}, {QString(), "forwarded"}}) {
      p.GamepadMode = value;
      QCOMPARE(p.GamepadModeNormalized(), expected);
    }
    p.HostModePreset = LocalPreferences::DefaultHostModePresetKey;
    QCOMPARE(p.HostMode(), core::HostModes::Default());
    p.HostModePreset = "unknown";
    QCOMPARE(p.HostMode(), core::HostModes::Default());
    p.HostModePreset = LocalPreferences::HostModePresetKey1;
    QCOMPARE(p.HostMode(), core::HostModes::Parse(LocalPreferences::HostModePresetKey1));
    // Unknown names give the default mode too, so without this check the comparison above could
    // pass with both sides fallen back.
    QVERIFY(p.HostMode() != core::HostModes::Default());
    p.HostModePreset = LocalPreferences::HostModePresetKey2;
    QCOMPARE(p.HostMode(), core::HostModes::Parse(LocalPreferences::HostModePresetKey2));

    // The stored flag is not the toggle's own value: switching the toggle on leaves the flag false
    // while PointerMode() gives 1.
    p.SetPointerModeToggle(true);
    QVERIFY(!p.PointerModeFlag);
    QCOMPARE(p.PointerMode(), 1);
    p.SetPointerModeToggle(false);
    QCOMPARE(p.PointerMode(), 0);

    QCOMPARE(LocalPreferences::NormalizeClientOptionCode(LocalPreferences::CatalogAutomaticCode),
             LocalPreferences::AutomaticValue);
    QCOMPARE(LocalPreferences::NormalizeClientOptionCode(""), LocalPreferences::AutomaticValue);
    // The catalogue without its automatic entry (the pages offer that one
    // themselves), each codec once and in stored form.
    const auto choices = LocalPreferences::GetClientOptionCodeChoices();
    QStringList values;
    for (const auto& choice : choices) {
      QVERIFY(!values.contains(choice.value));
      QVERIFY(choice.label != QString("Automatic"));
      values << choice.value;
      // Normalising a stored code must return it unchanged, or a choice would no longer match its
      // entry after being saved and loaded.
      QCOMPARE(LocalPreferences::NormalizeClientOptionCode(choice.value), choice.value);
    }
    QCOMPARE(values, (QStringList{"h264", "hevc", "av1"}));
  }

  void concurrentSavesNeverMixFiles() {
    // Two writers with different records: the file is always one of them whole.
    LocalPreferences a;
    a.FrameRate = 30;
    // Long runs of a single letter make a file pieced together from both records easy to tell from
    // either whole one.
    a.LastSessionCode = QString(4000, 'a');
    LocalPreferences b;
    b.FrameRate = 120;
    b.LastSessionCode = QString(4000, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
      while (!stop) {
        const LocalPreferences seen = LocalPreferences::Load();
        // Defaults are allowed because the reader may load before the first save. A torn file
        // would also load as defaults, but it would leave a copy aside, which the Aside check
        // below catches.
        if (!(seen == a) && !(seen == b) && !(seen == LocalPreferences{})) mixed.fetch_add(1);
      }
    });
    std::thread writerA([&] {
      for (int i = 0; i < 100; ++i) QVERIFY(a.Save());
    });
    std::thread writerB([&] {
      for (int i = 0; i < 100; ++i) QVERIFY(b.Save());
    });
    // The reader is stopped only after both writers have ended, so it covers their whole run. All
    // three are joined before any check, since a check that returns early would destroy a running
    // std::thread and end the process.
    writerA.join();
    writerB.join();
    stop = true;
    reader.join();
    QCOMPARE(mixed.load(), 0);
    const LocalPreferences last = LocalPreferences::Load();
    QVERIFY(last == a || last == b);
    QVERIFY(Aside().isEmpty());
    // No temporary file is left behind (the lock file is the writers' own).
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files),
             QStringList({LocalPreferences::FileName, LocalPreferences::FileName + ".lock"}));
  }

  void failedSaveIntoAFileInsteadOfAFolder() {
    // Works as root too: the data folder's place is taken by a plain file.
    const QString blocked = dir_.path() + "/blocked";
    // A plain file in the middle of a path makes creating the folder below it fail for every user,
    // which permissions would not do for root.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("BRENNIX_DATA_DIR", (blocked + "/inner").toUtf8());
    // Restores the data folder on each way out, including a QVERIFY that returns early; otherwise
    // the following tests would work in the blocked path.
    const auto restore = qScopeGuard([this] { qputenv("BRENNIX_DATA_DIR", dir_.path().toUtf8()); });
    TvModeDetector::Invalidate();
    const bool before = TvModeDetector::IsTvMode();
    LocalPreferences p;
    // Asks for the opposite of the present decision, so that a failed save which still changed the
    // cached mode would show in the last check.
    p.TvMode = before ? LocalPreferences::ForcedTouchValue : LocalPreferences::ForcedTvValue;
    QVERIFY(!p.Save());
    QCOMPARE(TvModeDetector::IsTvMode(), before);
  }

  void tvMode_data() {
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("leanback");
    QTest::addColumn<int>("uiMode");
    QTest::addColumn<bool>("servicesFail");
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("reasonLength");
    // The platform services fail in this row and the answer is still television: a forced mode
    // does not depend on them. A reason length of 0, as in the automatic rows, means that the
    // length is not checked.
    QTest::newRow("forced tv on a phone") << "yes" << false << 1 << true << true << 22;
    QTest::newRow("forced touch on a television") << "off" << true << 4 << false << false << 19;
    QTest::newRow("auto, phone") << "auto" << false << 1 << false << false << 0;
    QTest::newRow("unknown text is automatic") << "banana" << true << 1 << false << true << 0;
    // Android keeps the UI type in the low four bits: 0x24 & 0x0f is 4, television, while 0x20 is
    // the night setting. Comparing the whole value with 4 would miss this.
    QTest::newRow("television UI mode with night bits") << "auto" << false << 0x24 << false << true << 0;
    // Both hints say television, yet touch is expected, because the services that would report
    // them fail.
    QTest::newRow("platform failure: touch") << "auto" << true << 4 << true << false << 0;
  }
  void tvMode() {
    QFETCH(QString, preference);
    QFETCH(bool, leanback);
    QFETCH(int, uiMode);
    QFETCH(bool, servicesFail);
    QFETCH(bool, tv);
    QFETCH(int, reasonLength);
    auto profile = android::Device::Profile();
    profile.leanback = leanback;
    profile.uiMode = uiMode;
    profile.servicesFail = servicesFail;
    android::Device::Set(profile);
    LocalPreferences p;
    p.TvMode = preference;
    // The detector takes the preference from the stored record, so it has to be saved; a
    // successful save also drops any decision cached earlier.
    QVERIFY(p.Save());
    // The reason is computed on first ask, never the empty initial text.
    const QString reason = TvModeDetector::GetReasonText();
    QVERIFY(!reason.isEmpty());
    if (reasonLength) QCOMPARE(reason.size(), reasonLength);
    // Words for the user, ended by whoever shows them.
    QVERIFY2(!reason.endsWith(u'.') && !reason.contains("leanback") && !reason.contains("UI mode"), qPrintable(reason));
    QCOMPARE(TvModeDetector::IsTvMode(), tv);
  }

  void tvModeIsCachedUntilASave() {
    auto profile = android::Device::Profile();
    profile.leanback = false;
    android::Device::Set(profile);
    QVERIFY(!TvModeDetector::IsTvMode());
    android::Device::ForceTelevision(true);
    QVERIFY(!TvModeDetector::IsTvMode());  // cached: the platform is not asked again
    // The record is saved unchanged: the save itself drops the cache, not a difference in the
    // television preference.
    QVERIFY(LocalPreferences::Load().Clone().Save());
    QVERIFY(TvModeDetector::IsTvMode());
  }

  // Last: the sanitizer run refuses new threads once the process has forked.
  // Saves the file system refuses, in a child without root's capabilities so that they
  // bind in CI too: a read-only or a full folder keeps the file and the
  // television-mode cache and says the save failed; another owner's file that
  // cannot be read is not written over but moved aside first, and the save goes on.
  void savesTheFolderOrFileRefuse_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("saved");
    QTest::newRow("read-only folder") << "read-only folder" << false;
    QTest::newRow("full folder") << "full folder" << false;
    QTest::newRow("unreadable file") << "unreadable file" << true;
  }
  // Stores a record that forces television, spoils the folder or file, and lets the child try to
  // store touch instead. The parent then checks both the child's report and what is left on disk.
  void savesTheFolderOrFileRefuse() {
    QFETCH(QString, fault);
    QFETCH(bool, saved);
    LocalPreferences forced;
    forced.TvMode = LocalPreferences::ForcedTvValue;
    forced.FrameRate = 60;
    QVERIFY(forced.Save());
    const QByteArray before = Read(LocalPreferences::GetFilePath());
    if (fault == "unreadable file")
      QVERIFY(core::testing::UnprivilegedChild::MakeUnreadable(LocalPreferences::GetFilePath()));
    // Read and execute without write lets the child open the existing file but not create or
    // rename anything in the folder.
    if (fault == "read-only folder") QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner));
    const auto run = core::testing::UnprivilegedChild::Run("save", {}, fault == "full folder" ? 40 : 0);
    // Access is given back before the first check, because a check that returns early would leave
    // a folder that init cannot empty for the next row.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // After a successful save the unreadable original lies aside under a new name, so that is the
    // file to open up again; otherwise it is still at its own place.
    core::testing::UnprivilegedChild::MakeReadable(saved && !Aside().isEmpty() ? Aside().front()
                                                                               : LocalPreferences::GetFilePath());
    QVERIFY2(run.exitCode == 0, qPrintable(run.log));
    // On success the decision follows the new touch setting, hence tv=0. On failure the child's
    // cached television decision from the old record must survive, hence tv=1.
    QCOMPARE(run.output.trimmed(), saved ? QString("saved=1 tv=0") : QString("saved=0 tv=1"));
    if (saved) {
      QCOMPARE(Aside().size(), 1);
      QCOMPARE(Read(Aside().front()), before);  // kept aside, whole
      QCOMPARE(LocalPreferences::Load().TvMode, LocalPreferences::ForcedTouchValue);
    } else {
      QCOMPARE(Read(LocalPreferences::GetFilePath()), before);
      QVERIFY(run.log.contains("preferences not saved"));
    }
  }
};

// The child's side of savesTheFolderOrFileRefuse: change the layout mode and
// report the save and the television-mode decision after it.
int SaveAsChild() {
  (void)TvModeDetector::IsTvMode();  // cached before the save
  // With an unreadable file this Load is what moves it aside, and the copy then starts from the
  // defaults.
  auto copy = LocalPreferences::Load().Clone();
  copy.TvMode = LocalPreferences::ForcedTouchValue;
  const bool saved = copy.Save();
  // The parent compares this line word for word, so the format must change in both places
  // together. The save has finished before the mode is asked, so tv shows the decision after it.
  std::printf("saved=%d tv=%d\n", saved ? 1 : 0, TvModeDetector::IsTvMode() ? 1 : 0);
  // A refused save is reported in the output, not in the exit code; the parent takes any code but
  // 0 as a child that did not run properly.
  return 0;
}

}  // namespace brennix::app::startup

// Written out instead of using Qt Test's macro because the child process enters here as well. The
// case name must be checked before the tests start, or the child would run the whole suite and
// start children of its own.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (core::testing::UnprivilegedChild::CaseName()) return brennix::app::startup::SaveAsChild();
  brennix::app::startup::PreferencesTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "PreferencesTests.moc"
