/*
 * Sends HTTP requests through one QNetworkAccessManager that lives on a dedicated thread, and
 * hands each answer back as a task. SendAsync checks the target and builds the request on the
 * caller's thread, then posts the send through the Gate. On the network thread a finished, aborted
 * or cancelled call ends in Complete, which settles its promise. Stop closes the gate, aborts what
 * is in flight and joins the thread, after which new sends fail. ReadAnswer separately turns an
 * answer's body into a JSON value.
 */
#include "brennix/core/CoreHttpService.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include "brennix/runtime/HandOff.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "CoreNet";

QByteArray Verb(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

// Warns once per origin: path, query and fragment are stripped before the insert, so two requests
// to the same host and port share one entry.
void NoteInsecure(const QUrl& base) {
  static std::mutex mutex;
  static std::set<QString> noted;
  const QString origin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  std::lock_guard lock(mutex);
  if (noted.insert(origin).second) {
    log::Warn(kTag, "server ", origin, " is plain http: requests and the sign-in token travel unencrypted");
  }
}

std::shared_ptr<CoreHttpService>& SharedSlot() {
  static std::shared_ptr<CoreHttpService> slot;
  return slot;
}
std::mutex& SharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Runs `work` on `context`'s thread and waits for it. Not a BlockingQueuedConnection:
// Qt reads the caller's stack after such a call returns, ordered only by a semaphore
// ThreadSanitizer does not see; this wait is on a mutex it does.
template <class F>
void RunThereAndWait(QObject* context, F work) {
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  // The lambda refers to this stack frame, which holds only because the wait below does not return
  // before it has run. Calling this from the context's own thread would block forever, as the
  // queued event could not be delivered.
  QMetaObject::invokeMethod(context, HandedOff([&] {
                              work();
                              // Notified with the lock still held, so the waiter cannot return and
                              // destroy the condition variable while notify_one is using it.
                              std::lock_guard lock(mutex);
                              done = true;
                              ran.notify_one();
                            }),
                            Qt::QueuedConnection);
  std::unique_lock lock(mutex);
  ran.wait(lock, [&] { return done; });
}
}  // namespace

struct CoreHttpService::Call {
  QPromise<HttpAnswer> promise;
  QPointer<QNetworkReply> reply;  // network thread only
  CancellationRegistration registration;
  bool canceled = false;  // network thread only
  bool tooLarge = false;  // network thread only
  bool done = false;      // network thread only
};

// The network thread's context object behind a lock. Stop closes the gate before it
// lets the object go, so a call racing Stop, or a token firing after it, never posts
// to a destroyed object; what was posted before runs ahead of Stop's own work. The
// calls' token callbacks share it, so it outlives the service.
struct CoreHttpService::Gate {
  std::mutex mutex;
  QObject* context = nullptr;  // null once stopped

  template <class F>
  bool Post(F work) {
    // Held across invokeMethod, so Stop cannot take the context between the null check and the
    // post. False means the work was not queued and will not run.
    std::lock_guard lock(mutex);
    return context && QMetaObject::invokeMethod(context, HandedOff(std::move(work)), Qt::QueuedConnection);
  }
};

CoreHttpService::CoreHttpService()
    : gate_(std::make_shared<Gate>()), stopped_(std::make_shared<std::atomic<bool>>(false)) {
  thread_ = new QThread();
  thread_->setObjectName(QStringLiteral("Brennix net"));
  thread_->start();
  auto* context = new QObject();
  context->moveToThread(thread_);
  gate_->context = context;
  // The manager has to be created on the thread that uses it, and waiting here means it exists
  // before any send can be posted.
  RunThereAndWait(context, [this, context] {
    manager_ = new QNetworkAccessManager(context);
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Complete deletes each reply itself, after reading its status and body.
    manager_->setAutoDeleteReplies(false);
  });
}

CoreHttpService::~CoreHttpService() {
  Stop();
  delete thread_;
}

