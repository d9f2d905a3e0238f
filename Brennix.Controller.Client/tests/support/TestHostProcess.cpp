/*
 * Runs the test host as a child process and turns its standard output into a growing list of JSON
 * events that tests query or wait on. ReadLines is the one place that parses output; it runs on
 * the ready-read signal and at the start of Events, on which both waits are built.
 */
#include "TestHostProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>

namespace brennix::client::testing {

TestHostProcess::~TestHostProcess() { Stop(); }

bool TestHostProcess::Start(const QString& secret, const QStringList& arguments, std::chrono::milliseconds limit) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRENNIX_TEST_HOST_SECRET", secret);  // not on the command line
  // Tests count microphone packets one by one; `arguments` may ask for the summary instead.
  const QStringList all = QStringList{"--mic-lines", "packets"} + arguments;
  if (!tool_.Start(QStringLiteral("brennix-test-host"), all, limit, env, QProcess::ForwardedErrorChannel)) return false;
  // Output that arrived before this connection raises no signal here; whatever is still unread is
  // taken by the next ReadLines.
  QObject::connect(&tool_.Process(), &QProcess::readyReadStandardOutput, [this] { ReadLines(); });
  return true;
}

void TestHostProcess::Stop() { tool_.Stop(); }

void TestHostProcess::Kill() { tool_.Kill(); }

QString TestHostProcess::DirectAddress() const {
  return QStringLiteral("http://127.0.0.1:%1/#direct").arg(tool_.Port());
}

void TestHostProcess::ReadLines() {
  pending_.append(tool_.Process().readAllStandardOutput());
  qsizetype newline;
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QByteArray line = pending_.left(newline);
    // An unfinished last line stays in pending_ until its newline arrives.
    pending_.remove(0, newline + 1);
    const auto doc = QJsonDocument::fromJson(line);
    // Lines that are not a JSON object are skipped.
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
    // Each round rescans from the first event, so one received before the call also satisfies the
    // wait, and the predicate may see the same event repeatedly.
    for (const auto& e : Events(name)) {
      if (!predicate || predicate(e)) return true;
    }
    if (deadline.hasExpired()) return false;
    // Sleeps at most 20 ms for output, then lets the test's own sockets and timers run.
    tool_.Process().waitForReadyRead(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

bool TestHostProcess::WaitForCount(const QString& name, int count, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  for (;;) {
    if (Events(name).size() >= count) return true;
    if (deadline.hasExpired()) return false;
    tool_.Process().waitForReadyRead(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace brennix::client::testing
