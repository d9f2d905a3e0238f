/*
 * Checks CoreHttpService against real local server processes: how addresses are resolved, what is
 * sent, how answers become values or errors, and how calls end on cancellation, timeout or stop.
 * One server, one under a sub-path and one service are shared by all tests. A test scripts the
 * next answers through Fault(), makes its call, and reads the error with FailureOf() or the sent
 * request from the server's log. cleanup() clears the faults after each test, while the log keeps
 * growing, so tests look at its last entry or compare its length before and after.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QTcpServer>

#include "TaskWait.h"
#include "TestServerProcess.h"
#include "brennix/core/CoreHttpService.h"

using namespace brennix;
using namespace brennix::core;
using namespace brennix::core::testing;

namespace {
// Takes whatever JSON arrives, so in the error tests a failure cannot come from converting the
// body.
struct Echo {
  QJsonValue Value;
  static Echo FromJson(const QJsonValue& v) { return {v}; }
};
// Needs a string member "name", which gives the strict-reading tests an answer that is valid JSON
// but has the wrong shape.
struct NeedsName {
  QString Name;
  static NeedsName FromJson(const QJsonValue& v) { return {json::String(json::Object(v), "name")}; }
};
}  // namespace

class ServerApiTests : public QObject {
  Q_OBJECT
  TestServerProcess server_;
  TestServerProcess subServer_;
  std::shared_ptr<CoreHttpService> http_;

  QJsonObject LastRequest() {
    // The last entry belongs to the test's own call only if that call has ended before the log is
    // read. An empty log gives an empty object, whose values then read as missing.
    const QJsonArray log = server_.Query("log").value("requests").toArray();
    return log.isEmpty() ? QJsonObject{} : log.last().toObject();
  }
  QString Base() { return server_.BaseUrl(); }
  void Fault(const QJsonObject& fault) { QCOMPARE(server_.Control("fault", fault), 204); }

 private slots:
  void initTestCase() {
    QVERIFY(server_.Start());
    // The base path is served with its closing slash, which decides whether relative paths go
    // below it or replace its last part.
    QVERIFY(subServer_.Start({"--base-path", "/api/"}));
    http_ = std::make_shared<CoreHttpService>();
  }
  // A fault without a count, such as "hang", would otherwise stay in force for the tests that
  // follow.
  void cleanup() { server_.Control("reset-faults"); }
  void cleanupTestCase() { http_.reset(); }

  void pathsResolveByRfc3986_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    // Without a closing slash, "api" is the last segment of the base and a relative path replaces
    // it. With the slash, the path is added below it.
    QTest::newRow("base path without slash, relative") << "https://h.net/api"
                                                       << "users/me"
                                                       << "https://h.net/users/me";
    QTest::newRow("base path without slash, absolute") << "https://h.net/api"
                                                       << "/users/me"
                                                       << "https://h.net/users/me";
    QTest::newRow("base path with slash, relative") << "https://h.net/api/"
                                                    << "users/me"
                                                    << "https://h.net/api/users/me";
    // A path that starts with a slash replaces the whole path of the base, whether or not the base
    // ends in a slash.
    QTest::newRow("base path with slash, absolute") << "https://h.net/api/"
                                                    << "/users/me"
                                                    << "https://h.net/users/me";
    QTest::newRow("port kept") << "http://127.0.0.1:81/x/"
                               << "a/b"
                               << "http://127.0.0.1:81/x/a/b";
    // Slash, space, question mark and hash are escaped, so the value stays one segment. The two
    // dots remain, but as part of "..%2Fa%20b" they no longer mean the parent folder.
    QTest::newRow("escaped segment") << "https://h.net/"
                                     << "api/entries/" + CoreHttpService::Segment("../a b/?#")
                                     << "https://h.net/api/entries/..%2Fa%20b%2F%3F%23";
  }
  void pathsResolveByRfc3986() {
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, target);
    QCOMPARE(CoreHttpService::ResolveTarget(base, path).toString(QUrl::FullyEncoded), target);
  }

  void unusableBaseAddressFailsBeforeAnythingIsSent_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("ftp") << "ftp://127.0.0.1/";
    QTest::newRow("bare host") << "example.net";
    QTest::newRow("other scheme") << "javascript:alert(1)";
    // The scheme is accepted but the host between the slashes is empty, so there is nothing to
    // connect to.
    QTest::newRow("no host") << "http:///api/";
    QTest::newRow("empty") << "";
  }
  void unusableBaseAddressFailsBeforeAnythingIsSent() {
    QFETCH(QString, base);
    // Earlier tests have already filled the shared log, so only an unchanged length shows that
    // this call sent nothing.
    const int before = server_.Query("log").value("requests").toArray().size();
    const auto error =
        FailureOf(http_->SendAsync(HttpMethod::Get, base, "api/account/me", std::nullopt, std::nullopt, {}));
    QVERIFY(FailsWith<UriFormatError>(error, [&](const UriFormatError& e) {
      QVERIFY(QString::fromStdString(e.what()).contains("\"" + base + "\""));
    }));
    QCOMPARE(server_.Query("log").value("requests").toArray().size(), before);
  }

  void pathsThatAreNotRelativeAreRefused() {
    // When resolved, a full address or one starting with two slashes replaces the host of the
    // base. The call carries a token, which would then go to that other host.
    for (const QString& path : {QString("https://elsewhere.net/x"), QString("//elsewhere.net/x")}) {
      QVERIFY(FailsWith<UriFormatError>(
          FailureOf(http_->SendAsync(HttpMethod::Get, Base(), path, QString("tok"), std::nullopt, {}))));
    }
  }

  void serverUnderASubPathIsReached() {
    const auto answer = FailureOf(http_->SendAsync(HttpMethod::Post, subServer_.BaseUrl(), "api/account/password-reset",
                                                   std::nullopt, QJsonObject{{"email", "a@b.cd"}}, {}));
    QVERIFY(!answer);
    const QJsonArray log = subServer_.Query("log").value("requests").toArray();
    // The doubled "api" is right: the server's base path is "/api/" and the relative path brings
    // its own "api/".
    QCOMPARE(log.last().toObject().value("path").toString(), QString("/api/api/account/password-reset"));
  }

  void bearerHeaderFollowsTheToken_data() {
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("header");
    QTest::newRow("null sends none") << std::optional<QString>() << false << "";
    // An empty token is not the same as none: the header is still sent, with nothing after the
    // scheme. The log's value is trimmed before the comparison, which leaves "Bearer".
    QTest::newRow("empty sends an empty parameter") << std::optional<QString>("") << true << "Bearer";
    // The log shows a token by its fingerprint only.
    QTest::newRow("token") << std::optional<QString>("abc") << true
                           << "Bearer #" +
                                  QString::fromLatin1(
                                      QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex().left(12));
  }
  void bearerHeaderFollowsTheToken() {
    QFETCH(std::optional<QString>, token);
    QFETCH(bool, sent);
    QFETCH(QString, header);
    // The outcome of the call is ignored, since only the request that reached the server matters
    // here.
    FailureOf(http_->SendAsync(HttpMethod::Get, Base(), "api/account/me", token, std::nullopt, {}));
    const QJsonObject request = LastRequest();
    QCOMPARE(request.value("hasAuthorization").toBool(), sent);
    QCOMPARE(request.value("authorization").toString().trimmed(), header);
  }

  void bodyIsSentAsJson() {
    FailureOf(http_->SendAsync(HttpMethod::Put, Base(), "api/entries/123456789", QString("t"),
                               QJsonObject{{"code", "123456789"}, {"n", 1}}, {}));
    const QJsonObject request = LastRequest();
    QCOMPARE(request.value("method").toString(), QString("PUT"));
    // The body is parsed instead of compared as text, so the order of members and the spacing do
    // not matter.
    QCOMPARE(QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object().value("n").toInt(), 1);
  }

  // What a success answer's body turns into, by fault script.
  void successAnswersAreReadStrictly_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("outcome");  // "value", "null", "invalid", "empty"
    // With skip set the body is not looked at, so neither an empty body nor garbage is an error
    // and the result has no value. Without skip, the empty body of a 204 is invalid JSON.
    QTest::newRow("204 skipped") << 204 << "" << true << "null";
    QTest::newRow("204 read") << 204 << "" << false << "invalid";
    // A JSON null can be parsed but holds no value, so it is an error too, told from the others by
    // the word "empty" in the message.
    QTest::newRow("json null") << 200 << "null" << false << "empty";
    QTest::newRow("not json") << 200 << "{\"name\": " << false << "invalid";
    QTest::newRow("html") << 200 << "<html></html>" << false << "invalid";
    QTest::newRow("wrong shape") << 200 << "{\"name\": 5}" << false << "invalid";
    // The first value would be fine alone; the text after it makes the whole answer invalid. In
    // the next row an unknown member does no harm.
    QTest::newRow("two values") << 200 << "{\"name\":\"a\"},{}" << false << "invalid";
    QTest::newRow("good") << 200 << "{\"name\":\"a\",\"other\":[1]}" << false << "value";
    QTest::newRow("not json but skipped") << 200 << "garbage" << true << "null";
  }
  void successAnswersAreReadStrictly() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, skip);
    QFETCH(QString, outcome);
    // The count of 1 limits the scripted answer to one request.
    Fault({{"mode", "raw"}, {"status", status}, {"body", body}, {"count", 1}});
    auto task = http_->SendJsonAsync<NeedsName>(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, {}, skip);
    const auto error = FailureOf(task);
    if (outcome == "value") {
      QVERIFY(!error);
      QCOMPARE(task.result()->Name, QString("a"));
    } else if (outcome == "null") {
      QVERIFY(!error);
      QVERIFY(!task.result().has_value());
    } else {
      QVERIFY(FailsWith<ApiRequestException>(error, [&](const ApiRequestException& e) {
        // The exception keeps the server's success status, such as 200, so callers have to go by
        // the error code to see that the answer was unusable.
        QCOMPARE(e.StatusCode(), status);
        QCOMPARE(e.ErrorCode(), ApiRequestException::InvalidAnswerCode);
        QCOMPARE(e.Message().contains("empty"), outcome == "empty");
      }));
    }
  }

  void errorAnswersFillTheException_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");  // a part of it
    QTest::addColumn<bool>("authentication");
    // When the body gives no usable code, one is made from the status, here "http_401", together
    // with a general message.
    QTest::newRow("401 not json") << 401 << "<html>no</html>"
                                  << "http_401"
                                  << "sign in" << true;
    QTest::newRow("401 with body") << 401 << R"({"error":"invalid_credentials","message":"Wrong password."})"
                                   << "invalid_credentials"
                                   << "Wrong password." << true;
    // This 403 counts as an authentication error along with its code "invalid_token", whereas the
    // 409 below does not.
    QTest::newRow("403 token code") << 403 << R"({"error":"invalid_token","message":"Expired."})"
                                    << "invalid_token"
                                    << "Expired." << true;
    QTest::newRow("409") << 409 << R"({"error":"email_taken","message":"Taken."})"
                         << "email_taken"
                         << "Taken." << false;
    QTest::newRow("500 empty") << 500 << ""
                               << "http_500"
                               << "not available" << false;
    // A redirect is reported as an error with its own status instead of being followed to another
    // address.
    QTest::newRow("302 not followed") << 302 << ""
                                      << "http_302"
                                      << "not followed" << false;
    QTest::newRow("odd error code ignored") << 400 << R"({"error":"<b>X</b>","message":"Bad\u0007 thing"})"
                                            << "http_400"
                                            << "Bad thing" << false;
  }
  void errorAnswersFillTheException() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, authentication);
    Fault({{"mode", "raw"}, {"status", status}, {"body", body}, {"count", 1}});
    const auto error =
        FailureOf(http_->SendJsonAsync<Echo>(HttpMethod::Post, Base(), "api/x", std::nullopt, QJsonObject{}, {}));
    QVERIFY(FailsWith<ApiRequestException>(error, [&](const ApiRequestException& e) {
      QCOMPARE(e.StatusCode(), status);
      QCOMPARE(e.ErrorCode(), code);
      QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
      QCOMPARE(e.IsAuthenticationError(), authentication);
    }));
  }

  void oversizedAnswerIsRefused() {
    // 3 * 1024 * 1024 is 3,145,728 bytes, which is over the size the service accepts, so the call
    // ends with its own error code.
    Fault({{"mode", "huge"}, {"size", 3 * 1024 * 1024}, {"count", 1}});
    const auto error = FailureOf(http_->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, {}));
    QVERIFY(FailsWith<ApiRequestException>(
        error, [](const ApiRequestException& e) { QCOMPARE(e.ErrorCode(), QString("answer_too_large")); }));
  }

  void cancellingInFlightEndsTheTaskAsCancelled() {
    Fault({{"mode", "hang"}});
    CancellationSource source;
    auto task = http_->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, source.Token());
    // Gives the request time to get under way, so that the cancellation hits a running call and
    // not one that has yet to start.
    QTest::qWait(100);
    QVERIFY(!task.isFinished());
    QElapsedTimer timer;
    timer.start();
    source.Cancel();
    QVERIFY(FailsWith<OperationCanceled>(FailureOf(task)));
    // The server never answers, so an end within a second can only come from the cancellation.
    QVERIFY(timer.elapsed() < 1000);
  }

  void timeLimitOnTheTokenHoldsAgainstAServerThatNeverAnswers() {
    Fault({{"mode", "hang"}});
    CancellationSource limit(std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(FailsWith<OperationCanceled>(
        FailureOf(http_->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, limit.Token()))));
    // The limit is 300 ms. The lower bound leaves 20 ms for timers that fire slightly early, the
    // upper one leaves room for a slow machine.
    QVERIFY(timer.elapsed() >= 280);
    QVERIFY(timer.elapsed() < 1500);
  }

  void alreadyCancelledTokenSendsNothing() {
    CancellationSource source;
    source.Cancel();
    const int before = server_.Query("log").value("requests").toArray().size();
    QVERIFY(FailsWith<OperationCanceled>(
        FailureOf(http_->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, source.Token()))));
    QCOMPARE(server_.Query("log").value("requests").toArray().size(), before);
  }

  void noServerGivesTheTransportError() {
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. Its number is noted
    // before closing, so the call below goes to a port that was free a moment ago.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there now
    const auto error = FailureOf(http_->SendAsync(HttpMethod::Get, QString("http://127.0.0.1:%1/").arg(port), "api/x",
                                                  std::nullopt, std::nullopt, {}));
    QVERIFY(FailsWith<HttpRequestError>(error));
  }

  void stoppedServiceFailsNewCallsAndItsCallsInFlight() {
    // A service of its own, because a stopped one refuses further calls and the shared http_ is
    // needed by other tests.
    auto http = std::make_shared<CoreHttpService>();
    Fault({{"mode", "hang"}});
    auto pending = http->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, {});
    QTest::qWait(100);
    http->Stop();
    // Checked without waiting: by the time Stop() returns, the calls in flight have already ended.
    QVERIFY(pending.isFinished());
    QVERIFY(FailureOf(pending));
    QVERIFY(FailsWith<HttpRequestError>(
        FailureOf(http->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, {}))));
  }

  void callsFromManyThreadsAtOnce() {
    QList<QFuture<HttpAnswer>> tasks;
    std::vector<QFuture<void>> starters;
    std::mutex mutex;
    for (int i = 0; i < 8; ++i) {
      // The index is captured by value because the loop goes on changing it while the thread runs;
      // the rest is shared by reference and outlives the threads.
      starters.push_back(RunAsync([&, i] {
        auto t = http_->SendAsync(HttpMethod::Post, Base(), "api/account/password-reset", std::nullopt,
                                  QJsonObject{{"email", QString("u%1@b.cd").arg(i)}}, {});
        // QList is not made for several writers at once, so adding to it needs the lock. The later
        // loops read it without one, after all starters have ended.
        std::lock_guard lock(mutex);
        tasks.push_back(t);
      }));
    }
    for (auto& s : starters) Wait(s);
    for (auto& t : tasks) QVERIFY(!FailureOf(t));
    QCOMPARE(tasks.size(), 8);
  }

  void callsRacingAStopAllFinish() {
    // Calls start on four threads while the service stops (the application's exit),
    // and their tokens fire after it: every call ends, none reaches the stopped
    // network thread's objects (the sanitizer stages tell a post to a destroyed one).
    Fault({{"mode", "hang"}});
    for (int round = 0; round < 10; ++round) {
      auto http = std::make_shared<CoreHttpService>();
      // Declared outside the starters and shared by all calls of the round, so one Cancel() after
      // the stop reaches every token.
      CancellationSource cancel;
      std::mutex mutex;
      QList<QFuture<HttpAnswer>> tasks;
      std::atomic<int> started{0};
      std::vector<QFuture<void>> starters;
      for (int i = 0; i < 4; ++i) {
        starters.push_back(RunAsync([&] {
          for (int n = 0; n < 40; ++n) {
            auto t = http->SendAsync(HttpMethod::Get, Base(), "api/x", std::nullopt, std::nullopt, cancel.Token());
            // Counted once SendAsync has returned, so the wait below sees calls that were really
            // made.
            started.fetch_add(1);
            std::lock_guard lock(mutex);
            tasks.push_back(t);
          }
        }));
      }
      while (started.load() < 8) QThread::yieldCurrentThread();
      // At least 8 of the 4 * 40 = 160 calls have been made by now and the others may still come,
      // so the stop meets running calls as well as new ones.
      http->Stop();
      // The starters have to end first: after that no thread adds to the list, and the last loop
      // can read it without the lock.
      for (auto& s : starters) Wait(s);
      cancel.Cancel();
      // Only the end of each call is checked, within five seconds, not how it ended, since that
      // depends on where the stop caught it.
      for (auto& t : tasks) QVERIFY(WaitFor(t, std::chrono::seconds(5)));
    }
  }
};

// Supplies a main() with a QCoreApplication, which is enough for network calls and timers without
// a display.
QTEST_GUILESS_MAIN(ServerApiTests)
#include "ServerApiTests.moc"
