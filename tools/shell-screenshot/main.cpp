// Renders the shell with its real pages without a display, at phone size (412x915)
// and television size (1920x1080), against a local test server (from
// BRENNIX_TEST_TOOLS_DIR, by default this program's folder): the home page's empty
// state, the home page signed in with its hosts (one with a 63-character name),
// the connect prompt and the address sheet after an error line appeared, the
// release notes with a toast, the settings page (on television with the focus on
// a navigation pill), the account page and its sign-out confirmation; and a phone
// with status and navigation bars, a cutout and the soft keyboard open over the
// host code. Writes PNG files into the given folder.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "TestServerProcess.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/pages/PageFactories.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/ActivityBridge.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SavedEntryStore.h"

using namespace brennix;
using namespace brennix::app;

namespace {

const QString kEmail = QStringLiteral("mara@example.net");
const QString kPassword = QStringLiteral("a long enough password");
const QString kLongName =
    QStringLiteral("Kitchen media centre behind the bookshelf in the upstairs hall");  // 63 characters

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
}

bool WaitUntil(const std::function<bool()>& condition, int ms = 8000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    Settle(20);
  }
  return true;
}

// Runs the event loop until the task ends (the pages' tasks resume on this thread).
template <class T>
bool Await(QFuture<T> task, int ms = 10000) {
  return WaitUntil([&] { return task.isFinished(); }, ms);
}

