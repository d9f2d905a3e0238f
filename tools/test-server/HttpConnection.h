#pragma once
// One HTTP/1.1 connection of the test server: reads one request (line, headers,
// Content-Length body, all size-capped, within a time limit), hands it over,
// writes the answer and closes. Enough for QNetworkAccessManager and the tests' raw sockets.
#include <functional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace testserver {

struct HttpRequest {
  QByteArray method;
  QString path;  // decoded path, without the query
  QString query;
  QHash<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;
};

struct HttpAnswer {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  bool hang = false;  // never answer (the connection stays open until the client gives up)
  int delayMs = 0;
};

class HttpConnection : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  // A request not read whole within `readLimitMs` of the connection is dropped.
  HttpConnection(QTcpSocket* socket, Handler handler, int readLimitMs, QObject* parent);

 private:
  void OnReadyRead();
  void Respond(const HttpAnswer& answer);
  void Send(const HttpAnswer& answer);
  void Fail(int status);

  QTcpSocket* socket_;
  Handler handler_;
  QByteArray buffer_;
  bool answered_ = false;
  QTimer readDeadline_;
};

}  // namespace testserver
