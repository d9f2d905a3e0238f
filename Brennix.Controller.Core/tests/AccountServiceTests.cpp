/*
 * Runs AccountService against test server processes and checks sign-in state, the stored token,
 * links, saved-entry sync and time limits. Two servers and one HTTP service last for the whole
 * run, while each test gets its own data directory, account and service. Tests steer the server
 * through Control and look at what reached it through Query and the request log. Wait expects a
 * call to succeed, whereas FailureOf hands back its exception for FailsWith to inspect.
 */
#include <QScopeGuard>
#include <QtTest>

#include <brennix/ndk_log_sink.h>

#include <atomic>
#include <mutex>

#include <QRandomGenerator>

#include "TaskWait.h"
#include "TestServerProcess.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SecretProtection.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/ServerAddress.h"

using namespace brennix;
using namespace brennix::core;
using namespace brennix::core::testing;

namespace {
const QString kPassword = QStringLiteral("correct horse 42");
}

class AccountServiceTests : public QObject {
  Q_OBJECT
  TestServerProcess server_;
  // A second live server, so that after a change of address the test can look at what the new host
  // really received.
  TestServerProcess other_;
  std::shared_ptr<CoreHttpService> http_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<AccountService> account_;
  // Counts Changed signals. The lambda is connected without a receiver object and so runs in the
  // emitting thread, which is why the counter is atomic.
  std::atomic<int> changes_{0};
  // Goes up in init and gives each test its own email address, since the servers keep running
  // between tests.
  int seed_ = 0;
  QString email_;

  // Clones the current settings so that just the address differs. account_ is not told; tests that
  // call this later rely on the service noticing the new address by itself.
  void UseServer(const QString& address) {
    CoreSettingsStore store;
    CoreSettings s = store.Current().Clone();
    s.ServerAddress = address;
    store.Save(s);
  }
  // A second service over the same data directory stands in for a restart: its CurrentAccount
  // shows what was restored from storage. Its signals go into changes_ as well.
  std::unique_ptr<AccountService> NewService() {
    auto service = std::make_unique<AccountService>(http_);
    connect(service.get(), &AccountService::Changed, [this] { ++changes_; });
    return service;
  }
  // QVERIFY returns from this helper only. A failed sign-in is recorded, but the calling test goes
  // on.
  void SignIn() {
    CancellationSource limit(TimeLimits::SignIn());
    Wait(account_->SignInAsync(email_, kPassword, limit.Token()));
    QVERIFY(account_->IsSignedIn());
  }
  QJsonArray Log(TestServerProcess& s) { return s.Query("log").value("requests").toArray(); }
  // The token the next sign-in gets, chosen here (the server's log masks tokens).
  QString SeedToken() {
    // For seed_ 3 this gives "tok3x" and a random hexadecimal number, distinctive enough to search
    // for in files and log lines.
    const QString token = QStringLiteral("tok%1x%2").arg(seed_).arg(QRandomGenerator::global()->generate64(), 0, 16);
    server_.Control("account", {{"email", email_}, {"nextToken", token}});
    return token;
  }