bool Save(QWidget& window, const QString& path) {
  Settle(300);
  const bool ok = window.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

std::vector<shell::ReleaseEntryView> SampleNotes() {
  return {
      {"0.4.0",
       "Version 0.4 — December",
       {{"Hosts from your account now show whether they are online.", std::nullopt},
        {"Television layout: the shoulder buttons switch screens.", QString("tv")},
        {"Fixed a stall when a host changed its display mode.", QString("fix")}}},
      {"0.3.2", "Version 0.3.2", {{"Sessions reconnect after a short network drop.", std::nullopt}}},
  };
}

const std::vector<std::pair<QString, QString>>& SampleHosts() {
  static const std::vector<std::pair<QString, QString>> hosts{{"418205736", "Studio workstation"},
                                                              {"052917384", "Living-room PC"},
                                                              {"733104928", "Render node 3"},
                                                              {"260481957", kLongName},
                                                              {"907316245", "Office desktop"}};
  return hosts;
}

// The test server's account with two of the sample hosts online.
bool PrepareServer(core::testing::TestServerProcess& server) {
  if (!server.Start({"--host-token", "screens"})) return false;
  if (server.Control(
          "account",
          {{"email", kEmail}, {"password", kPassword}, {"displayName", "Mara Lindqvist"}, {"statusFlag", true}}) /
          100 !=
      2) {
    return false;
  }
  for (const QString code : {"418205736", "733104928"}) {
    server.Control("host", {{"code", code}, {"address", "127.0.0.1"}, {"port", 9}, {"online", true}});
  }
  core::CoreSettingsStore settings;
  auto record = settings.Current();
  record.ServerAddress = server.BaseUrl();
  settings.Save(record);
  startup::LocalPreferences preferences;
  preferences.StartupQueryEnabled = false;  // no local-network search from a tool
  preferences.Save();
  return true;
}

void SaveSampleHosts() {
  core::SavedEntryStore store;
  for (const auto& [code, name] : SampleHosts()) {
    const bool withSecret = code == QLatin1String("418205736");
    store.Save(code, name, withSecret ? std::optional<QString>(QStringLiteral("kept secret")) : std::nullopt,
               withSecret);
  }
  if (!store.Get("418205736")->IsFavorite) store.ToggleFavorite("418205736");
}

void SignOutAndForget() {
  (void)Await(core::AccountService::Shared().SignOutAsync({}));
  core::SavedEntryStore store;
  for (const auto& entry : store.GetAll()) store.Remove(entry.Code);
}

bool SignIn() {
  return Await(core::AccountService::Shared().SignInAsync(kEmail, kPassword, {})) &&
         core::AccountService::Shared().CurrentAccount().has_value();
}

shell::KitButton* LastButton(QWidget* root) {
  const auto buttons = root ? root->findChildren<shell::KitButton*>() : QList<shell::KitButton*>();
  return buttons.isEmpty() ? nullptr : buttons.last();
}

struct Screens {
  QString folder;
  QString name;
  QWidget* window = nullptr;
  shell::ShellView* shell = nullptr;
  bool ok = true;
  void Shot(const QString& what) {
    ok = Save(*window, QDir(folder).filePath(QStringLiteral("shell-%1-%2.png").arg(name, what))) && ok;
  }
};

bool Render(const QString& folder, bool tv, QSize size) {
  shell::KitMode::SetTvOverride(tv);
  SignOutAndForget();
  QWidget window;
  window.setWindowTitle("Brennix");
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* shell = new shell::ShellView(&window);
  layout->addWidget(shell);
  window.resize(size);
  window.show();
  window.activateWindow();
  Screens screens{folder, tv ? QStringLiteral("tv") : QStringLiteral("phone"), &window, shell};
  auto* home = qobject_cast<pages::HomePage*>(shell->Home());
  if (!home) return false;
  Settle(200);

  // Signed out, nothing saved: the online filter's empty state.
  home->SetSelectedFilter(pages::EntryFilter::Directory);
  (void)Await(home->Directory().RefreshDirectoryAsync());
  home->RebuildEntryCards();
  screens.Shot("home-empty");

  // Signed in: the account's hosts, two online.
  if (!SignIn()) return false;
  SaveSampleHosts();
  (void)Await(home->Directory().RefreshDirectoryAsync());
  Settle(300);  // the account's first status refresh
  home->SetSelectedFilter(pages::EntryFilter::All);
  home->RebuildEntryCards();
  WaitUntil([&] { return home->Layout().Cards().size() >= 5; });
  if (tv && !home->Layout().Cards().empty()) home->Layout().Cards().front().Root()->setFocus();
  screens.Shot("home");

  // The connect prompt after a submit without a secret: its error line.
  home->ConnectFlow().ShowConnectPrompt("052917384", std::nullopt);
  Settle(200);
  if (shell::KitButton* connect = LastButton(shell->OverlayContent())) connect->click();
  screens.Shot("connect-error");
  shell->CloseOverlay();

  // The address sheet after an address that cannot be read.
  home->ConnectFlow().ShowAddressOverlay();
  Settle(200);
  if (auto* input = shell->OverlayContent() ? shell->OverlayContent()->findChild<shell::KitTextInput*>() : nullptr) {
    input->setText(QStringLiteral("not an address!"));
  }
  if (shell::KitButton* connect = LastButton(shell->OverlayContent())) connect->click();
  screens.Shot("address-error");
  shell->CloseOverlay();

  shell->ShowToast(QStringLiteral("Saved \"Studio workstation\" to your hosts."), false);
  shell->ShowReleaseNotes(true);
  screens.Shot("overlay");
  shell->CloseOverlay();

  shell->ShowScreen(2);
  if (tv) shell->NavButton(2)->setFocus();  // the focused pill's ring, whole
  shell->ShowToast(QStringLiteral("Could not reach the server: connection refused."), true);
  screens.Shot("settings");

  shell->ShowScreen(1);
  if (tv) shell->NavButton(1)->setFocus();
  screens.Shot("account");
  if (auto* account = qobject_cast<pages::AccountPage*>(shell->Account())) {
    account->ShowSignOutConfirm();
    screens.Shot("sign-out");
    shell->CloseOverlay();
  }
  return screens.ok;
}

// A phone as the activity reports it: bars and a cutout over the window, and the
// soft keyboard opening when the host code takes the focus. The platform's areas
// are drawn over the picture (the shell keeps clear of them).
bool RenderPhoneWithKeyboard(const QString& folder) {
  shell::KitMode::SetTvOverride(false);
  const QSize size(412, 915);
  const QMargins bars(0, 24, 0, 48);
  const int cutout = 32, keyboard = 300;
  auto platform = std::make_shared<android::FakeActivityPlatform>();
  platform->windowInsets = android::WindowInsets{{bars.left(), bars.top(), bars.right(), bars.bottom()},
                                                 {bars.left(), bars.top(), bars.right(), bars.bottom()},
                                                 android::Insets{0, cutout, 0, 0}};
  platform->contentView = android::ContentGeometry{0, 0, size.width(), size.height(), size.width(), size.height()};
  platform->softKeyboardHeight = keyboard;
  startup::MainActivity activity(platform);
  startup::ActivityBridge bridge(activity);
  platform->callbacks = &bridge;
  activity.OnCreate();
  bool ok = false;
  {
    QWidget window;
    auto* shell = new shell::ShellView(&window);
    window.resize(size);
    shell->resize(size);
    window.show();
    window.activateWindow();
    Settle(200);
    if (auto* home = qobject_cast<pages::HomePage*>(shell->Home())) {
      home->ConnectFlow().ConnectBox()->setFocus();
      startup::MainActivity::ShowSoftKeyboard(false);
    }
    Settle(300);
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width(), bars.top()), QColor(0, 0, 0, 200));
    painter.fillRect(QRect(size.width() / 2 - 16, 0, 32, cutout), QColor(0, 0, 0));  // the camera's cutout
    painter.fillRect(QRect(0, size.height() - keyboard, size.width(), keyboard), QColor(0x2A, 0x2F, 0x3A));
    painter.setPen(QColor(0xC8, 0xCE, 0xD8));
    painter.drawText(QRect(0, size.height() - keyboard, size.width(), keyboard), Qt::AlignCenter,
                     QStringLiteral("soft keyboard"));
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("shell-phone-keyboard.png"));
    ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  }
  activity.OnDestroy();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A data folder of its own: the tool never touches the user's hosts or sign-in.
  QTemporaryDir data;
  qputenv("BRENNIX_DATA_DIR", data.path().toUtf8());
  qputenv("BRENNIX_LOCAL_SEARCH", "loopback");  // and its local-network search stays on this machine
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.contains("--help") || args.contains("-h")) {
    std::printf("usage: shell-screenshot [output-folder]   (default: screenshots)\n");
    return 0;
  }
  for (const QString& arg : args.mid(1)) {
    if (arg.startsWith('-')) {
      std::fprintf(stderr, "shell-screenshot: unknown option %s (see --help)\n", qPrintable(arg));
      return 2;
    }
  }
  const QString folder = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("BRENNIX_TEST_TOOLS_DIR"))
    qputenv("BRENNIX_TEST_TOOLS_DIR", QCoreApplication::applicationDirPath().toUtf8());
  core::AccountService::Shared().Reload();
  // The application's start-up asks its decoders; here: a device that decodes H.264 and HEVC.
  const client::CodecList codecs = startup::AppBootstrap::BuildCodecList(true, false);
  client::ClientPlatformHooks::SupportedVideoCodecs = [codecs] { return codecs; };
  core::testing::TestServerProcess server;
  if (!PrepareServer(server)) {
    std::fprintf(stderr, "shell-screenshot: the test server (brennix-test-server in %s) did not start\n",
                 qPrintable(qEnvironmentVariable("BRENNIX_TEST_TOOLS_DIR")));
    return 1;
  }
  theme::ApplyTheme(app);
  auto& services = shell::ShellServices::Current();
  services.appVersion = [] { return QStringLiteral("0.4.0"); };
  services.unseenEntries = [] { return std::vector<shell::ReleaseEntryView>{}; };  // no what's-new over the pictures
  services.latestEntries = [](int) { return SampleNotes(); };
  services.gamepadNames = [] { return QStringList{"Wireless Controller"}; };
  shell::ShellPageFactories pages;
  pages::InstallPageFactories(pages);
  shell::ShellView::SetPageFactories(pages);
  bool ok = Render(folder, false, QSize(412, 915));
  ok = Render(folder, true, QSize(1920, 1080)) && ok;
  SignOutAndForget();
  ok = RenderPhoneWithKeyboard(folder) && ok;
  return ok ? 0 : 1;
}
