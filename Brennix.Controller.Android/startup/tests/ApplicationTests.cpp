// The program itself: starts headless, shows its window, and stops cleanly on
// SIGTERM and on window close.
#include <csignal>

#include <QtTest>

namespace brennix::app::startup {

class ApplicationTests : public QObject {
  Q_OBJECT
  QTemporaryDir data_;

  // Built from an environment variable, so the location of the binary is up to whoever runs the
  // tests.
  QString Program() const { return qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR") + "/BrennixController"; }

  void Start(QProcess& process, const QStringList& arguments) {
    if (!QFileInfo::exists(Program())) QSKIP("the program is not built");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRENNIX_NO_GAMEPADS", "1");
    // Keeps the program away from real user data; the directory is removed with this test object.
    env.insert("BRENNIX_DATA_DIR", data_.path());
    process.setProcessEnvironment(env);
    // Merged channels let the search below find its line whichever stream it is written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Program(), arguments);
    QVERIFY(process.waitForStarted(5000));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Output arrives in pieces, so it is collected and searched as a whole; a line split between
    // two reads would otherwise be missed.
    while (!output.contains("main window shown") && timer.elapsed() < 15000) {
      process.waitForReadyRead(200);
      output += process.readAll();
    }
    QVERIFY2(output.contains("main window shown"), output.constData());
  }

 private slots:
  void stopsOnSigterm() {
    QProcess process;
    Start(process, {});
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    // A process killed by the signal's default action would report CrashExit here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Start() has already consumed the earlier output, so this reads only what came later.
    QVERIFY(process.readAll().contains("shutting down"));
  }

  void stopsWhenTheWindowCloses() {
    QProcess process;
    // No signal is sent: the arguments make the program end by itself.
    Start(process, {"--tv", "--close-after", "300"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
  }

  void refusesUnknownArguments() {
    // Start() is not used because it waits for a window that this run must not show.
    if (!QFileInfo::exists(Program())) QSKIP("the program is not built");
    QProcess process;
    process.start(Program(), {"--bogus"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
  }
};

}  // namespace brennix::app::startup

QTEST_GUILESS_MAIN(brennix::app::startup::ApplicationTests)
#include "ApplicationTests.moc"
