// A newcomer's journey through the real program: the application's own start-up
// and composition root (startup/main.cpp, built here with its main renamed), real
// widgets, keys and clicks through the activity's input routing, the real test
// server and test host. Home page, sign-in, the host online, the connect prompt,
// a live session, back to the home page, window closed.
//
//   brennix_app_pages_AppJourney [--tv]     (BRENNIX_JOURNEY_SHOTS=dir saves a picture per step)
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "TestHostProcess.h"
#include "TestServerProcess.h"
#include "brennix/android/AudioDevice.h"
#include "brennix/android/SurfaceView.h"
#include "brennix/app/AccountPage.h"
#include "brennix/app/HomePage.h"
#include "brennix/app/SessionPage.h"
#include "brennix/app/SessionVideoArea.h"
#include "brennix/app/SettingsPage.h"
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
  bool Shot(const QString& name) {
    ++step;
    std::printf("journey step %d: %s\n", step, qPrintable(name));
    std::fflush(stdout);
    QApplication::processEvents();
    if (const QString stray = StrayWindows(); !stray.isEmpty()) return Fail("a second window at step " + name + ": " + stray);
    if (shots.isEmpty() || !Shell()) return true;
    QDir().mkpath(shots);
    QTest::qWait(150);  // let the layout settle
    Shell()->window()->grab().save(QDir(shots).filePath(QStringLiteral("%1-%2-%3.png")
                                                             .arg(tv ? "tv" : "phone")
                                                             .arg(step, 2, 10, QLatin1Char('0'))
                                                             .arg(name)));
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

  // Paints of whichever widget shows the picture: the surface view or the CPU frame view.
  static std::int64_t Paints(SessionPage& page) {
    std::int64_t paints = page.CpuImage()->PaintCount();
    if (auto* view = page.SurfaceHost() ? page.SurfaceHost()->findChild<android::SurfaceView*>() : nullptr)
      paints += view->FramesPainted();
    return paints;
  }
  static QImage Picture(SessionPage& page) {
    if (page.SurfaceMode()) {
      if (auto* view = page.SurfaceHost() ? page.SurfaceHost()->findChild<android::SurfaceView*>() : nullptr)
        return view->LastImage();
    }
    return page.CpuImage()->grab().toImage();
  }
  // Clicks where the user sees the middle of the picture: on whatever widget is on top there.
  static bool ClickMiddle(SessionPage& page) {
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

  // Moving video on screen, the host's sound through the app's audio output, and a
  // click and typed text in the host's input record.
  bool LiveSession(SessionPage& page) {
    if (!WaitUntil([&] { return Paints(page) >= 10; }, 20000)) {
      return Fail(QStringLiteral("no video painted: started %1, surface mode %2, paints %3, error '%4'")
                      .arg(page.VideoStarted())
                      .arg(page.SurfaceMode())
                      .arg(Paints(page))
                      .arg(page.ErrorDetail().value_or(QString())));
    }
    const QImage first = Picture(page);
    const std::int64_t paintsBefore = Paints(page);
    if (first.isNull()) return Fail("the painted picture is empty");
    if (!WaitUntil([&] { return Paints(page) >= paintsBefore + 10 && Picture(page) != first; }, 10000)) {
      return Fail("the picture on screen does not move");
    }
    if (page.RemoteWidth() != 640 || page.RemoteHeight() != 360) return Fail("the page has the wrong picture size");
    if (!WaitUntil([] { return android::NullAudioDevice::FramesWritten() >= 48000 / 5 && android::NullAudioDevice::PeakSample() > 1000; },
                   10000)) {
      return Fail(QStringLiteral("the host's sound was not played: frames %1, peak %2")
                      .arg(android::NullAudioDevice::FramesWritten())
                      .arg(android::NullAudioDevice::PeakSample()));
    }
    if (!Shot("session")) return false;

    // A click in the middle of the picture lands in the middle of the host's screen.
    const int buttons = host.Events("mouse_button").size();
    if (!ClickMiddle(page)) return Fail("nothing to click on the picture");
    if (!host.WaitFor("mouse_move", [](const QJsonObject& e) {
          return std::abs(e["x"].toInt() - 320) <= 2 && std::abs(e["y"].toInt() - 180) <= 2;
        })) {
      QStringList seen;
      for (const QJsonObject& e : host.Events("mouse_move")) seen << QJsonDocument(e).toJson(QJsonDocument::Compact);
      return Fail("the click did not reach the middle of the host's screen: " + seen.join(' '));
    }
    if (!WaitUntil([&] {
          const auto events = host.Events("mouse_button");
          return events.size() >= buttons + 2 && events.last()["button"] == 0 && events.last()["pressed"] == false;
        })) {
      return Fail("the host did not record the button's press and release");
    }

    // The keyboard control opens the keyboard; typed keys reach the host as text.
    KitButton* keyboard = page.KeyboardButton();
    if (keyboard && keyboard->isVisible()) {
      keyboard->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(keyboard, Qt::Key_Return);
    } else {
      page.ToggleKeyboardBar();
    }
    if (!WaitUntil([&] { return QApplication::focusWidget() == page.HiddenTextBox(); })) return Fail("the keyboard did not open");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
    if (!WaitUntil([&] { return TypedText().contains(QStringLiteral("hello")); })) {
      return Fail("the host did not record the typed text: '" + TypedText() + "'");
    }
    // A second picture of the session: the host's frame counter has moved on.
    if (!Shot("session-later")) return false;
    return true;
  }

  bool Run() {
    if (!failure.isEmpty()) return false;
    ShellView* shell = Shell();
    if (!shell) return Fail("no shell");
    auto* home = qobject_cast<HomePage*>(shell->Home());
    if (!home) return Fail("the home page is not the pages library's");
    if (!Shot("home")) return false;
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
    if (!Shot("sign-in")) return false;
    Type(account->EmailInput(), kEmail);
    Type(account->PasswordInput(), kPassword);
    QTest::keyClick(account->PasswordInput(), Qt::Key_Return);
    if (!WaitUntil([] { return core::AccountService::Shared().CurrentAccount().has_value(); })) {
      return Fail("sign-in did not complete: e-mail '" + account->EmailInput()->text() + "', status '" + account->FormStatus()->text() +
                  "', submit visible " + QString::number(account->SubmitButton()->isVisible()));
    }
    if (!Shot("signed-in")) return false;

    // Settings: applying the server address (Enter in its input) reports in the page's status line.
    shell->ShowScreen(2);
    auto* settings = qobject_cast<SettingsPage*>(shell->Settings());
    if (!settings) return Fail("no settings page");
    settings->ServerInput()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(settings->ServerInput(), Qt::Key_Return);
    if (!WaitUntil([&] { return settings->StatusLine()->isVisible() && !settings->StatusLine()->text().isEmpty(); })) {
      return Fail("applying the server address showed no status");
    }
    if (!Shot("settings")) return false;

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
    if (!Shot("host-online")) return false;

    // Pick the host's card: the prompt asks for the secret.
    KitButton* card = home->CardFor(kCode)->Root();
    card->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    if (!WaitUntil([&] { return shell->IsOverlayOpen() && shell->OverlayContent()->property("connectPrompt").isValid(); })) {
      return Fail("no connect prompt");
    }
    auto* secret = shell->OverlayContent()->findChild<KitTextInput*>();
    Type(secret, kSecret);
    if (!Shot("secret")) return false;
    QTest::keyClick(secret, Qt::Key_Return);

    // A live session.
    if (!WaitUntil([&] { return shell->IsSessionShown(); })) return Fail("no session page");
    if (!host.WaitFor("auth_ok", {}, std::chrono::seconds(15))) return Fail("the host saw no authenticated session");
    auto* page = qobject_cast<SessionPage*>(shell->ContentPage());
    if (!page) return Fail("the session page is not the session library's");
    if (!LiveSession(*page)) return false;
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
    if (!Shot("home-again")) return false;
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
  // The clocked null device, so that what the app played can be measured.
  qputenv("BRENNIX_AUDIO_DEVICE", "null");
  Journey journey;
  g_journey = &journey;
  for (int i = 1; i < argc; ++i) journey.tv = journey.tv || QByteArray(argv[i]) == "--tv";

  // Runs when the program's QApplication exists, before its event loop.
  qAddPreRoutine([] { StartJourney(); });
  const int status = BrennixMain(argc, argv);
  if (!journey.failure.isEmpty()) return 1;
  if (journey.step < 8) return std::fprintf(stderr, "the journey did not run (%d steps)\n", journey.step), 1;
  std::printf("journey complete (%s), program status %d\n", journey.tv ? "television" : "touch", status);
  return status;
}
