#pragma once
// Failures of server calls.
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace brennix::core {

// A server answered with an error status, or with a success status and a body that
// cannot be read. Message() is plain text fit to show to the user.
class ApiRequestException : public std::runtime_error {
 public:
  static inline const QString InvalidAnswerCode = QStringLiteral("invalid_answer");
  // A password would have gone to a non-loopback server over plain http; nothing
  // was sent (status 0).
  static inline const QString InsecureServerCode = QStringLiteral("insecure_server");

  ApiRequestException(int statusCode, QString errorCode, QString message);

  int StatusCode() const { return statusCode_; }
  const QString& ErrorCode() const { return errorCode_; }
  const QString& Message() const { return message_; }
  // The credentials or the token were refused (401, or an error code saying so).
  bool IsAuthenticationError() const;

  // The exception for an error answer (status outside 200-299) and its body, read
  // from the usual {"error","message"} object when there is one.
  static ApiRequestException FromResponse(int statusCode, const QByteArray& body);

 private:
  int statusCode_;
  QString errorCode_;
  QString message_;
};

// The base address is not an absolute http/https address; nothing was sent.
class UriFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The request did not get an HTTP answer (no network, name resolution, TLS, the
// connection dropped). NetworkError() is QNetworkReply::NetworkError's value.
class HttpRequestError : public std::runtime_error {
 public:
  HttpRequestError(int networkError, const std::string& what) : std::runtime_error(what), networkError_(networkError) {}
  int NetworkError() const { return networkError_; }

 private:
  int networkError_;
};

}  // namespace brennix::core
