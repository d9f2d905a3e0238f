/*
 * Drives the directory lookup, the direct probe of one host, the merging of host lists and the UDP
 * local search, mostly over real loopback sockets. One test server plays the account server and a
 * second plays a host that answers with an identity. They are started once in initTestCase and
 * shared by the tests, which steer them with Control calls and read back what was sent from the
 * request log. Because faults, directory availability and the time scale outlive a single test,
 * cleanup puts them back after each one. The local search tests bring their own UDP responder
 * instead.
 */
#include <QtTest>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>

#include "TaskWait.h"
#include "TestServerProcess.h"
#include "brennix/core/HostDirectory.h"
#include "brennix/core/TimeLimits.h"

using namespace brennix;
using namespace brennix::core;
using namespace brennix::core::testing;
using brennix::protocol::DirectoryScope;
using brennix::protocol::HostEndpoint;

namespace {
// InDirectory is set because these entries stand for answers from the server. The merge test
// relies on it to tell them from hosts that were found locally.
HostStatus Status(const QString& code, bool online, const QString& name = {}) {
  HostStatus h;
  h.Code = code;
  h.DisplayName = name;
  h.IsOnline = online;
  h.InDirectory = true;
  return h;
}
LocalHost Local(const QString& code, const QString& address) {
  LocalHost l;
  l.Code = code;
  l.Address = address;
  return l;
}
// Folds code and online flag into one string, so an online 111111111 becomes "111111111+" and an
// offline one "111111111-". List order is kept, so a comparison checks the order of the hosts as
// well.
QStringList Codes(const QList<HostStatus>& list) {
  QStringList out;
  for (const auto& h : list) out << h.Code + (h.IsOnline ? "+" : "-");
  return out;
}
}  // namespace

class HostDirectoryTests : public QObject {
  Q_OBJECT
  TestServerProcess server_;
  // Started with an identity of code and display name, which is what a probe has to find. The
  // account server gets no identity, so it doubles as a listener that is not a host.
  TestServerProcess host_;
  // Shared with directory_, and also used directly for the register, unregister and endpoint
  // requests that the directory service is not asked to make here.
  std::shared_ptr<CoreHttpService> http_;
  std::unique_ptr<HostDirectoryService> directory_;

  // Takes address and scope from the same server, so a test names just the codes. The token
  // matters to the time limit test; elsewhere the default one is used.
  QFuture<DirectoryLookupResult> Lookup(const QStringList& codes, const CancellationToken& token = {}) {
    return directory_->LookupAsync(server_.BaseUrl(), DirectoryScope::FromServer(server_.BaseUrl()), codes, token);
  }

 private slots:
  // The servers must be up before the two hosts are seeded, since Control talks to a running
  // server. Lookups in later tests count on 111111111 being known and online.
  void initTestCase() {
    QVERIFY(server_.Start({"--host-token", "host-registration"}));
    QVERIFY(host_.Start({"--identity", "987654321:Studio PC"}));
    http_ = std::make_shared<CoreHttpService>();
    directory_ = std::make_unique<HostDirectoryService>(http_);
    QCOMPARE(
        server_.Control("host", {{"code", "111111111"}, {"name", "On"}, {"address", "127.0.0.11"}, {"online", true}}),
        204);
    QCOMPARE(
        server_.Control("host", {{"code", "222222222"}, {"name", "Off"}, {"address", "127.0.0.12"}, {"online", false}}),
        204);
  }
  // Runs after a failed test too, so a hanging server or a shortened time scale does not spill
  // into the next test.
  void cleanup() {
    server_.Control("reset-faults");
    host_.Control("reset-faults");
    server_.Control("directory", {{"available", true}});
    TimeLimits::SetScale(1.0);
  }
  void cleanupTestCase() {
    // The service was built on http_, so it is let go first.
    directory_.reset();
    http_.reset();
  }