void CoreHttpService::Stop() {
  // Only the first caller goes on. A later one, such as the destructor after an explicit Stop,
  // would find the context already null.
  if (stopped_->exchange(true)) return;
  QObject* context = nullptr;
  {
    std::lock_guard lock(gate_->mutex);
    std::swap(context, gate_->context);
  }
  RunThereAndWait(context, [this, context] {
    // Aborting completes every call in flight (as cancelled) before the manager goes.
    const auto replies = manager_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) reply->abort();
    // The manager is the context's child and the replies are the manager's, so this frees them
    // all. It runs on their own thread, as Qt requires.
    delete context;
    manager_ = nullptr;
  });
  thread_->quit();
  thread_->wait();
}

std::shared_ptr<CoreHttpService> CoreHttpService::Shared() {
  std::lock_guard lock(SharedMutex());
  auto& slot = SharedSlot();
  if (!slot) {
    slot = std::make_shared<CoreHttpService>();
    if (QCoreApplication::instance()) {
      // Stops the thread while the application object is being torn down. The pointer is copied
      // out first so that Stop's wait does not hold the shared lock. The slot keeps the stopped
      // service, so a later Shared returns one whose sends fail.
      qAddPostRoutine([] {
        std::shared_ptr<CoreHttpService> service;
        {
          std::lock_guard inner(SharedMutex());
          service = SharedSlot();
        }
        if (service) service->Stop();
      });
    }
  }
  return slot;
}

QUrl CoreHttpService::ResolveTarget(const QString& baseUrl, const QString& path) {
  const QUrl base(baseUrl, QUrl::StrictMode);
  if (!base.isValid() || base.isRelative() ||
      (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")) || base.host().isEmpty()) {
    throw UriFormatError("the server address \"" + baseUrl.toStdString() +
                         "\" is not an absolute http or https address");
  }
  const QUrl relative(path, QUrl::StrictMode);
  // Only relative paths of our own: never a scheme or another authority.
  if (!relative.isValid() || !relative.scheme().isEmpty() || path.startsWith(QLatin1String("//"))) {
    throw UriFormatError("the request path \"" + path.toStdString() + "\" is not a relative path");
  }
  // Follows the usual URL rules, so the base's last path segment is replaced unless it ends in a
  // slash: /api with v1/x gives /v1/x, while /api/ gives /api/v1/x.
  return base.resolved(relative);
}

QString CoreHttpService::Segment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

ApiRequestException CoreHttpService::InvalidAnswer(int status) {
  return ApiRequestException(status, ApiRequestException::InvalidAnswerCode,
                             QStringLiteral("The server's answer could not be read."));
}

QJsonValue CoreHttpService::ReadAnswer(const HttpAnswer& answer) {
  // Wrapping in an array lets the reader take any single JSON value, the null included.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson("[" + answer.Body + "]", &error);
  // The size check rejects what the wrapping would let through: an empty body becomes [] with no
  // values, and 1,2 becomes [1,2] with two.
  if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
    throw InvalidAnswer(answer.StatusCode);
  }
  const QJsonValue value = doc.array().at(0);
  if (value.isNull()) {
    throw ApiRequestException(answer.StatusCode, ApiRequestException::InvalidAnswerCode,
                              QStringLiteral("The server's answer was empty."));
  }
  return value;
}

