#pragma once
// What the journeys through the real program share: the application's own
// start-up and composition root (program/main.cpp, built with its main renamed),
// the real test server and test host, the road from the home page to a live
// session and back, waiting on conditions and a picture per step.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "TestHostProcess.h"
#include "TestServerProcess.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/android/SurfaceView.h"
#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/pages/SettingsPage.h"
#include "brennix/app/session/SessionPage.h"
#include "brennix/app/session/SessionVideoArea.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SavedEntryStore.h"

int BrennixMain(int argc, char** argv);

namespace brennix::app::journey {

inline const QString kCode = QStringLiteral("246813579");
inline const QString kSecret = QStringLiteral("journey secret 42");
inline const QString kEmail = QStringLiteral("newcomer@example.net");
inline const QString kPassword = QStringLiteral("a newcomer's password");

struct Journey {
  core::testing::TestServerProcess server;
  client::testing::TestHostProcess host;
  QString failure;
  int step = 0;
  QString shots = qEnvironmentVariable("BRENNIX_JOURNEY_SHOTS");
  bool tv = false;

  virtual ~Journey() = default;
  // The journey itself, run once the program's event loop runs.
  virtual bool Run() = 0;

  static bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > ms) return false;
      QTest::qWait(20);
    }
    return true;
  }
  shell::ShellView* Shell() const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* shell = top->findChild<shell::ShellView*>()) return shell;
    }
    return nullptr;
  }
  // The program has one window: anything else visible at the top level (a widget
  // that lost its parent) outlives the main window and takes the remote's focus.
  QString StrayWindows() const {
    QStringList stray;
    QWidget* main = Shell() ? Shell()->window() : nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == main || !top->isVisible() || top->windowType() == Qt::ToolTip) continue;
      stray << QStringLiteral("%1 '%2'").arg(top->metaObject()->className(), top->objectName());
    }
    return stray.join(QStringLiteral(", "));
  }
  // A step reached: checked for stray windows, and pictured when asked.
  [[nodiscard]] bool Shot(const QString& name) {
    ++step;
    std::printf("journey step %d: %s\n", step, qPrintable(name));
    std::fflush(stdout);
    QApplication::processEvents();
    if (const QString stray = StrayWindows(); !stray.isEmpty())
      return Fail("a second window at step " + name + ": " + stray);
    if (shots.isEmpty() || !Shell()) return true;
    QDir().mkpath(shots);
    QTest::qWait(150);  // let the layout settle
    Shell()->window()->grab().save(QDir(shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(tv ? "tv" : "phone").arg(step, 2, 10, QLatin1Char('0')).arg(name)));
    return true;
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
    if (server.Control("account",
                       {{"email", kEmail},
                        {"password", kPassword},
                        {"displayName", "New Comer"},
                        {"statusFlag", true},
                        {"entries", QJsonArray{QJsonObject{{"code", kCode},
                                                           {"displayName", "Journey host"},
                                                           {"isFavorite", true},
                                                           {"updatedAt", QDateTime::currentMSecsSinceEpoch()}}}}}) /
            100 !=
        2) {
      return Fail("no demo account");
    }
    if (!host.Start(kSecret,
                    {"--port", "0", "--code", kCode, "--name", "Journey host", "--size", "640x360", "--fps", "30",
                     "--displays", "2", "--server", server.BaseUrl(), "--host-token", "journey-token"})) {
      return Fail("no test host");
    }
    core::CoreSettingsStore settings;
    auto record = settings.Current();
    record.ServerAddress = server.BaseUrl();
    settings.Save(record);
    return true;
  }

  // Paints of whichever widget shows the picture: the surface view or the CPU frame view.
  static std::int64_t Paints(session::SessionPage& page) {
    std::int64_t paints = page.CpuImage()->PaintCount();
    if (auto* view = page.SurfaceHost() ? page.SurfaceHost()->findChild<android::SurfaceView*>() : nullptr)
      paints += view->FramesPainted();
    return paints;
  }
  static QImage Picture(session::SessionPage& page) {
    if (page.SurfaceMode()) {
      if (auto* view = page.SurfaceHost() ? page.SurfaceHost()->findChild<android::SurfaceView*>() : nullptr)
        return view->LastImage();
    }
    return page.CpuImage()->grab().toImage();
  }
  // Clicks where the user sees the middle of the picture: on whatever widget is on top there.
  static bool ClickMiddle(session::SessionPage& page) {
    QWidget* area = page.VideoArea();
    QWidget* window = area->window();
    const QPoint middle = area->mapTo(window, QPoint(area->width() / 2, area->height() / 2));
    QWidget* target = window->childAt(middle);
    if (!target) return false;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, middle));
    return true;
  }
  QString TypedText() {
    QString typed;
    for (const QJsonObject& event : host.Events("text")) typed += event["text"].toString();
    return typed;
  }

  session::SessionPage* FailAt(const QString& why) {
    Fail(why);
    return nullptr;
  }

  // From the home page to a live session: the release notes closed, sign-in on the
  // account page, the host online on the home page, its card, the secret.
  session::SessionPage* OpenSession() {
    if (!failure.isEmpty()) return nullptr;
    shell::ShellView* shell = Shell();
    if (!shell) return FailAt("no shell");
    auto* home = qobject_cast<pages::HomePage*>(shell->Home());
    if (!home) return FailAt("the home page is not the pages library's");
    if (!Shot("home")) return nullptr;
    // The release notes greet a first start; back closes them.
    if (WaitUntil([&] { return shell->IsOverlayOpen(); }, 3000)) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
      if (!WaitUntil([&] { return !shell->IsOverlayOpen(); })) return FailAt("back did not close the release notes");
    }

    // Sign in on the account page.
    shell->ShowScreen(1);
    auto* account = qobject_cast<pages::AccountPage*>(shell->Account());
    if (!account) return FailAt("no account page");
    if (tv) account->OpenAuthForm(pages::AccountPage::SignIn);
    if (!Shot("sign-in")) return nullptr;
    Type(account->EmailInput(), kEmail);
    Type(account->PasswordInput(), kPassword);
    QTest::keyClick(account->PasswordInput(), Qt::Key_Return);
    if (!WaitUntil([] { return core::AccountService::Shared().CurrentAccount().has_value(); })) {
      return FailAt("sign-in did not complete: e-mail '" + account->EmailInput()->text() + "', status '" +
                    account->FormStatus()->text() + "', submit visible " +
                    QString::number(account->SubmitButton()->isVisible()));
    }
    if (!Shot("signed-in")) return nullptr;

    // Settings: applying the server address (Enter in its input) reports in the page's status line.
    shell->ShowScreen(2);
    auto* settings = qobject_cast<pages::SettingsPage*>(shell->Settings());
    if (!settings) return FailAt("no settings page");
    settings->ServerInput()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(settings->ServerInput(), Qt::Key_Return);
    if (!WaitUntil([&] { return settings->StatusLine()->isVisible() && !settings->StatusLine()->text().isEmpty(); })) {
      return FailAt("applying the server address showed no status");
    }
    if (!Shot("settings")) return nullptr;

    // Home: the host is listed online from the directory.
    shell->ShowScreen(0);
    if (!WaitUntil([&] {
          const auto& hosts = home->Directory().HostsByCode();
          if (!home->Layout().CardFor(kCode) || !hosts) return false;
          auto found = hosts->find(kCode);
          return found != hosts->end() && found->second.Online();
        })) {
      const shell::EntryCardView* card = home->Layout().CardFor(kCode);
      return FailAt(QStringLiteral("the host did not show as online: card %1, entries %2, online %3, filter %4")
                        .arg(card != nullptr)
                        .arg(core::SavedEntryStore().GetAll().size())
                        .arg(card && card->Entry().IsAvailable ? int(*card->Entry().IsAvailable) : -1)
                        .arg(home->GetSelectedFilter()));
    }
    if (!Shot("host-online")) return nullptr;

    // Pick the host's card: the prompt asks for the secret.
    shell::KitButton* card = home->Layout().CardFor(kCode)->Root();
    card->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    if (!WaitUntil(
            [&] { return shell->IsOverlayOpen() && shell->OverlayContent()->property("connectPrompt").isValid(); })) {
      return FailAt("no connect prompt");
    }
    auto* secret = shell->OverlayContent()->findChild<shell::KitTextInput*>();
    Type(secret, kSecret);
    if (!Shot("secret")) return nullptr;
    QTest::keyClick(secret, Qt::Key_Return);

    // A live session.
    if (!WaitUntil([&] { return shell->IsSessionShown(); })) return FailAt("no session page");
    if (!host.WaitFor("auth_ok", {}, std::chrono::seconds(15))) return FailAt("the host saw no authenticated session");
    auto* page = qobject_cast<session::SessionPage*>(shell->ContentPage());
    if (!page) return FailAt("the session page is not the session library's");
    return page;
  }

  // Back to the home page as a user leaves, and the host sees the session end.
  bool LeaveSession() {
    shell::ShellView* shell = Shell();
    if (!shell) return Fail("no shell");
    // Leaving: BACK (Escape through the activity) as a user presses it; a session
    // page may ask for a second press. Failing that, its disconnect control.
    auto backHome = [&](int ms) {
      return WaitUntil([&] { return !shell->IsSessionShown() && shell->ContentPage() == shell->Home(); }, ms);
    };
    auto pressDisconnect = [&]() {
      for (auto* button : shell->ContentPage()->findChildren<shell::KitButton*>()) {
        if (!button->isVisible()) continue;
        bool named =
            button->toolTip() == QLatin1String("Disconnect") || button->ContentText() == QLatin1String("Disconnect");
        for (auto* label : button->findChildren<QLabel*>())
          named = named || label->text() == QLatin1String("Disconnect");
        if (!named) continue;
        button->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        return true;
      }
      return false;
    };
    // An open keyboard takes Escape as the host's key: the user closes it first.
    if (auto* page = qobject_cast<session::SessionPage*>(shell->ContentPage());
        page && page->Keyboard().KeyboardBar()->isVisible())
      page->ToggleKeyboardBar();
    for (int press = 0; press < 2 && shell->IsSessionShown(); ++press) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
      if (backHome(700)) break;
      if (pressDisconnect() && backHome(5000)) break;
    }
    if (!backHome(10000)) return Fail("leaving did not return to the home page");
    if (!host.WaitFor("disconnected", {}, std::chrono::seconds(10))) return Fail("the session was not closed");
    if (!Shot("home-again")) return false;
    return true;
  }
};

