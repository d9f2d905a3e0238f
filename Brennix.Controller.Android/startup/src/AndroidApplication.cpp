/*
 * Runs the whole process from command line to exit status. Arguments are parsed first, then
 * process-wide names and folders are set, AppBootstrap fills the library hooks, and only then are
 * QApplication, window, platform, activity and root view built, in that order. Platform events
 * reach the activity through the bridge, while SIGTERM and SIGINT travel over a socket pair into
 * the event loop and end it like a normal quit. Teardown after exec() is explicit, because several
 * of these objects hold plain pointers or references to each other.
 */
#include "brennix/app/startup/AndroidApplication.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "brennix/android/Build.h"
#include "brennix/android/DesktopActivityPlatform.h"
#include "brennix/android/KeyStore.h"
#include "brennix/android/SdlGamepadSource.h"
#include "brennix/app/startup/ActivityBridge.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/AppPaths.h"
#include "brennix/app/startup/CryptoSelfBenchmark.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/startup/RootView.h"

namespace brennix::app::startup {

namespace {

int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed; logging
// and quitting Qt are left to the notifier in Run. A failed write is ignored because nothing could
// be done about it here.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

void UseInterFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
    QFont font(QStringLiteral("Inter"));
    // A QFont built from a family name alone would not carry over the application's current size,
    // so that size is copied.
    font.setPointSizeF(QApplication::font().pointSizeF());
    QApplication::setFont(font);
  }
}

int PrintUsage(const LaunchOptions& options) {
  if (!options.error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(options.error));
  std::fprintf(stderr,
               "usage: BrennixController [--tv] [--no-gamepads] [--data-dir PATH]\n"
               "  --tv            use the television layout (the desktop reports a TV)\n"
               "  --no-gamepads   do not open game controllers\n"
               "  --data-dir PATH keep preferences, keys and saved entries in PATH\n");
  // Asking for help is a success (0) and a bad argument is a usage error (2). When both occur the
  // error text is still printed, but the status is 0.
  return options.help ? 0 : 2;
}

// The names, folders and device kind the libraries read while they initialise.
void PrepareProcess(const LaunchOptions& options) {
  QCoreApplication::setOrganizationName(QStringLiteral("Brennix"));
  QCoreApplication::setApplicationName(QStringLiteral("BrennixController"));
  // Without the option, a BRENNIX_DATA_DIR inherited from the environment stays as it is.
  if (!options.dataDirectory.isEmpty()) qputenv("BRENNIX_DATA_DIR", options.dataDirectory.toUtf8());
  android::KeyStore::SetDirectory(AppPaths::DataDirectory() + QStringLiteral("/keystore"));
  if (options.television) android::Device::ForceTelevision(true);
}

// SIGTERM and SIGINT become a byte on the signal pipe, read on the UI thread.
void InstallStopSignals() {
  // Handlers are installed only once the pair exists; if it cannot be created, both signals keep
  // their previous action. Close-on-exec keeps child programs from inheriting the descriptors.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
}

void RestoreDefaultSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

void CloseSignalPipe() {
  if (g_signalPipe[0] >= 0) {
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
  }
}

// Both callbacks keep a plain pointer to the platform, so the source has to be stopped and
// destroyed before the platform is; Run does this right after exec() returns.
std::unique_ptr<android::SdlGamepadSource> StartGamepads(android::DesktopActivityPlatform& platform) {
  auto gamepads = std::make_unique<android::SdlGamepadSource>(
      [p = &platform](const android::KeyEvent& e) { return p->InjectKey(e); },
      [p = &platform](const android::MotionEvent& e) { return p->InjectGenericMotion(e); });
  gamepads->Start();
  return gamepads;
}

}  // namespace