 private slots:
  // Qt Test runs this once before the tests, and skips them if a check in here fails.
  void initTestCase() {
    QVERIFY(server_.Start());
    QVERIFY(other_.Start());
    http_ = std::make_shared<CoreHttpService>();
  }
  // Runs before each test and each data row. The data directory is set before settings are saved
  // and the service is made, and changes_ is zeroed last so that counting starts with the test
  // itself.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    CorePaths::SetDataDirectory(dir_->path());
    UseServer(server_.BaseUrl());
    email_ = QStringLiteral("user%1@example.net").arg(++seed_);
    QCOMPARE(server_.Control("account", {{"email", email_}, {"password", kPassword}, {"displayName", "Ada"}}), 200);
    account_ = NewService();
    changes_ = 0;
  }
  // Runs after failed tests too. The time scale, protector and data directory are process-wide,
  // and a fault without a count could otherwise reach the next test. The null protector brings a
  // new in-memory key.
  void cleanup() {
    server_.Control("reset-faults");
    account_.reset();
    TimeLimits::SetScale(1.0);
    SecretProtection::Configure(nullptr);
    CorePaths::SetDataDirectory({});
  }
  void cleanupTestCase() { http_.reset(); }

  void signInThenSignOut() {
    QVERIFY(!account_->CurrentAccount());
    SignIn();
    QCOMPARE(account_->CurrentAccount()->Email, email_);
    QCOMPARE(account_->CurrentAccount()->DisplayName, QString("Ada"));
    QVERIFY(account_->CurrentAccount()->Id > 0);
    QCOMPARE(account_->ServerAddress(), server_.BaseUrl());
    QVERIFY(account_->AccountPageAddress().startsWith(server_.BaseUrl() + "account/"));
    // One signal per change of state: 1 after sign-in, 2 after sign-out.
    QCOMPARE(changes_.load(), 1);

    CancellationSource limit(TimeLimits::SignOut());
    Wait(account_->SignOutAsync(limit.Token()));
    QVERIFY(!account_->CurrentAccount());
    QCOMPARE(changes_.load(), 2);
    const QJsonObject last = Log(server_).last().toObject();
    QCOMPARE(last.value("path").toString(), QString("/api/account/sign-out"));
    // Only the scheme can be checked, because the log masks the token.
    QVERIFY(last.value("authorization").toString().startsWith("Bearer "));
  }

  void refusedCredentialsAreAnAuthenticationErrorAndLeaveTheUserSignedOut() {
    CancellationSource limit(TimeLimits::SignIn());
    const auto error = FailureOf(account_->SignInAsync(email_, "wrong password!", limit.Token()));
    QVERIFY(FailsWith<ApiRequestException>(error, [](const ApiRequestException& e) {
      QVERIFY(e.IsAuthenticationError());
      QCOMPARE(e.StatusCode(), 401);
    }));
    QVERIFY(!account_->CurrentAccount());
    // The user was signed out before and still is, so no change may be announced.
    QCOMPARE(changes_.load(), 0);
  }

  // The password travels in clear over http: only to this device itself.
  void plainHttpSignInOnlyToLoopback_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("refused");
    QTest::newRow("private network") << "http://10.1.2.3:8080/" << true;
    QTest::newRow("named host") << "http://controller.example/" << true;
    // This name starts like the loopback name but is a different host, so comparing prefixes would
    // wrongly accept it.
    QTest::newRow("loopback name in a longer host") << "http://localhost.example.net/" << true;
    QTest::newRow("IPv6 other than loopback") << "http://[fe80::1]:8080/" << true;
    // The loopback rows fail as well, since nothing listens there, but they must not fail with the
    // insecure-server error.
    QTest::newRow("127/8, nothing listening") << "http://127.0.0.2:1/" << false;
    QTest::newRow("IPv6 loopback, nothing listening") << "http://[::1]:1/" << false;
  }
  void plainHttpSignInOnlyToLoopback() {
    QFETCH(QString, address);
    QFETCH(bool, refused);
    UseServer(address);
    // First round signs in, second creates an account: both send the password, so both need the
    // refusal.
    for (int create = 0; create < 2; ++create) {
      CancellationSource limit(TimeLimits::SignIn());
      const auto error = FailureOf(create ? account_->CreateAccountAsync("n@example.net", kPassword, "N", limit.Token())
                                          : account_->SignInAsync(email_, kPassword, limit.Token()));
      const bool insecure = FailsWith<ApiRequestException>(error, [](const ApiRequestException& e) {
        QCOMPARE(e.ErrorCode(), ApiRequestException::InsecureServerCode);
        QVERIFY(e.Message().contains("https"));
      });
      QCOMPARE(insecure, refused);
      QVERIFY(!account_->CurrentAccount());
    }
  }

  void createAccountSignsInAndAnExistingAddressIsRefused() {
    CancellationSource limit(TimeLimits::SignIn());
    const QString fresh = QStringLiteral("new%1@example.net").arg(seed_);
    // The spaces around the name must be gone in the account that comes back.
    Wait(account_->CreateAccountAsync(fresh, kPassword, "  Grace  ", limit.Token()));
    QCOMPARE(account_->CurrentAccount()->Email, fresh);
    QCOMPARE(account_->CurrentAccount()->DisplayName, QString("Grace"));
    // init registered email_ on the server already, so this creation must be refused while the
    // fresh account is signed in.
    const auto error = FailureOf(account_->CreateAccountAsync(email_, kPassword, "x", limit.Token()));
    QVERIFY(FailsWith<ApiRequestException>(error, [](const ApiRequestException& e) {
      QVERIFY(!e.IsAuthenticationError());
      QCOMPARE(e.ErrorCode(), QString("email_taken"));
      QVERIFY(!e.Message().isEmpty());
    }));
    QCOMPARE(account_->CurrentAccount()->Email, fresh);  // a failed call changes nothing
  }

  void deviceNameFallsBackToTheDefault() {
    // A name of nothing but spaces counts as no name.
    AccountService::SetDeviceName("   ");
    QCOMPARE(AccountService::DeviceName(), AccountService::DefaultDeviceName);
    SignIn();
    // The sign-in is the newest request, so the last log entry shows the device name that was
    // really sent.
    const QJsonObject body =
        QJsonDocument::fromJson(Log(server_).last().toObject().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("deviceName").toString(), AccountService::DefaultDeviceName);
    AccountService::SetDeviceName("Pixel Tablet");
    QCOMPARE(AccountService::DeviceName(), QString("Pixel Tablet"));
  }

  void tokenIsStoredOnlyProtectedAndRestoredByTheSameProtector() {
    const QString token = SeedToken();
    SignIn();
    CancellationSource limit(TimeLimits::AccountLink());
    Wait(account_->GetAccountLinkAsync(limit.Token()));
    QCOMPARE(server_.Api("GET", "api/account/me", {}, token), 200);  // the one the client holds
    // The searches below prove something only if the token is long enough not to be missed or
    // matched by chance.
    QVERIFY(token.size() > 10);
    QFile file(CorePaths::FilePath(AccountService::FileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains(token.toUtf8()));
    QVERIFY(!stored.contains(kPassword.toUtf8()));
    // Shows that a sealed token was written at all; without this, a file holding no token would
    // pass the checks above.
    QVERIFY(stored.contains("protectedToken"));

    QCOMPARE(NewService()->CurrentAccount()->Email, email_);
    // Another key (as after a restart without the keystore, or a keystore reset).
    SecretProtection::Configure(SecretProtection::MakeInMemoryProtector());
    // The stored text is intact but was sealed under the previous key, so opening it fails and the
    // service starts signed out instead of raising an error.
    QVERIFY(!NewService()->CurrentAccount());
  }

  void neitherPasswordNorTokenIsEverLogged() {
    struct Capture {
      std::mutex mutex;
      QStringList lines;
    } capture;
    // The sink is a plain function pointer, so the lambda captures nothing and gets the capture
    // through self. Lines may come from other threads, hence the mutex.
    brennix_log_set_sink(
        [](void* self, int, const char* tag, const char* text) {
          auto* c = static_cast<Capture*>(self);
          std::lock_guard lock(c->mutex);
          c->lines << QString::fromUtf8(tag) + ": " + QString::fromUtf8(text);
        },
        &capture);
    // A failing check returns early; without the guard the sink would keep pointing at a local
    // that no longer exists.
    const auto restoreSink =
        qScopeGuard([] { brennix_log_set_sink(nullptr, nullptr); });  // the capture goes with the test
    const QString token = SeedToken();
    SignIn();
    CancellationSource link(TimeLimits::AccountLink());
    Wait(account_->GetAccountLinkAsync(link.Token()));
    QCOMPARE(server_.Api("GET", "api/account/me", {}, token), 200);
    CancellationSource refused(TimeLimits::SignIn());
    // A refused attempt is included because error paths tend to log more, and the wrong password
    // must not show up either.
    FailureOf(account_->SignInAsync(email_, "wrong password!", refused.Token()));
    CancellationSource out(TimeLimits::SignOut());
    Wait(account_->SignOutAsync(out.Token()));
    brennix_log_set_sink(nullptr, nullptr);

    QVERIFY(token.size() > 10);
    std::lock_guard lock(capture.mutex);
    for (const QString& line : capture.lines) {
      QVERIFY2(!line.contains(kPassword) && !line.contains("wrong password!"), qPrintable(line));
      QVERIFY2(!line.contains(token), qPrintable(line));
    }
  }

  void changedServerAddressDropsTheTokenAndNeverSendsIt() {
    SignIn();
    // Requests already in the other server's log are left out; the loop below starts at this
    // index.
    const int before = Log(other_).size();
    UseServer(other_.BaseUrl());
    Wait(account_->RefreshAsync());
    QVERIFY(!account_->CurrentAccount());
    QCOMPARE(changes_.load(), 2);
    SavedEntryStore store;
    CancellationSource limit(TimeLimits::Sync());
    // With the token dropped, sync has to finish without an error rather than fail for want of a
    // sign-in.
    QCOMPARE(FailureOf(account_->SyncSavedEntriesAsync(store, limit.Token())), nullptr);
    const QJsonArray log = Log(other_);
    for (qsizetype i = before; i < log.size(); ++i) QVERIFY(!log[i].toObject().value("hasAuthorization").toBool());
    QVERIFY(!NewService()->CurrentAccount());  // not restored for the new server either
  }

  void signOutClearsTheLocalStateWhenTheServerDoesNotAnswer() {
    SignIn();
    QCOMPARE(server_.Control("fault", {{"mode", "hang"}}), 204);
    // Since the server hangs, the cancellation after 300 ms is what ends the call, and the test
    // need not wait for the normal sign-out limit.
    CancellationSource limit(std::chrono::milliseconds(300));
    // The caller learns that the server did not hear it: its token stays valid there.
    QVERIFY(FailsWith<OperationCanceled>(FailureOf(account_->SignOutAsync(limit.Token()))));
    QVERIFY(!account_->CurrentAccount());
    QVERIFY(!NewService()->CurrentAccount());
  }

  // The caller learns whether the server heard the sign-out; one that refuses the
  // token has no sign-in left to end. Signed out here in every case.
  void signOutSaysWhetherTheServerHeardIt_data() {
    QTest::addColumn<int>("status");  // 0: no fault
    QTest::addColumn<bool>("fails");
    QTest::newRow("heard") << 0 << false;
    QTest::newRow("server error") << 503 << true;
    QTest::newRow("token refused") << 401 << false;
  }
  void signOutSaysWhetherTheServerHeardIt() {
    QFETCH(int, status);
    QFETCH(bool, fails);
    SignIn();
    if (status != 0) {
      // The fault is set after signing in, matches the sign-out path and is used up by one
      // request, so nothing else is disturbed.
      server_.Control("fault", {{"mode", "raw"}, {"status", status}, {"match", "account/sign-out"}, {"count", 1}});
    }
    CancellationSource limit(TimeLimits::SignOut());
    const std::exception_ptr error = FailureOf(account_->SignOutAsync(limit.Token()));
    QCOMPARE(error != nullptr, fails);
    if (fails) QVERIFY(FailsWith<ApiRequestException>(error));
    QVERIFY(!account_->CurrentAccount());
    QVERIFY(!NewService()->CurrentAccount());
  }

  void refreshFollowsTheServer() {
    SignIn();
    QVERIFY(!account_->StatusFlag());
    // Changes the account on the server alone; the client can learn of it only by refreshing.
    server_.Control("account", {{"email", email_}, {"statusFlag", true}, {"displayName", "Ada L."}});
    Wait(account_->RefreshAsync());
    QVERIFY(account_->StatusFlag());
    QCOMPARE(account_->CurrentAccount()->DisplayName, QString("Ada L."));
    // Sign-in raised the first signal and this refresh the second. The unchanged refresh and the
    // 503 add none, and the 401 below brings the count to 3.
    QCOMPARE(changes_.load(), 2);
    Wait(account_->RefreshAsync());
    QCOMPARE(changes_.load(), 2);  // nothing changed, nothing raised

    // A failing server keeps the sign-in; a refused token ends it.
    server_.Control("fault", {{"mode", "raw"}, {"status", 503}, {"match", "account/me"}, {"count", 1}});
    Wait(account_->RefreshAsync());
    QVERIFY(account_->CurrentAccount());
    server_.Control("fault", {{"mode", "raw"}, {"status", 401}, {"match", "account/me"}, {"count", 1}});
    Wait(account_->RefreshAsync());
    QVERIFY(!account_->CurrentAccount());
    QCOMPARE(changes_.load(), 3);
  }

  void waitUntilReadyIsBoundedByItsMaximum() {
    QElapsedTimer timer;
    timer.start();
    Wait(account_->WaitUntilReadyAsync(std::chrono::seconds(3)));  // nothing running
    // With no refresh under way the wait must return at once, far below its 3 s maximum.
    QVERIFY(timer.elapsed() < 200);

    SignIn();
    server_.Control("fault", {{"mode", "hang"}, {"match", "account/me"}});
    // Set after signing in, so that the sign-in still has its full limit. The wait of 3 s shrinks
    // to 300 ms.
    TimeLimits::SetScale(0.1);  // the connect flow's 3 s
    auto refresh = account_->RefreshAsync();
    timer.restart();
    Wait(account_->WaitUntilReadyAsync(TimeLimits::ConnectWait()), std::chrono::seconds(5));
    // 280 allows a little timer slack below 300 ms, and 1500 leaves room for a slow machine. The
    // refresh must still be running: the wait gives up, it does not cancel.
    QVERIFY(timer.elapsed() >= 280);
    QVERIFY(timer.elapsed() < 1500);
    QVERIFY(!refresh.isFinished());
    QVERIFY(account_->CurrentAccount());
  }

  void passwordResetReachesTheServer() {
    CancellationSource limit(TimeLimits::PasswordReset());
    // The address is sent with spaces around it, and the server must receive it without them.
    Wait(account_->RequestPasswordResetAsync(" " + email_ + " ", limit.Token()));
    QVERIFY(server_.Query("log").value("passwordResets").toArray().contains(email_));
  }

  void linksAreAcceptedOnlyAsWebAddresses() {
    SignIn();
    CancellationSource limit(TimeLimits::AccountLink());
    auto link = account_->GetAccountLinkAsync(limit.Token());
    Wait(link);
    QVERIFY(link.result().startsWith(server_.BaseUrl()));

    // The server now answers with addresses that are not web pages. A bad link makes the call
    // fail, while a bad account page address is dropped and reads as empty after the refresh.
    server_.Control(
        "account",
        {{"email", email_}, {"linkUrl", "javascript:alert(1)"}, {"accountPageAddress", "file:///etc/passwd"}});
    QVERIFY(FailsWith<ApiRequestException>(
        FailureOf(account_->GetAccountLinkAsync(limit.Token())),
        [](const ApiRequestException& e) { QCOMPARE(e.ErrorCode(), ApiRequestException::InvalidAnswerCode); }));
    Wait(account_->RefreshAsync());
    QCOMPARE(account_->AccountPageAddress(), QString());
  }

  void webUrlsOfAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("https") << "https://example.net/account/1"
                           << "https://example.net/account/1";
    // The @ stands for the server address, which is not known when the rows are written; the test
    // replaces it.
    QTest::newRow("relative") << "account/7"
                              << "@account/7";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    // Two leading slashes name another host, so joining this to the server address as a URL would
    // leave the server.
    QTest::newRow("other authority") << "//evil.net/x"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void webUrlsOfAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, url);
    url.replace("@", AccountService::Shared().ServerAddress());
    QCOMPARE(AccountLinks::GetWebUrl(address), url);
  }

  void defaultServerIsRecognised() {
    QVERIFY(AccountLinks::IsDefaultServer(protocol::ServerAddress::Default()));
    // An empty address means the default server too.
    QVERIFY(AccountLinks::IsDefaultServer(""));
    QVERIFY(!AccountLinks::IsDefaultServer(server_.BaseUrl()));
  }

  void syncMergesBothWaysAndNeverUploadsSecrets() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The account starts with one entry and the local store with a different one, so the first
    // sync has something to carry in both directions.
    server_.Control(
        "account",
        {{"email", email_},
         {"entries",
          QJsonArray{QJsonObject{
              {"code", "111111111"}, {"displayName", "Office"}, {"isFavorite", true}, {"updatedAt", double(now)}}}}});
    SavedEntryStore store;
    store.Save("222222222", "Laptop", QString("hunter2-secret"), true);
    SignIn();

    CancellationSource limit(TimeLimits::Sync());
    auto first = account_->SyncSavedEntriesAsync(store, limit.Token());
    Wait(first);
    QCOMPARE(first.result(), (SavedEntrySyncResult{true, 1}));
    QCOMPARE(store.Get("111111111")->DisplayName, QString("Office"));
    QVERIFY(store.Get("111111111")->IsFavorite);
    // The secret stays readable here after the sync, although the server must not get it.
    QCOMPARE(SavedEntry::GetSecret(store.Get("222222222")), QString("hunter2-secret"));

    QVERIFY(store.ToggleFavorite("222222222"));
    Wait(account_->PushSavedEntryAsync(store, "222222222", false));
    const QJsonArray remote = server_.Query("entries", "email=" + email_).value("entries").toArray();
    // Office was there from the start and Laptop came with the sync. The next check relies on the
    // server listing Laptop second.
    QCOMPARE(remote.size(), 2);
    QVERIFY(remote[1].toObject().value("isFavorite").toBool());

    // Removed here: the next sync tells the account and does not bring it back.
    store.Remove("111111111");
    auto second = account_->SyncSavedEntriesAsync(store, limit.Token());
    Wait(second);
    // The entry was already gone from the store, so this sync alters the account but nothing
    // locally.
    QCOMPARE(second.result().Changed, false);
    QVERIFY(!store.Get("111111111"));
    QCOMPARE(server_.Query("entries", "email=" + email_).value("entries").toArray().size(), 1);

    const QString sealed = *store.Get("222222222")->ProtectedSecret;
    for (const QJsonValue& v : Log(server_)) {
      const QString body = v.toObject().value("body").toString();
      QVERIFY(!body.contains("hunter2"));
      QVERIFY(!body.contains(sealed));
      // Without its first letter the word matches both "secret" and "Secret", so field names such
      // as protectedSecret are caught along with values.
      QVERIFY(!body.contains("ecret"));
    }
  }

  void syncWhileSignedOutDoesNothing() {
    SavedEntryStore store;
    CancellationSource limit(TimeLimits::Sync());
    auto result = account_->SyncSavedEntriesAsync(store, limit.Token());
    Wait(result);
    // Equal to a default result: no failure and nothing reported as changed.
    QCOMPARE(result.result(), SavedEntrySyncResult{});
  }

  // Each caller's limit ends the call against a server that never answers.
  void timeLimitsHoldOverARealSocket_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("sign-in 60 s") << "sign-in";
    QTest::newRow("create 60 s") << "create";
    QTest::newRow("password reset 20 s") << "reset";
    QTest::newRow("link 30 s") << "link";
    QTest::newRow("sync 30 s") << "sync";
    QTest::newRow("sign-out 10 s") << "sign-out";
  }
  void timeLimitsHoldOverARealSocket() {
    QFETCH(QString, operation);
    // These operations need an account, so signing in comes before the limits shrink and the
    // server stops answering.
    if (operation == "link" || operation == "sync" || operation == "sign-out") SignIn();
    // 60 s become 1.2 s and 10 s become 200 ms. The limits below are read after this, so they are
    // the scaled ones.
    TimeLimits::SetScale(0.02);
    server_.Control("fault", {{"mode", "hang"}});
    SavedEntryStore store;
    std::chrono::milliseconds limit{};
    QElapsedTimer timer;
    std::optional<CancellationSource> source;
    if (operation == "sign-in" || operation == "create") limit = TimeLimits::SignIn();
    if (operation == "reset") limit = TimeLimits::PasswordReset();
    if (operation == "link") limit = TimeLimits::AccountLink();
    if (operation == "sync") limit = TimeLimits::Sync();
    if (operation == "sign-out") limit = TimeLimits::SignOut();
    source.emplace(limit);
    timer.start();
    std::exception_ptr error;
    if (operation == "sign-in") error = FailureOf(account_->SignInAsync(email_, kPassword, source->Token()));
    if (operation == "create")
      error = FailureOf(account_->CreateAccountAsync("z@example.net", kPassword, "Z", source->Token()));
    if (operation == "reset") error = FailureOf(account_->RequestPasswordResetAsync(email_, source->Token()));
    if (operation == "link") error = FailureOf(account_->GetAccountLinkAsync(source->Token()));
    if (operation == "sync") error = FailureOf(account_->SyncSavedEntriesAsync(store, source->Token()));
    if (operation == "sign-out") error = FailureOf(account_->SignOutAsync(source->Token()));
    const qint64 elapsed = timer.elapsed();
    // The call must end by cancellation, not with an error answer from the server.
    QVERIFY(FailsWith<OperationCanceled>(error));
    if (operation == "sign-out") QVERIFY(!account_->CurrentAccount());  // signed out locally regardless
    // The lower bound shows that the call really waited for its limit; the upper one adds a fixed
    // 1.5 s for slow machines. A sign-in limit of 1200 ms accepts 1080 up to just under 2700 ms.
    QVERIFY2(elapsed >= limit.count() * 9 / 10, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < limit.count() + 1500, qPrintable(QString::number(elapsed)));
  }
};

// Provides a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AccountServiceTests)
#include "AccountServiceTests.moc"
