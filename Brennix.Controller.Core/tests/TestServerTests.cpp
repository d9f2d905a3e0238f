// The test server against clients that misbehave: it must stay small and answer,
// and its log (served to anyone at the control address) must hold no secret.
#include <QtTest>

#include <memory>
#include <vector>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include "TestServerProcess.h"

using brennix::core::testing::TestServerProcess;
using namespace std::chrono_literals;

class TestServerTests : public QObject {
  Q_OBJECT

 private slots:
  void HalfSentRequestsAreClosed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("half a head") << QByteArray("POST /api/account/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTest::newRow("half a body") << QByteArray(
        "POST /api/account/sign-in HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"email\":");
  }
  void HalfSentRequestsAreClosed() {
    QFETCH(QByteArray, sent);
    TestServerProcess server;
    QVERIFY(server.Start({"--read-limit-ms", "400"}));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 50; ++i) {
      auto& s = clients.emplace_back(std::make_unique<QTcpSocket>());
      s->connectToHost(QHostAddress::LocalHost, server.Port());
      QVERIFY(s->waitForConnected(3000));
      s->write(sent);
      s->flush();
    }
    QDeadlineTimer deadline(5000);
    const auto open = [&] {
      return std::count_if(clients.begin(), clients.end(),
                           [](const auto& s) { return s->state() != QAbstractSocket::UnconnectedState; });
    };
    while (open() > 0 && !deadline.hasExpired()) {
      for (auto& s : clients) s->waitForReadyRead(5);
    }
    QCOMPARE(open(), 0);
    // A whole request is still answered.
    QCOMPARE(server.Api("POST", "api/account/password-reset", {{"email", "a@b.cd"}}), 204);
  }

  void TheLogAndTheTokensAreBoundedAndHoldNoSecret() {
    TestServerProcess server;
    QVERIFY(server.Start({"--log-limit", "5", "--token-limit", "3"}));
    const QString password = QStringLiteral("correct horse 42");
    QCOMPARE(server.Control("account", {{"email", "ada@example.net"}, {"password", password}}), 200);
    QStringList tokens;
    for (int i = 0; i < 8; ++i) {
      QJsonObject answer;
      QCOMPARE(server.Api("POST", "api/account/sign-in",
                          {{"email", "ada@example.net"}, {"password", password}, {"deviceName", "Pixel"}}, {}, &answer),
               200);
      tokens << answer.value("token").toString();
      QVERIFY(tokens.last().size() > 10);
    }
    // The newest three sessions hold; the older ones were let go.
    for (int i = 0; i < tokens.size(); ++i) {
      QCOMPARE(server.Api("GET", "api/account/me", {}, tokens[i]), i < 5 ? 401 : 200);
    }
    const QJsonObject log = server.Query("log");
    const QJsonArray requests = log.value("requests").toArray();
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests.last().toObject().value("path").toString(), QString("/api/account/me"));
    QCOMPARE(
        requests.last().toObject().value("authorization").toString(),
        "Bearer #" + QCryptographicHash::hash(tokens.last().toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    const QByteArray text = QJsonDocument(log).toJson();
    QVERIFY(!text.contains(password.toUtf8()));
    for (const QString& token : tokens) QVERIFY2(!text.contains(token.toUtf8()), qPrintable(token));
    // What the log keeps of a sign-in: everything but the password.
    QCOMPARE(server.Api("POST", "api/account/sign-in", {{"email", "ada@example.net"}, {"password", password}}), 200);
    const QJsonObject body =
        QJsonDocument::fromJson(
            server.Query("log").value("requests").toArray().last().toObject().value("body").toString().toUtf8())
            .object();
    QCOMPARE(body.value("email").toString(), QString("ada@example.net"));
    QCOMPARE(body.value("password").toString(), QString("***"));
    // The password-reset list is part of the log and kept as short.
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(server.Api("POST", "api/account/password-reset", {{"email", QStringLiteral("u%1@b.cd").arg(i)}}), 204);
    }
    const QJsonArray resets = server.Query("log").value("passwordResets").toArray();
    QCOMPARE(resets.size(), 5);
    QCOMPARE(resets.last().toString(), QString("u7@b.cd"));
  }

  // A counted delay delays that many matching answers, an uncounted one every one;
  // other paths and the answers after the count are not held back. The delay is
  // long (the test never waits it out), so "not yet answered" and "answered" are
  // far apart on any machine.
  void TheDelayFaultHoldsBackTheCountedAnswers_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("requests");
    QTest::newRow("once") << 1 << 2;
    QTest::newRow("three times") << 3 << 4;
    QTest::newRow("for ever") << -1 << 3;
  }
  void TheDelayFaultHoldsBackTheCountedAnswers() {
    QFETCH(int, count);
    QFETCH(int, requests);
    TestServerProcess server;
    QVERIFY(server.Start());
    QCOMPARE(server.Control("fault",
                            {{"match", "password-reset"}, {"mode", "delay"}, {"delayMs", 30'000}, {"count", count}}),
             204);
    QCOMPARE(server.Api("GET", "api/account/me"), 401);  // not matched
    const QByteArray body = R"({"email":"a@b.cd"})";
    const QByteArray request =
        "POST /api/account/password-reset HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < requests; ++i) {
      if (count >= 0 && i >= count) {
        QCOMPARE(server.Api("POST", "api/account/password-reset", {{"email", "a@b.cd"}}), 204);
        continue;
      }
      auto& s = held.emplace_back(std::make_unique<QTcpSocket>());
      s->connectToHost(QHostAddress::LocalHost, server.Port());
      QVERIFY(s->waitForConnected(3000));
      s->write(request);
      QVERIFY(s->waitForBytesWritten(3000));
      // Handled once the log holds it; from then on its answer is due only after the delay.
      QTRY_COMPARE_WITH_TIMEOUT(server.Query("log").value("requests").toArray().size(), qsizetype(i + 2), 5000);
      QVERIFY2(!s->waitForReadyRead(300), qPrintable(QStringLiteral("request %1 answered at once").arg(i + 1)));
    }
  }

  void TheDelayedAnswerIsTheRealOne() {
    TestServerProcess server;
    QVERIFY(server.Start());
    QCOMPARE(server.Control("fault", {{"mode", "delay"}, {"delayMs", 600}, {"count", 1}}), 204);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(server.Api("POST", "api/account/password-reset", {{"email", "a@b.cd"}}), 204);
    QVERIFY2(timer.elapsed() >= 600, qPrintable(QString::number(timer.elapsed())));
  }

  void TheHugeFaultIsBounded_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("status");
    QTest::newRow("one MiB") << 1048576.0 << 204;
    QTest::newRow("3e9") << 3e9 << 400;
    QTest::newRow("1e18") << 1e18 << 400;
    QTest::newRow("negative") << -1.0 << 400;
  }
  void TheHugeFaultIsBounded() {
    QFETCH(double, size);
    QFETCH(int, status);
    TestServerProcess server;
    QVERIFY(server.Start());
    QCOMPARE(server.Control("fault", {{"mode", "huge"}, {"size", size}, {"count", 1}}), status);
    // The server lives on and answers, with the huge body when one was set.
    QCOMPARE(server.Api("POST", "api/account/password-reset", {{"email", "a@b.cd"}}), status == 204 ? 200 : 204);
  }
};

QTEST_GUILESS_MAIN(TestServerTests)
#include "TestServerTests.moc"