LaunchOptions LaunchOptions::Parse(const QStringList& arguments) {
  LaunchOptions options;
  // Only the exact value 1 turns gamepads off here. The command line can switch them off as well
  // but has no option to switch them back on.
  options.gamepads = qEnvironmentVariable("BRENNIX_NO_GAMEPADS") != QLatin1String("1");
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--tv")) {
      options.television = true;
    } else if (a == QLatin1String("--no-gamepads")) {
      options.gamepads = false;
    } else if (a == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
      // Takes the next argument as the value and skips it in the loop. With `--data-dir` in last
      // place the bounds check fails, the branch is passed over, and the option ends up reported
      // as an unknown argument.
      options.dataDirectory = arguments[++i];
    } else if (a == QLatin1String("--close-after") && i + 1 < arguments.size()) {
      bool ok = false;
      int ms = arguments[++i].toInt(&ok);
      // Zero is accepted and closes the window as soon as the event loop runs; `-5` or `abc`
      // becomes an error.
      if (!ok || ms < 0) options.error = QStringLiteral("--close-after needs a number of milliseconds");
      else options.closeAfterMs = ms;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      options.help = true;
    } else if (!a.startsWith(QLatin1String("-platform")) && !a.startsWith(QLatin1String("-style"))) {
      options.error = QStringLiteral("unknown argument: ") + a;
    }
  }
  return options;
}

int AndroidApplication::Run(int argc, char** argv, const AppParts& parts) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const LaunchOptions options = LaunchOptions::Parse(arguments);
  // Leaves before any process-wide state is touched: `--tv --bogus` prints the unknown argument
  // and returns 2 without creating a window.
  if (options.help || !options.error.isEmpty()) return PrintUsage(options);
  PrepareProcess(options);

  // Everything the libraries need is in place before the UI framework exists.
  AppBootstrap::Initialize();

  int status = 0;
  {
    // The enclosing block ends the life of the application object and the signal notifier before
    // the pipe they depend on is closed below.
    QApplication app(argc, argv);
    UseInterFont();
    if (parts.applyTheme) parts.applyTheme(app);

    InstallStopSignals();
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
      char byte;
      // One byte is taken per activation; a second signal's byte keeps the socket readable and
      // activates the notifier again.
      [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
      AppLog::Info("stop requested");
      QCoreApplication::quit();
    });

    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Brennix Controller"));
    window->resize(1280, 800);
    auto platform = std::make_shared<android::DesktopActivityPlatform>(window.get());
    auto activity = std::make_unique<MainActivity>(platform);
    ActivityBridge bridge(*activity);
    activity->OnCreate();
    // Connected only after OnCreate, so no platform callback reaches an activity that is not yet
    // created.
    platform->SetCallbacks(&bridge);

    window->setCentralWidget(parts.createRootView ? parts.createRootView(window.get())
                                                  : CreatePlaceholderRootView(window.get()));

    std::unique_ptr<android::SdlGamepadSource> gamepads;
    if (options.gamepads) gamepads = StartGamepads(*platform);

    window->show();
    AppLog::Info("main window shown");
    if (options.closeAfterMs) {
      // With the window as context object, the timer is dropped if the window is destroyed first.
      // Closing the last window makes Qt leave exec().
      QTimer::singleShot(*options.closeAfterMs, window.get(), [w = window.get()] { w->close(); });
    }

    status = app.exec();
    AppLog::Info("main window closed, shutting down");

    // Event sources go first: gamepads stop injecting, then the platform loses its pointer to the
    // bridge, whose activity is about to end. OnDestroy runs while window and platform still
    // exist.
    if (gamepads) gamepads->Stop();
    gamepads.reset();
    platform->SetCallbacks(nullptr);
    activity->OnDestroy();
    window.reset();  // the root view and every page go with the window
    activity.reset();
    platform.reset();
    // Must come before CloseSignalPipe, or a late signal would make the handler write to a closed
    // or reused descriptor.
    RestoreDefaultSignals();
  }
  CryptoSelfBenchmark::Shutdown();
  CloseSignalPipe();
  return status;
}

}  // namespace brennix::app::startup
