// Renders the shell without a display: phone size (412x915) and television size
// (1920x1080), each with the home page's sample hosts, then with the release
// notes overlay and a toast, then the settings screen with an error toast (on
// television with the focus on a navigation pill); and a phone with status and
// navigation bars, a cutout and the soft keyboard open over the host code.
// Writes PNG files into the given folder.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include "SampleHome.h"
#include "brennix/android/FakeActivityPlatform.h"
#include "brennix/app/ActivityBridge.h"
#include "brennix/app/KitEnvironment.h"
#include "brennix/app/ShellView.h"
#include "brennix/app/Theme.h"

using namespace brennix;
using namespace brennix::app;

namespace {

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
}

bool Save(QWidget& window, const QString& path) {
  Settle(250);
  const bool ok = window.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

std::vector<ReleaseEntryView> SampleNotes() {
  return {
      {"0.4.0", "Version 0.4 — December", {{"Hosts from your account now show whether they are online.", std::nullopt},
                                            {"Television layout: the shoulder buttons switch screens.", QString("tv")},
                                            {"Fixed a stall when a host changed its display mode.", QString("fix")}}},
      {"0.3.2", "Version 0.3.2", {{"Sessions reconnect after a short network drop.", std::nullopt}}},
  };
}

bool Render(const QString& folder, bool tv, QSize size) {
  KitMode::SetTvOverride(tv);
  const QString name = tv ? QStringLiteral("tv") : QStringLiteral("phone");
  QWidget window;
  window.setWindowTitle("Brennix");
  auto* shell = new ShellView(&window);
  window.resize(size);
  shell->resize(size);
  window.show();
  window.activateWindow();
  shell->SetServiceReachable(true);
  Settle(200);
  if (tv && shell->Home()) {
    if (QWidget* first = shell->Home()->GetInitialFocusTarget()) first->setFocus();
  }
  bool ok = Save(window, QDir(folder).filePath(QStringLiteral("shell-%1-home.png").arg(name)));
  shell->ShowToast(QStringLiteral("Saved \"Studio workstation\" to your hosts."), false);
  shell->ShowReleaseNotes(true);
  ok = Save(window, QDir(folder).filePath(QStringLiteral("shell-%1-overlay.png").arg(name))) && ok;
  shell->CloseOverlay();
  shell->ShowScreen(2);
  if (tv) shell->NavButton(2)->setFocus();  // the focused pill's ring, whole
  shell->ShowToast(QStringLiteral("Could not reach the server: connection refused."), true);
  ok = Save(window, QDir(folder).filePath(QStringLiteral("shell-%1-settings.png").arg(name))) && ok;
  return ok;
}

// A phone as the activity reports it: bars and a cutout over the window, and the
// soft keyboard opening when the host code takes the focus. The platform's areas
// are drawn over the picture (the shell keeps clear of them).
bool RenderPhoneWithKeyboard(const QString& folder) {
  KitMode::SetTvOverride(false);
  const QSize size(412, 915);
  const QMargins bars(0, 24, 0, 48);
  const int cutout = 32, keyboard = 300;
  auto platform = std::make_shared<android::FakeActivityPlatform>();
  platform->windowInsets = android::WindowInsets{{bars.left(), bars.top(), bars.right(), bars.bottom()},
                                                 {bars.left(), bars.top(), bars.right(), bars.bottom()},
                                                 android::Insets{0, cutout, 0, 0}};
  platform->contentView = android::ContentGeometry{0, 0, size.width(), size.height(), size.width(), size.height()};
  platform->softKeyboardHeight = keyboard;
  MainActivity activity(platform);
  ActivityBridge bridge(activity);
  platform->callbacks = &bridge;
  activity.OnCreate();
  bool ok = false;
  {
    QWidget window;
    auto* shell = new ShellView(&window);
    window.resize(size);
    shell->resize(size);
    window.show();
    window.activateWindow();
    Settle(200);
    if (auto* code = shell->findChild<KitTextInput*>()) {
      code->setFocus();
      MainActivity::ShowSoftKeyboard(false);
    }
    Settle(250);
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width(), bars.top()), QColor(0, 0, 0, 200));
    painter.fillRect(QRect(size.width() / 2 - 16, 0, 32, cutout), QColor(0, 0, 0));  // the camera's cutout
    painter.fillRect(QRect(0, size.height() - keyboard, size.width(), keyboard), QColor(0x2A, 0x2F, 0x3A));
    painter.setPen(QColor(0xC8, 0xCE, 0xD8));
    painter.drawText(QRect(0, size.height() - keyboard, size.width(), keyboard), Qt::AlignCenter, QStringLiteral("soft keyboard"));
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
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.contains("--help") || args.contains("-h")) {
    std::printf("usage: shell-screenshot [output-folder]   (default: screenshots)\n");
    return 0;
  }
  const QString folder = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
    return 2;
  }
  ApplyTheme(app);
  auto& services = ShellServices::Current();
  services.currentAccount = [] { return std::optional<AccountProfileView>(AccountProfileView{"Mara Lindqvist", "mara@example.net"}); };
  services.appVersion = [] { return QStringLiteral("0.4.0"); };
  services.latestEntries = [](int) { return SampleNotes(); };
  services.gamepadNames = [] { return QStringList{"Wireless Controller"}; };
  ShellView::SetPageFactories({[](ShellView& shell) { return MakeSampleHome(shell); }, {}, {}, {}});
  bool ok = Render(folder, false, QSize(412, 915));
  ok = Render(folder, true, QSize(1920, 1080)) && ok;
  ok = RenderPhoneWithKeyboard(folder) && ok;
  return ok ? 0 : 1;
}
