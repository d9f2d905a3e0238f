#include "TestHostProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>

namespace brennix::client::testing {

TestHostProcess::~TestHostProcess() { Stop(); }

bool TestHostProcess::Start(const QString& secret, const QStringList& arguments, std::chrono::milliseconds limit) {
  const QString dir = qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRENNIX_TEST_HOST_SECRET", secret);  // not on the command line
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setReadChannel(QProcess::StandardOutput);
  QStringList args{"--port", "0"};
  args << arguments;
  process_.start(dir + "/brennix-test-host", args);
  if (!process_.waitForStarted(5000)) return false;
  QDeadlineTimer deadline(limit);
  while (!deadline.hasExpired()) {
    if (process_.canReadLine() || process_.waitForReadyRead(100)) {
      while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("LISTENING ")) {
          port_ = static_cast<quint16>(line.mid(10).toUInt());
          QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { ReadLines(); });
          return port_ != 0;
        }
      }
    }
    if (process_.state() != QProcess::Running) return false;
  }
  return false;
}

void TestHostProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

void TestHostProcess::Kill() {
  process_.kill();
  process_.waitForFinished(3000);
}

QString TestHostProcess::DirectAddress() const { return QStringLiteral("http://127.0.0.1:%1/#direct").arg(port_); }

void TestHostProcess::ReadLines() {
  pending_.append(process_.readAllStandardOutput());
  qsizetype newline;
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QByteArray line = pending_.left(newline);
    pending_.remove(0, newline + 1);
    const auto doc = QJsonDocument::fromJson(line);
    if (doc.isObject()) events_.push_back(doc.object());
  }
}

QList<QJsonObject> TestHostProcess::Events(const QString& name) {
  ReadLines();
  if (name.isEmpty()) return events_;
  QList<QJsonObject> out;
  for (const auto& e : events_) {
    if (e.value("event").toString() == name) out.push_back(e);
  }
  return out;
}

bool TestHostProcess::WaitFor(const QString& name, const std::function<bool(const QJsonObject&)>& predicate,
                              std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  for (;;) {
    for (const auto& e : Events(name)) {
      if (!predicate || predicate(e)) return true;
    }
    if (deadline.hasExpired()) return false;
    process_.waitForReadyRead(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

bool TestHostProcess::WaitForCount(const QString& name, int count, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  for (;;) {
    if (Events(name).size() >= count) return true;
    if (deadline.hasExpired()) return false;
    process_.waitForReadyRead(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace brennix::client::testing
