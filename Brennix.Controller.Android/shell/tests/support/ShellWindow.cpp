/*
 * Builds a shell inside a fresh top-level window and waits for activation.
 */
#include "ShellWindow.h"

#include <QTest>
#include <QVBoxLayout>

#include "brennix/app/shell/KitEnvironment.h"

namespace brennix::app::shell::testing {

ShellView* ShowShell(std::unique_ptr<QWidget>& window, bool tv) {
  // Set before the shell exists, so its constructor already runs under the chosen mode.
  KitMode::SetTvOverride(tv);
  window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* shell = new ShellView(window.get());
  layout->addWidget(shell);
  window->resize(tv ? QSize(1280, 720) : QSize(412, 915));
  window->show();
  window->activateWindow();
  // `window` owns the shell through Qt parenting, and keeps both even when the wait times out.
  return QTest::qWaitForWindowActive(window.get()) ? shell : nullptr;
}

}  // namespace brennix::app::shell::testing
