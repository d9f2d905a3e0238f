// A newcomer's journey through the real program: the application's own start-up
// and composition root (startup/main.cpp, built here with its main renamed), real
// widgets, keys and clicks through the activity's input routing, the real test
// server and test host. Home page, sign-in, the host online, the connect prompt,
// a live session, back to the home page, window closed.
//
//   brennix_app_pages_AppJourney [--tv]     (BRENNIX_JOURNEY_SHOTS=dir saves a picture per step)
#include <cstdio>
#include <functional>
#include <optional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "TestHostProcess.h"
#include "TestServerProcess.h"
#include "brennix/app/AccountPage.h"
#include "brennix/app/HomePage.h"
#include "brennix/app/ShellView.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SavedEntryStore.h"

int BrennixMain(int argc, char** argv);

namespace {

using namespace brennix;
using namespace brennix::app;

const QString kCode = QStringLiteral("246813579");
const QString kSecret = QStringLiteral("journey secret 42");
const QString kEmail = QStringLiteral("newcomer@example.net");
const QString kPassword = QStringLiteral("a newcomer's password");

struct Journey {
  core::testing::TestServerProcess server;
  client::testing::TestHostProcess host;
  QString failure;
  int step = 0;
  QString shots = qEnvironmentVariable("BRENNIX_JOURNEY_SHOTS");
  bool tv = false;

