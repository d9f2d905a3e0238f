// The tools a test starts end with the test: a test process that is killed (a
// crash, ctest's timeout) leaves no host or server behind.
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <QFile>

#include "ToolProcess.h"

using brennix::core::testing::ToolProcess;
using namespace std::chrono_literals;

namespace {
constexpr const char* kLauncherSwitch = "BRENNIX_TOOL_LAUNCHER";

// Running, and not a zombie waiting for its reaper.
bool Alive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype end = text.lastIndexOf(')');
  return end > 0 && text.mid(end + 2, 1) != "Z";
}

// The launcher: starts a tool the way the tests do, says its id, then waits to be killed.
int RunLauncher(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ToolProcess tool;
  const QString program = qEnvironmentVariable(kLauncherSwitch);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRENNIX_TEST_HOST_SECRET", "launcher secret");
  if (!tool.Start(program, {}, 10s, env)) return 1;
  std::printf("TOOL %lld\n", static_cast<long long>(tool.Process().processId()));
  std::fflush(stdout);
  QThread::sleep(60);
  return 0;
}
}  // namespace

class ToolProcessTests : public QObject {
  Q_OBJECT

 private slots:
  void AToolEndsWithItsParent_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("test host") << "brennix-test-host";
    QTest::newRow("test server") << "brennix-test-server";  // without --exit-with-stdin
  }
  void AToolEndsWithItsParent() {
    QFETCH(QString, program);
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLauncherSwitch, program);
    launcher.setProcessEnvironment(env);
    launcher.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(launcher.waitForStarted(5000));
    qint64 pid = 0;
    QDeadlineTimer deadline(15000);
    while (pid == 0 && !deadline.hasExpired() && launcher.state() == QProcess::Running) {
      if (!launcher.canReadLine()) launcher.waitForReadyRead(100);
      while (launcher.canReadLine()) {
        const QByteArray line = launcher.readLine().trimmed();
        if (line.startsWith("TOOL ")) pid = line.mid(5).toLongLong();
      }
    }
    QVERIFY(pid > 0);
    QVERIFY(Alive(pid));
    launcher.kill();  // no clean-up of its own can run
    QVERIFY(launcher.waitForFinished(5000));
    QDeadlineTimer gone(5000);
    while (Alive(pid) && !gone.hasExpired()) QThread::msleep(20);
    const bool ended = !Alive(pid);
    if (!ended) ::kill(static_cast<pid_t>(pid), SIGKILL);  // the one we started, not to linger
    QVERIFY(ended);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kLauncherSwitch)) return RunLauncher(argc, argv);
  QCoreApplication app(argc, argv);
  ToolProcessTests tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "ToolProcessTests.moc"