  void lookupReportsOnlineAndOfflineHostsOfTheAskedCodes() {
    // Five codes go in: "bad" is malformed and 111111111 is repeated, which leaves three to send.
    // The server does not know 333333333, so two hosts come back, in the order asked.
    auto task = Lookup({"111111111", "222222222", "333333333", "bad", "111111111"});
    Wait(task);
    const DirectoryLookupResult result = task.result();
    QCOMPARE(Codes(result.Hosts), QStringList({"111111111+", "222222222-"}));
    QCOMPARE(result.Hosts[0].Address, QString("127.0.0.11"));
    QVERIFY(result.Hosts[0].InDirectory);
    // The log stores a request body as text, so the body has to be parsed as JSON a second time.
    // Taking the last entry works because the lookup just awaited was the latest request.
    const QJsonObject body =
        QJsonDocument::fromJson(
            server_.Query("log").value("requests").toArray().last().toObject().value("body").toString().toUtf8())
            .object();
    QCOMPARE(body.value("codes").toArray().size(), 3);  // no malformed or repeated code is sent
    QCOMPARE(body.value("scope").toString(), DirectoryScope::FromServer(server_.BaseUrl()).Origin);
  }

  void lookupWithoutCodesAnswersAtOnce() {
    // The log length is taken before and after, so the test proves that no request went out, not
    // merely that the answer was empty.
    const int before = server_.Query("log").value("requests").toArray().size();
    auto task = Lookup({});
    Wait(task);
    QVERIFY(task.result().Hosts.isEmpty());
    QCOMPARE(server_.Query("log").value("requests").toArray().size(), before);
    // The code list is empty here as well, yet the call fails: a bad server address is reported
    // even when there is nothing to look up.
    QVERIFY(FailsWith<UriFormatError>(FailureOf(directory_->LookupAsync("ftp://x/", {}, {}, {}))));
  }

  void unavailableDirectoryIsItsOwnError() {
    server_.Control("directory", {{"available", false}});
    // A 503 has its own exception type, so a caller can tell a directory that is switched off from
    // a request that went wrong.
    QVERIFY(FailsWith<HostDirectoryException>(FailureOf(Lookup({"111111111"})),
                                              [](const HostDirectoryException& e) { QCOMPARE(e.StatusCode(), 503); }));
    server_.Control("fault", {{"mode", "raw"}, {"status", 500}, {"count", 1}});
    QVERIFY(FailsWith<ApiRequestException>(FailureOf(Lookup({"111111111"}))));
    // The status is 200 but the code "12" is malformed. Such a reply must fail the lookup rather
    // than be passed on or read as an empty list.
    server_.Control(
        "fault",
        {{"mode", "raw"}, {"status", 200}, {"body", "{\"hosts\":[{\"code\":\"12\",\"online\":true}]}"}, {"count", 1}});
    QVERIFY(FailsWith<ApiRequestException>(FailureOf(Lookup({"111111111"}))));
  }

  void lookupAndProbeLimitsHoldAgainstAServerThatNeverAnswers() {
    // Must come before the limits are read below, because the loop takes their scaled values. The
    // factor 0.05 turns 1000 ms into 50 ms and keeps the test short.
    TimeLimits::SetScale(0.05);
    server_.Control("fault", {{"mode", "hang"}});
    host_.Control("fault", {{"mode", "hang"}});
    for (const auto limit : {TimeLimits::DirectoryLookup(), TimeLimits::Probe()}) {
      // The source cancels by itself once the limit has passed, and that is what ends a call to a
      // server that hangs.
      CancellationSource source(limit);
      QElapsedTimer timer;
      timer.start();
      std::exception_ptr error;
      // The limit itself picks the call, so the probe branch is reached only while the two limits
      // have different values.
      if (limit == TimeLimits::DirectoryLookup()) error = FailureOf(Lookup({"111111111"}, source.Token()));
      else error = FailureOf(directory_->ProbeAsync(HostEndpoint{"127.0.0.1", host_.Port()}, source.Token()));
      QVERIFY(FailsWith<OperationCanceled>(error));
      // The lower bound shows that the call really waited, with a tenth allowed for timer
      // inaccuracy. The upper bound leaves 1.5 seconds for a slow machine.
      QVERIFY(timer.elapsed() >= limit.count() * 9 / 10);
      QVERIFY(timer.elapsed() < limit.count() + 1500);
    }
  }