  static bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > ms) return false;
      QTest::qWait(20);
    }
    return true;
  }
  ShellView* Shell() const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* shell = top->findChild<ShellView*>()) return shell;
    }
    return nullptr;
  }
  void Shot(const QString& name) {
    ++step;
    std::printf("journey step %d: %s\n", step, qPrintable(name));
    std::fflush(stdout);
    if (shots.isEmpty() || !Shell()) return;
    QDir().mkpath(shots);
    QTest::qWait(150);  // let the layout settle
    Shell()->window()->grab().save(QDir(shots).filePath(QStringLiteral("%1-%2-%3.png")
                                                             .arg(tv ? "tv" : "phone")
                                                             .arg(step, 2, 10, QLatin1Char('0'))
                                                             .arg(name)));
  }
  bool Fail(const QString& why) {
    failure = why;
    return false;
  }
  // Keys go to the focused widget through the application's event filter, which
  // hands them to the activity's dispatch first.
  static void Type(QWidget* target, const QString& text) {
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(target, text);
  }

  bool StartPeers() {
    if (!server.Start({"--host-token", "journey-token"})) return Fail("no test server");
    if (server.Control("account", {{"email", kEmail},
                                          {"password", kPassword},
                                          {"displayName", "New Comer"},
                                          {"statusFlag", true},
                                          {"entries", QJsonArray{QJsonObject{{"code", kCode},
                                                                             {"displayName", "Journey host"},
                                                                             {"isFavorite", true},
                                                                             {"updatedAt", QDateTime::currentMSecsSinceEpoch()}}}}}) / 100 != 2) {
      return Fail("no demo account");
    }
    if (!host.Start(kSecret, {"--port", "0", "--code", kCode, "--name", "Journey host", "--size", "640x360", "--fps", "30", "--server",
                              server.BaseUrl(), "--host-token", "journey-token"})) {
      return Fail("no test host");
    }
    core::CoreSettingsStore settings;
    auto record = settings.Current();
    record.ServerAddress = server.BaseUrl();
    settings.Save(record);
    return true;
  }

  bool Run() {
    if (!failure.isEmpty()) return false;
    ShellView* shell = Shell();
    if (!shell) return Fail("no shell");
    auto* home = qobject_cast<HomePage*>(shell->Home());
    if (!home) return Fail("the home page is not the pages library's");
    Shot("home");
    // The release notes greet a first start; back closes them.
    if (WaitUntil([&] { return shell->IsOverlayOpen(); }, 3000)) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
      if (!WaitUntil([&] { return !shell->IsOverlayOpen(); })) return Fail("back did not close the release notes");
    }

    // Sign in on the account page.
    shell->ShowScreen(1);
    auto* account = qobject_cast<AccountPage*>(shell->Account());
    if (!account) return Fail("no account page");
    if (tv) account->OpenAuthForm(AccountPage::SignIn);
    Shot("sign-in");
    Type(account->EmailInput(), kEmail);
    Type(account->PasswordInput(), kPassword);
    QTest::keyClick(account->PasswordInput(), Qt::Key_Return);
    if (!WaitUntil([] { return core::AccountService::Shared().CurrentAccount().has_value(); })) {
      return Fail("sign-in did not complete: e-mail '" + account->EmailInput()->text() + "', status '" + account->FormStatus()->text() +
                  "', submit visible " + QString::number(account->SubmitButton()->isVisible()));
    }
    Shot("signed-in");

    // Home: the host is listed online from the directory.
    shell->ShowScreen(0);
    if (!WaitUntil([&] {
          const auto& hosts = home->HostsByCode();
          if (!home->CardFor(kCode) || !hosts) return false;
          auto found = hosts->find(kCode);
          return found != hosts->end() && found->second.Online();
        })) {
      const EntryCardView* card = home->CardFor(kCode);
      return Fail(QStringLiteral("the host did not show as online: card %1, entries %2, online %3, filter %4")
                      .arg(card != nullptr)
                      .arg(core::SavedEntryStore().GetAll().size())
                      .arg(card && card->Entry().IsAvailable ? int(*card->Entry().IsAvailable) : -1)
                      .arg(home->GetSelectedFilter()));
    }
    Shot("host-online");

    // Pick the host's card: the prompt asks for the secret.
    KitButton* card = home->CardFor(kCode)->Root();
    card->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    if (!WaitUntil([&] { return shell->IsOverlayOpen() && shell->OverlayContent()->property("connectPrompt").isValid(); })) {
      return Fail("no connect prompt");
    }
    auto* secret = shell->OverlayContent()->findChild<KitTextInput*>();
    Type(secret, kSecret);
    Shot("secret");
    QTest::keyClick(secret, Qt::Key_Return);

    // A live session.
    if (!WaitUntil([&] { return shell->IsSessionShown(); })) return Fail("no session page");
    if (!host.WaitFor("auth_ok", {}, std::chrono::seconds(15))) return Fail("the host saw no authenticated session");
    if (!host.WaitFor("video_format", {}, std::chrono::seconds(10))) return Fail("the host sent no video");
    QTest::qWait(800);
    Shot("session");

    // Leaving: BACK (Escape through the activity) as a user presses it; a session
    // page may ask for a second press. Failing that, its disconnect control.
    auto backHome = [&](int ms) { return WaitUntil([&] { return !shell->IsSessionShown() && shell->ContentPage() == shell->Home(); }, ms); };
    auto pressDisconnect = [&]() {
      for (auto* button : shell->ContentPage()->findChildren<KitButton*>()) {
        if (!button->isVisible()) continue;
        bool named = button->toolTip() == QLatin1String("Disconnect") || button->ContentText() == QLatin1String("Disconnect");
        for (auto* label : button->findChildren<QLabel*>()) named = named || label->text() == QLatin1String("Disconnect");
        if (!named) continue;
        button->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        return true;
      }
      return false;
    };
    for (int press = 0; press < 2 && shell->IsSessionShown(); ++press) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
      if (backHome(700)) break;
      if (pressDisconnect() && backHome(5000)) break;
    }
    if (!backHome(10000)) return Fail("leaving did not return to the home page");
    if (!host.WaitFor("disconnected", {}, std::chrono::seconds(10))) return Fail("the session was not closed");
    Shot("home-again");
    return true;
  }
};

Journey* g_journey = nullptr;

void StartJourney() {
  // The peers first, so that start-up already finds its server.
  g_journey->StartPeers();
  QTimer::singleShot(0, [] {
    const bool ok = g_journey->Run();
    if (!ok) std::fprintf(stderr, "journey failed: %s\n", qPrintable(g_journey->failure));
    g_journey->host.Stop();
    g_journey->server.Stop();
    // Closing the window ends the program the way a user does.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isWindow() && top->isVisible()) top->close();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir data;
  qputenv("BRENNIX_DATA_DIR", data.path().toUtf8());
  Journey journey;
  g_journey = &journey;
  for (int i = 1; i < argc; ++i) journey.tv = journey.tv || QByteArray(argv[i]) == "--tv";

  // Runs when the program's QApplication exists, before its event loop.
  qAddPreRoutine([] { StartJourney(); });
  const int status = BrennixMain(argc, argv);
  if (!journey.failure.isEmpty()) return 1;
  if (journey.step < 7) return std::fprintf(stderr, "the journey did not run (%d steps)\n", journey.step), 1;
  std::printf("journey complete (%s), program status %d\n", journey.tv ? "television" : "touch", status);
  return status;
}
