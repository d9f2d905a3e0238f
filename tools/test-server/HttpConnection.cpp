/*
 * Reads one request from a socket, hands it to the handler and writes one answer. OnReadyRead
 * gathers bytes in buffer_ and parses again from the start on each arrival until head and body are
 * complete. answered_ marks the end of reading: from then on input is thrown away and the deadline
 * does nothing. The object is the socket's parent and deletes itself when the socket disconnects
 * or the deadline passes.
 */
#include "HttpConnection.h"

#include <QTimer>
#include <QUrl>

namespace testserver {
namespace {
constexpr qsizetype kMaxHead = 16 * 1024;
constexpr qsizetype kMaxBody = 256 * 1024;

QByteArray Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}
}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Handler handler, int readLimitMs, QObject* parent)
    : QObject(parent), socket_(socket), handler_(std::move(handler)) {
  socket_->setParent(this);
  // A client that sends half a request and waits must not hold a connection for ever.
  readDeadline_.setSingleShot(true);
  connect(&readDeadline_, &QTimer::timeout, this, [this] {
    if (answered_) return;
    answered_ = true;
    socket_->abort();
    deleteLater();
  });
  // One deadline covers the whole request; new bytes do not restart it, so a slow trickle is cut
  // off too.
  readDeadline_.start(readLimitMs);
  connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::OnReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void HttpConnection::OnReadyRead() {
  if (answered_) {
    socket_->readAll();
    return;
  }
  buffer_.append(socket_->readAll());
  const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (buffer_.size() > kMaxHead) Fail(400);
    return;
  }
  if (headEnd > kMaxHead) return Fail(400);
  // Splitting at the line feed leaves a carriage return on the lines, which trimmed removes.
  const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) return Fail(400);
  HttpRequest request;
  request.method = first[0];
  const QUrl target(QString::fromLatin1(first[1]));
  request.path = target.path(QUrl::FullyDecoded);
  request.query = target.query(QUrl::FullyDecoded);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  bool ok = true;
  // A missing header counts as 0, so the request has no body; text that is no number leaves ok
  // false and gets 400.
  const qlonglong length = request.headers.value("content-length", "0").toLongLong(&ok);
  if (!ok || length < 0) return Fail(400);
  if (length > kMaxBody) return Fail(413);
  // The 4 is the length of the separator after the head: with headEnd at 100 and a length of 20,
  // the buffer must hold 124 bytes.
  if (buffer_.size() - headEnd - 4 < length) return;  // wait for the rest of the body
  request.body = buffer_.mid(headEnd + 4, length);
  answered_ = true;
  readDeadline_.stop();
  buffer_.clear();
  Respond(handler_(request));
}

void HttpConnection::Respond(const HttpAnswer& answer) {
  if (answer.hang) return;  // the client's time limit has to end this
  if (answer.delayMs > 0) {
    // With this as context the timer dies with the connection, so nothing is sent to a client that
    // left during the delay.
    QTimer::singleShot(answer.delayMs, this, [this, answer] { Send(answer); });
    return;
  }
  Send(answer);
}

void HttpConnection::Send(const HttpAnswer& answer) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + Reason(answer.status) + "\r\n";
  if (answer.status != 204) {
    out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (answer.status != 204) out += answer.body;
  socket_->write(out);
  // Closes only after the pending bytes are written; the disconnected signal then deletes this
  // object.
  socket_->disconnectFromHost();
}

void HttpConnection::Fail(int status) {
  answered_ = true;
  readDeadline_.stop();
  HttpAnswer answer;
  answer.status = status;
  answer.body = R"({"error":"bad_request","message":"The request could not be read."})";
  Send(answer);
}

}  // namespace testserver