// Runs the program with `journey` started once its QApplication exists: the peers
// first, so that start-up already finds its server; at the end the window is
// closed, which ends the program the way a user does. The exit status is the
// program's, or 1 when the journey failed or ran fewer than `minimumSteps` steps.
inline int RunJourney(int argc, char** argv, Journey& journey, int minimumSteps) {
  QTemporaryDir data;
  qputenv("BRENNIX_DATA_DIR", data.path().toUtf8());
  // The clocked null device, so that what the app played can be measured.
  qputenv("BRENNIX_AUDIO_DEVICE", "null");
  // The program's local-network search stays on this machine.
  qputenv("BRENNIX_LOCAL_SEARCH", "loopback");
  for (int i = 1; i < argc; ++i) journey.tv = journey.tv || QByteArray(argv[i]) == "--tv";
  static Journey* running = nullptr;
  running = &journey;
  qAddPreRoutine([] {
    running->StartPeers();
    QTimer::singleShot(0, [] {
      const bool ok = running->Run();
      if (!ok) std::fprintf(stderr, "journey failed: %s\n", qPrintable(running->failure));
      running->host.Stop();
      running->server.Stop();
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isWindow() && top->isVisible()) top->close();
      }
    });
  });
  const int status = BrennixMain(argc, argv);
  running = nullptr;
  if (!journey.failure.isEmpty()) return 1;
  if (journey.step < minimumSteps) return std::fprintf(stderr, "the journey did not run (%d steps)\n", journey.step), 1;
  std::printf("journey complete (%s), program status %d\n", journey.tv ? "television" : "touch", status);
  return status;
}

}  // namespace brennix::app::journey
