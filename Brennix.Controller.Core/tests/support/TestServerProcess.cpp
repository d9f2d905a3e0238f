#include "TestServerProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

namespace brennix::core::testing {

TestServerProcess::~TestServerProcess() { Stop(); }

bool TestServerProcess::Start(const QStringList& arguments, std::chrono::milliseconds limit) {
  const QString dir = qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR");
  const qsizetype base = arguments.indexOf(QStringLiteral("--base-path"));
  if (base >= 0 && base + 1 < arguments.size()) {
    basePath_ = arguments[base + 1];
    if (!basePath_.startsWith('/')) basePath_.prepend('/');
    if (!basePath_.endsWith('/')) basePath_.append('/');
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setReadChannel(QProcess::StandardOutput);
  QStringList args{"--port", "0", "--exit-with-stdin"};
  args << arguments;
  process_.start(dir + "/brennix-test-server", args);
  if (!process_.waitForStarted(5000)) return false;
  QDeadlineTimer deadline(limit);
  while (!deadline.hasExpired()) {
    if (process_.canReadLine() || process_.waitForReadyRead(100)) {
      while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("LISTENING ")) {
          port_ = static_cast<quint16>(line.mid(10).toUInt());
          return port_ != 0;
        }
      }
    }
    if (process_.state() != QProcess::Running) return false;
  }
  return false;
}

void TestServerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

QString TestServerProcess::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(basePath_); }

QByteArray TestServerProcess::Exchange(const QByteArray& request, int* status) {
  *status = 0;
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
  if (!socket.waitForConnected(3000)) return {};
  socket.write(request);
  if (!socket.waitForBytesWritten(3000)) return {};
  QByteArray answer;
  QDeadlineTimer deadline(5000);
  while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
    socket.waitForReadyRead(100);
    answer += socket.readAll();
  }
  answer += socket.readAll();
  const qsizetype headEnd = answer.indexOf("\r\n\r\n");
  if (headEnd < 0) return {};
  *status = answer.left(answer.indexOf("\r\n")).split(' ').value(1).toInt();
  return answer.mid(headEnd + 4);
}

int TestServerProcess::Control(const QString& what, const QJsonObject& body) {
  const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const QByteArray request = "POST /_control/" + what.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                             "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
                             "\r\n\r\n" + json;
  int status = 0;
  Exchange(request, &status);
  return status;
}

QJsonObject TestServerProcess::Query(const QString& what, const QString& query) {
  QByteArray target = "/_control/" + what.toUtf8();
  if (!query.isEmpty()) target += '?' + query.toUtf8();
  int status = 0;
  const QByteArray body = Exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &status);
  return status == 200 ? QJsonDocument::fromJson(body).object() : QJsonObject{};
}

}  // namespace brennix::core::testing