// Failures found before the post come back as a failed task rather than a throw, so callers meet
// them where they meet network errors.
Task<HttpAnswer> CoreHttpService::SendAsync(HttpMethod method, const QString& baseUrl, const QString& path,
                                            const std::optional<QString>& bearerToken,
                                            const std::optional<QJsonValue>& body, const CancellationToken& token) {
  QUrl target;
  try {
    target = ResolveTarget(baseUrl, path);
  } catch (...) {
    return FromException<HttpAnswer>(std::current_exception());
  }
  if (token.IsCancellationRequested()) return FromException<HttpAnswer>(std::make_exception_ptr(OperationCanceled()));
  if (stopped_->load()) {
    return FromException<HttpAnswer>(std::make_exception_ptr(HttpRequestError(0, "the network service has stopped")));
  }
  if (target.scheme() == QLatin1String("http")) NoteInsecure(target);

  QNetworkRequest request(target);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept", "application/json");
  if (bearerToken) request.setRawHeader("Authorization", "Bearer " + bearerToken->toUtf8());
  QByteArray bytes;
  if (body) {
    // QJsonDocument takes only an object or an array at the top, so a scalar is written inside an
    // array and the brackets are cut off: true becomes [true], then true.
    if (body->isObject()) bytes = QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    else if (body->isArray()) bytes = QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact);
    else bytes = QJsonDocument(QJsonArray{*body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  }

  auto call = std::make_shared<Call>();
  Task<HttpAnswer> future = call->promise.future();
  call->promise.start();
  // The callback only posts: the reply belongs to the network thread. After Stop
  // nothing is in flight to cancel.
  call->registration = token.Register([call, gate = gate_] {
    gate->Post([call] {
      call->canceled = true;
      if (call->reply) call->reply->abort();
    });
  });
  const QByteArray verb = Verb(method);
  const bool posted = gate_->Post([this, call, request, verb, bytes] {
    if (call->done) return;
    // The token is registered before this send is posted, so a cancel can run first. It had no
    // reply to abort, and the call ends here without a request going out.
    if (call->canceled) {
      Complete(call);
      return;
    }
    QNetworkReply* reply = manager_->sendCustomRequest(request, verb, bytes);
    call->reply = reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, call] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > MaxAnswerBytes) {
        call->tooLarge = true;
        reply->abort();
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, call] {
      // Nothing is read from the reply before Complete, so bytesAvailable counts the whole body so
      // far. This catches answers that declare no length, which the check above lets pass.
      if (reply->bytesAvailable() > MaxAnswerBytes) {
        call->tooLarge = true;
        reply->abort();
      }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, call] { Complete(call); });
  });
  // The send was not queued, so Complete will not run for this call and the promise has to be
  // settled here.
  if (!posted) {
    call->registration.Reset();
    call->promise.setException(std::make_exception_ptr(HttpRequestError(0, "the network service has stopped")));
    brennix::Finish(call->promise);
  }
  return future;
}

void CoreHttpService::Complete(const std::shared_ptr<Call>& call) {
  // Abort makes the reply emit finished, so this can be reached again for a call that is already
  // settled; a promise may be settled only once.
  if (call->done) return;
  call->done = true;
  QNetworkReply* reply = call->reply;
  call->reply = nullptr;
  std::exception_ptr error;
  HttpAnswer answer;
  if (reply) {
    answer.StatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // One byte past the limit is enough to tell an oversized body from one that fits exactly. An
    // aborted reply is already closed and leaves the body empty.
    if (reply->isOpen()) answer.Body = reply->read(MaxAnswerBytes + 1);
  }
  // The flags come before the status because an abort also leaves an error on the reply, which
  // would otherwise be reported as a network failure.
  if (call->canceled) {
    error = std::make_exception_ptr(OperationCanceled());
  } else if (call->tooLarge || answer.Body.size() > MaxAnswerBytes) {
    error = std::make_exception_ptr(ApiRequestException(answer.StatusCode, QStringLiteral("answer_too_large"),
                                                        QStringLiteral("The server's answer is too large.")));
  } else if (!reply) {
    error = std::make_exception_ptr(HttpRequestError(0, "the request was not sent"));
  } else if (answer.StatusCode == 0) {
    error =
        std::make_exception_ptr(HttpRequestError(static_cast<int>(reply->error()), reply->errorString().toStdString()));
  } else if (answer.StatusCode < 200 || answer.StatusCode > 299) {
    // Redirects end here too: under the manual policy a 302 is not followed but reported as an
    // error.
    error = std::make_exception_ptr(ApiRequestException::FromResponse(answer.StatusCode, answer.Body));
  }
  // Deferred because this usually runs inside one of the reply's own signals.
  if (reply) reply->deleteLater();
  // Released here, on the network thread, so the token's callback cannot outlive the call.
  call->registration.Reset();
  if (error) {
    call->promise.setException(error);
  } else {
    call->promise.addResult(std::move(answer));
  }
  brennix::Finish(call->promise);
}

}  // namespace brennix::core
