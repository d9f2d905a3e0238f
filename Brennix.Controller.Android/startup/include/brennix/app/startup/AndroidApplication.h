#pragma once
// The program: start-up wiring first, then the UI framework, the one activity
// on a Qt main window, its root view, gamepads, and an orderly exit on window
// close, SIGTERM or SIGINT.
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "brennix/app/startup/RootView.h"

class QApplication;

namespace brennix::app::startup {

struct LaunchOptions {
  bool television = false;          // --tv: the desktop reports itself as a television
  bool gamepads = true;             // --no-gamepads (or BRENNIX_NO_GAMEPADS=1)
  QString dataDirectory;            // --data-dir <path> (or BRENNIX_DATA_DIR)
  std::optional<int> closeAfterMs;  // --close-after <ms>: close the window (tests)
  bool help = false;
  QString error;

  static LaunchOptions Parse(const QStringList& arguments);
};

// What the program's main brings in from the parts start-up does not know.
struct AppParts {
  std::function<void(QApplication&)> applyTheme;  // after the framework starts, before any view
  RootViewFactory createRootView;                 // empty: start-up's placeholder
};

class AndroidApplication {
 public:
  // The whole program; returns the exit status.
  static int Run(int argc, char** argv, const AppParts& parts = {});
};

}  // namespace brennix::app::startup