  void registeredHostsAreOnlineAndHandOutTheirEndpoint() {
    const QJsonObject registration{{"code", "444444444"}, {"name", "Lab"}, {"address", "127.0.0.1"}, {"port", 26997}};
    // A wrong token must be refused with 401. The 404 checked further down then shows that the
    // refused call registered nothing.
    QVERIFY(FailsWith<ApiRequestException>(
        FailureOf(http_->SendAsync(HttpMethod::Post, server_.BaseUrl(), "api/hosts/register", QString("wrong"),
                                   registration, {})),
        [](const ApiRequestException& e) { QCOMPARE(e.StatusCode(), 401); }));
    const auto endpoint = [&](const QString& code) {
      return http_->SendAsync(HttpMethod::Get, server_.BaseUrl(),
                              "api/hosts/" + CoreHttpService::Segment(code) + "/endpoint", std::nullopt, std::nullopt,
                              {});
    };
    // Turns a request into its status number. The value stays 200 unless the request fails with an
    // ApiRequestException, whose code then replaces it through the callback.
    const auto status = [&](const QString& code) {
      int s = 200;
      FailsWith<ApiRequestException>(FailureOf(endpoint(code)),
                                     [&](const ApiRequestException& e) { s = e.StatusCode(); });
      return s;
    };
    // A well-formed code that nobody registered gives 404, while the five-digit 12345 is refused
    // as malformed with 400. This check has to run before the valid registration below.
    QCOMPARE(status("444444444"), 404);
    QCOMPARE(status("12345"), 400);
    QVERIFY(!FailureOf(http_->SendAsync(HttpMethod::Post, server_.BaseUrl(), "api/hosts/register",
                                        QString("host-registration"), registration, {})));
    auto found = endpoint("444444444");
    Wait(found);
    const QJsonObject answer = QJsonDocument::fromJson(found.result().Body).object();
    QCOMPARE(answer.value("port").toInt(), 26997);
    QCOMPARE(answer.value("address").toString(), QString("127.0.0.1"));
    auto lookup = Lookup({"444444444"});
    Wait(lookup);
    QCOMPARE(Codes(lookup.result().Hosts), QStringList({"444444444+"}));

    QVERIFY(!FailureOf(http_->SendAsync(HttpMethod::Post, server_.BaseUrl(), "api/hosts/unregister",
                                        QString("host-registration"), QJsonObject{{"code", "444444444"}}, {})));
    // After unregistering, the answer is 503 and not the earlier 404: the code is still known, but
    // its host is no longer reachable.
    QCOMPARE(status("444444444"), 503);
  }

  void probeFindsAHostAndNothingElse() {
    auto found = directory_->ProbeAsync(HostEndpoint{"127.0.0.1", host_.Port()}, {});
    Wait(found);
    QVERIFY(found.result());
    QCOMPARE(found.result()->Code, QString("987654321"));
    QCOMPARE(found.result()->DisplayName, QString("Studio PC"));
    QCOMPARE(found.result()->Address, QString("127.0.0.1"));
    QVERIFY(found.result()->IsOnline);

    // The overload for typed text must reach the same host from "address:port" as the one that
    // takes a ready endpoint.
    auto typed = directory_->ProbeAsync(QString("127.0.0.1:%1").arg(host_.Port()), {});
    Wait(typed);
    QVERIFY(typed.result());

    // No identity (the account server), a wrong shape, a bad code, nothing listening.
    host_.Control("fault", {{"mode", "raw"}, {"status", 200}, {"body", "{\"code\":\"12345\"}"}, {"count", 1}});
    // Listening without a port number makes the system pick a free one. Closing the socket again
    // leaves a port number on which nothing answers.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 unused = closed.serverPort();
    closed.close();
    for (const auto& endpoint : {HostEndpoint{"127.0.0.1", server_.Port()}, HostEndpoint{"127.0.0.1", host_.Port()},
                                 HostEndpoint{"127.0.0.1", unused}}) {
      // A probe that finds no host finishes normally with an empty result, so these cases are
      // checked on the result and not as failures.
      auto nothing = directory_->ProbeAsync(endpoint, {});
      Wait(nothing);
      QVERIFY(!nothing.result());
    }
  }

