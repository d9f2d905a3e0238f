/*
 * Runs the test server through ToolProcess and talks to it with hand-written HTTP/1.1 over
 * loopback. Start must have succeeded first, because the port comes from the running tool.
 * Control, Query and Api build a request and pass it to Exchange, which opens a new connection for
 * it and blocks until the answer is in. The control paths sit at the server's root, while Api
 * calls go below the base path.
 */
#include "TestServerProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

namespace brennix::core::testing {

bool TestServerProcess::Start(const QStringList& arguments, std::chrono::milliseconds limit) {
  // The path is kept with a slash at both ends, so "app" becomes "/app/" and Api can append a
  // relative path directly. The server itself gets the switch as the caller wrote it.
  const qsizetype base = arguments.indexOf(QStringLiteral("--base-path"));
  if (base >= 0 && base + 1 < arguments.size()) {
    basePath_ = arguments[base + 1];
    if (!basePath_.startsWith('/')) basePath_.prepend('/');
    if (!basePath_.endsWith('/')) basePath_.append('/');
  }
  QStringList args{"--exit-with-stdin"};
  args << arguments;
  return tool_.Start(QStringLiteral("brennix-test-server"), args, limit);
}

void TestServerProcess::Stop() { tool_.Stop(); }

QString TestServerProcess::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(tool_.Port()).arg(basePath_);
}

// Reads until the server closes the connection or 5 seconds pass; the answer's Content-Length is
// not used. The status stays 0 unless a complete header arrived.
QByteArray TestServerProcess::Exchange(const QByteArray& request, int* status) {
  *status = 0;
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), tool_.Port());
  if (!socket.waitForConnected(3000)) return {};
  socket.write(request);
  if (!socket.waitForBytesWritten(3000)) return {};
  QByteArray answer;
  QDeadlineTimer deadline(5000);
  while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
    socket.waitForReadyRead(100);
    answer += socket.readAll();
  }
  // The answer and the close may both have come in before the loop began, which then never ran;
  // this picks up what is buffered.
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

int TestServerProcess::Api(const QByteArray& method, const QString& path, const QJsonObject& body, const QString& token,
                           QJsonObject* answer) {
  // An empty body is sent as no bytes at all, whereas Control sends "{}" for one.
  const QByteArray json = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  QByteArray request = method + ' ' + basePath_.toUtf8() + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.isEmpty()) request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
  request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
  int status = 0;
  const QByteArray reply = Exchange(request, &status);
  // An answer that is not a JSON object leaves an empty object here, replacing what the caller
  // had.
  if (answer) *answer = QJsonDocument::fromJson(reply).object();
  return status;
}

QJsonObject TestServerProcess::Query(const QString& what, const QString& query) {
  QByteArray target = "/_control/" + what.toUtf8();
  // The query goes out as given, so the caller must percent-encode it.
  if (!query.isEmpty()) target += '?' + query.toUtf8();
  int status = 0;
  const QByteArray body = Exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &status);
  return status == 200 ? QJsonDocument::fromJson(body).object() : QJsonObject{};
}

}  // namespace brennix::core::testing
