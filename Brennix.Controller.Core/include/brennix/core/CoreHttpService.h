#pragma once
// The server API request layer. One QNetworkAccessManager runs on the service's
// own network thread; callers on any thread get a Task. The caller's token aborts
// the request (that is where the time limits live). TLS is always verified,
// redirects are not followed (a token never travels to another address) and
// answers are capped at MaxAnswerBytes.
#include <memory>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include "brennix/core/ApiRequestException.h"
#include "brennix/core/JsonRead.h"
#include "brennix/runtime/Async.h"
#include "brennix/runtime/Cancellation.h"

class QThread;
class QObject;
class QNetworkAccessManager;

namespace brennix::core {

enum class HttpMethod { Get, Post, Put, Delete };

struct HttpAnswer {
  int StatusCode = 0;
  QByteArray Body;
};

class CoreHttpService {
 public:
  static constexpr qint64 MaxAnswerBytes = 1024 * 1024;

  CoreHttpService();
  ~CoreHttpService();
  CoreHttpService(const CoreHttpService&) = delete;
  CoreHttpService& operator=(const CoreHttpService&) = delete;

  // The process's instance; stopped when the application object goes away.
  static std::shared_ptr<CoreHttpService> Shared();

  // Sends and gives the 2xx answer as it came. Fails with UriFormatError (bad base
  // address, nothing sent), HttpRequestError (no HTTP answer), OperationCanceled
  // (the token fired) or ApiRequestException (an error status, or an answer over
  // the cap).
  Task<HttpAnswer> SendAsync(HttpMethod method, const QString& baseUrl, const QString& path,
                             const std::optional<QString>& bearerToken, const std::optional<QJsonValue>& body,
                             const CancellationToken& token);

  // As SendAsync, then reads the answer into T with T::FromJson(const QJsonValue&)
  // (which throws JsonShapeError on a wrong shape). With skipResponseBody the body
  // is not read and the result is nullopt. A body that is not JSON or does not fit
  // T, and the JSON null, fail with ApiRequestException(status, invalid_answer, …).
  template <class T>
  Task<std::optional<T>> SendJsonAsync(HttpMethod method, const QString& baseUrl, const QString& path,
                                       const std::optional<QString>& bearerToken, const std::optional<QJsonValue>& body,
                                       const CancellationToken& token, bool skipResponseBody = false) {
    return SendAsync(method, baseUrl, path, bearerToken, body, token)
        .then(QtFuture::Launch::Sync, Continued([skipResponseBody](HttpAnswer answer) -> std::optional<T> {
                if (skipResponseBody) return std::nullopt;
                const QJsonValue value = ReadAnswer(answer);
                try {
                  return std::optional<T>(T::FromJson(value));
                } catch (const JsonShapeError&) {
                  throw InvalidAnswer(answer.StatusCode);
                }
              }));
  }

  // The target of `path` resolved against `baseUrl` (RFC 3986); throws UriFormatError
  // when `baseUrl` is not an absolute http/https address.
  static QUrl ResolveTarget(const QString& baseUrl, const QString& path);
  // One percent-escaped path segment (for codes and other outside text).
  static QString Segment(const QString& text);

  // The answer body as one JSON value; throws ApiRequestException for a body that
  // is not JSON and for the JSON null.
  static QJsonValue ReadAnswer(const HttpAnswer& answer);
  static ApiRequestException InvalidAnswer(int status);

  // Aborts what is in flight and ends the network thread; later calls fail.
  void Stop();

 private:
  struct Call;
  struct Gate;
  void Complete(const std::shared_ptr<Call>& call);

  QThread* thread_ = nullptr;
  std::shared_ptr<Gate> gate_;  // where calls are posted
  QNetworkAccessManager* manager_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

}  // namespace brennix::core