  void mergeRules() {
    // 111111111 appears twice with opposite states. The first entry wins, so the merged list shows
    // it online and once.
    const QList<HostStatus> fresh{Status("111111111", true), Status("222222222", false), Status("111111111", false)};
    const QList<HostStatus> previous{Status("222222222", true), Status("333333333", true)};
    QCOMPARE(Codes(HostStatusList::Merge(fresh, QList<HostStatus>{}, 0)), QStringList({"111111111+", "222222222-"}));
    // The fresh answer beats the previous one for 222222222, which stays offline. 333333333 is
    // missing from the fresh list and is carried over at the end with its old state.
    QCOMPARE(Codes(HostStatusList::Merge(fresh, previous, 0)), QStringList({"111111111+", "222222222-", "333333333+"}));
    // FreshOnly drops what was carried over, so 333333333 disappears although the previous list is
    // the same.
    QCOMPARE(Codes(HostStatusList::Merge(fresh, previous, HostStatusList::FreshOnly)),
             QStringList({"111111111+", "222222222-"}));
    QCOMPARE(Codes(HostStatusList::Merge(QList<HostStatus>{}, previous, 0)), QStringList({"222222222+", "333333333+"}));

    // A local answer never rewrites what the server said about a code.
    const auto withLocal = HostStatusList::Merge(
        fresh, QList<LocalHost>{Local("222222222", "127.0.1.9"), Local("555555555", "127.0.1.5")}, 0);
    QCOMPARE(Codes(withLocal), QStringList({"111111111+", "222222222-", "555555555+"}));
    // Index 2 is 555555555, the one host known just from the local search. It is added as online
    // with its local address, but not marked as being in the directory.
    QVERIFY(!withLocal[2].InDirectory);
    QCOMPARE(withLocal[2].Address, QString("127.0.1.5"));
  }

