// Keeping the shell's content clear of the system bars, cutouts and the soft
// keyboard.
#include <algorithm>

#include "ShellInternal.h"
#include "brennix/app/AppLog.h"
#include "brennix/app/ShellView.h"

namespace brennix::app {

using namespace shell_detail;

namespace {

const QString kPaddingLog = QStringLiteral("safe-area padding ");

}  // namespace

void ShellView::ApplySafeAreaPadding() {
  UpdateSafeAreaPadding();
  // Bars can settle after the change that moved them: look again shortly after.
  safeAreaTimer_->Start(400, [this] { UpdateSafeAreaPadding(); });
}

void ShellView::UpdateSafeAreaPadding() {
  const QMargins insets = IsSessionShown() ? QMargins() : ShellServices::Current().safeAreaInsets();
  if (insets == contentsMargins()) return;
  setContentsMargins(insets);
  AppLog::Info(kPaddingLog, insets.left(), ",", insets.top(), ",", insets.right(), ",", insets.bottom());
}

void ShellView::HandleKeyboardPane(bool open, std::optional<int> paneTopInShell) {
  int bottom = 0;
  if (open && paneTopInShell && rootPanel_) {
    const int edge = rootPanel_->geometry().bottom() + 1 + layout()->contentsMargins().bottom();
    bottom = std::max(0, edge - *paneTopInShell);
  }
  layout()->setContentsMargins(0, 0, 0, bottom);
}

void ShellView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitOverlaySheet();
  if (!attached_) return;
  UpdateSafeAreaPadding();
}

}  // namespace brennix::app
