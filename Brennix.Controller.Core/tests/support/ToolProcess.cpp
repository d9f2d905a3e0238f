/*
 * Starts a tool, waits for the line that tells its port, and ends it again. Start reads output
 * just up to that line, so what follows stays readable through Process(). If Start fails, the tool
 * may still be running; Stop, which the destructor calls, ends it.
 */
#include "ToolProcess.h"

#include <csignal>

#include <QDeadlineTimer>

#include <sys/prctl.h>
#include <unistd.h>

namespace brennix::core::testing {

ToolProcess::~ToolProcess() { Stop(); }

bool ToolProcess::Start(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit,
                        const QProcessEnvironment& environment, QProcess::ProcessChannelMode channels) {
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(channels);
  process_.setReadChannel(QProcess::StandardOutput);
  // A test that dies (crash, timeout kill) takes its tools with it, whatever they
  // were asked to do. The check after prctl covers a parent that died before it.
  process_.setChildProcessModifier([parent = ::getpid()] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
  });
  QStringList args{"--port", "0"};
  args << arguments;
  process_.start(qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR") + "/" + program, args);
  if (!process_.waitForStarted(5000)) return false;
  QDeadlineTimer deadline(limit);
  while (!deadline.hasExpired()) {
    if (process_.canReadLine() || process_.waitForReadyRead(100)) {
      while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("LISTENING ")) {
          // "LISTENING " is 10 characters long, so "LISTENING 40123" gives 40123. Text that is not
          // a number gives 0, which counts as failure.
          port_ = static_cast<quint16>(line.mid(10).toUInt());
          return port_ != 0;
        }
      }
    }
    // A tool that has ended will not report a port, so there is no point in waiting out the limit.
    if (process_.state() != QProcess::Running) return false;
  }
  return false;
}

void ToolProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) Kill();
}

void ToolProcess::Kill() {
  process_.kill();
  process_.waitForFinished(3000);
}

}  // namespace brennix::core::testing