  void localSearchCollectsWellFormedAnswers() {
    QUdpSocket responder;
    QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
    // The responder lives in the test's own thread, so this handler runs only while that thread's
    // event loop is turning.
    connect(&responder, &QUdpSocket::readyRead, this, [&] {
      while (responder.hasPendingDatagrams()) {
        const QNetworkDatagram query = responder.receiveDatagram();
        if (!query.data().contains("brennix.hosts")) continue;
        // Six answers, of which the first must survive. The others repeat its code, carry a
        // five-digit code, give a number as name, are not JSON, or have a name of 2000 characters.
        const QList<QByteArray> answers{
            "{\"code\":\"123456789\",\"name\":\"Den\",\"address\":\"127.9.9.9\"}",
            "{\"code\":\"123456789\",\"name\":\"Again\"}",
            "{\"code\":\"12345\",\"name\":\"Bad code\"}",
            "{\"code\":\"234567891\",\"name\":7}",
            "not json",
            "{\"code\":\"345678912\",\"name\":\"" + QByteArray(2000, 'x') + "\"}",
        };
        for (const QByteArray& a : answers) responder.writeDatagram(a, query.senderAddress(), query.senderPort());
      }
    });
    DirectoryProbeOptions options;
    options.Port = responder.localPort();
    options.Target = "127.0.0.1";
    options.ListenFor = std::chrono::milliseconds(400);
    auto task = DirectoryProbe::RunAsync(options, {});
    // Waits by processing events instead of blocking, which lets the responder above receive the
    // query and reply.
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 5000);
    const QList<LocalHost> found = task.result();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].Code, QString("123456789"));
    // "Den" and not "Again": for a repeated code the first answer is kept.
    QCOMPARE(found[0].DisplayName, QString("Den"));
    QCOMPARE(found[0].Address, QString("127.0.0.1"));  // where it came from, not what it claims
    QVERIFY(!found[0].InterfaceName.isEmpty());

    CancellationSource cancel;
    // The window is far longer than the two seconds allowed below, so finishing in time proves
    // that the cancellation ended the search and not the end of the window.
    options.ListenFor = std::chrono::seconds(5);
    auto cancelled = DirectoryProbe::RunAsync(options, cancel.Token());
    QTest::qWait(50);
    cancel.Cancel();
    QVERIFY(FailsWith<OperationCanceled>(FailureOf(cancelled, std::chrono::seconds(2))));
  }

  // BRENNIX_LOCAL_SEARCH keeps the search on this machine; a caller's target wins, and
  // a setting that names no address fails the search instead of searching the network.
  void localSearchSettingChoosesTheDestination_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("found");
    QTest::newRow("loopback") << QByteArray("loopback") << QString() << true;
    QTest::newRow("loopback, capitals and blanks") << QByteArray(" Loopback ") << QString() << true;
    QTest::newRow("an address") << QByteArray("127.0.0.1") << QString() << true;
    // The setting is invalid here, yet the search succeeds because a target given by the caller is
    // used in its place.
    QTest::newRow("the caller's target wins") << QByteArray("no address") << QString("127.0.0.1") << true;
    QTest::newRow("not an address") << QByteArray("lo0pback") << QString() << false;
    QTest::newRow("IPv6 (the search is IPv4)") << QByteArray("::1") << QString() << false;
  }
  void localSearchSettingChoosesTheDestination() {
    QFETCH(QByteArray, setting);
    QFETCH(QString, target);
    QFETCH(bool, found);
    // A null value means the variable was not set, which is different from being set to empty. The
    // guard therefore either removes it or writes the old value back, also when a failed check
    // leaves the function early.
    const QByteArray before = qgetenv("BRENNIX_LOCAL_SEARCH");
    const auto restore = qScopeGuard([&] {
      if (before.isNull()) qunsetenv("BRENNIX_LOCAL_SEARCH");
      else qputenv("BRENNIX_LOCAL_SEARCH", before);
    });
    qputenv("BRENNIX_LOCAL_SEARCH", setting);
    QUdpSocket responder;
    QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
    connect(&responder, &QUdpSocket::readyRead, this, [&] {
      while (responder.hasPendingDatagrams()) {
        const QNetworkDatagram query = responder.receiveDatagram();
        responder.writeDatagram(R"({"code":"123456789","name":"Here"})", query.senderAddress(), query.senderPort());
      }
    });
    DirectoryProbeOptions options;
    options.Port = responder.localPort();
    options.Target = target;
    // With a window of 20 seconds a slow machine still gets its answer, and MaxHosts ends the
    // search long before that. The failing rows need no window at all.
    options.ListenFor = std::chrono::seconds(found ? 20 : 0);
    options.MaxHosts = 1;  // done at the first answer
    auto task = DirectoryProbe::RunAsync(options, {});
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
    if (!found) {
      QVERIFY(FailsWith<std::invalid_argument>(FailureOf(task), [](const std::invalid_argument& e) {
        // The message has to name the variable, so that a user can find the setting to correct.
        QVERIFY(QByteArray(e.what()).contains("BRENNIX_LOCAL_SEARCH"));
      }));
      return;
    }
    const QList<LocalHost> hosts = task.result();
    QCOMPARE(hosts.size(), 1);
    QCOMPARE(hosts[0].Address, QString("127.0.0.1"));
  }

  // A query that could be sent nowhere (an IPv6 target for the IPv4 socket: not
  // one packet leaves) is a failure, not "no host is there".
  void aSearchThatCouldSendNothingFails() {
    DirectoryProbeOptions options;
    options.Target = "::1";
    options.ListenFor = std::chrono::milliseconds(100);
    // The failure type differs from the invalid_argument of a bad setting: runtime_error and
    // invalid_argument are unrelated branches of the standard exceptions.
    QVERIFY(FailsWith<std::runtime_error>(FailureOf(DirectoryProbe::RunAsync(options, {}), std::chrono::seconds(5))));
  }
};

// Sets up a core application without a GUI, which gives the sockets their event loop and lets the
// tests run without a display.
QTEST_GUILESS_MAIN(HostDirectoryTests)
#include "HostDirectoryTests.moc"
