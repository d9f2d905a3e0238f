// Keeping the shell's content clear of the system bars, cutouts and the soft
// keyboard.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QScrollArea>

#include "ShellInternal.h"
#include "brennix/android/Build.h"
#include "brennix/app/shell/SafeAreaInsets.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::shell {

using namespace detail;

namespace {

const QString kPaddingLog = QStringLiteral("safe-area padding ");

android::Insets Larger(const android::Insets& a, const android::Insets& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int ToUnits(int devicePixels, double scaling) {
  return static_cast<int>(std::ceil(std::max(0, devicePixels) / scaling - 1e-6));
}

}  // namespace

QMargins ComputeSafeAreaInsets(const android::ActivityPlatform& platform, bool immersive, int apiLevel,
                               double renderScaling) {
  if (!(renderScaling > 0) || !std::isfinite(renderScaling)) return {};
  if (!platform.HasWindow() || !platform.HasDecorView()) return {};
  const auto insets = platform.RootWindowInsets();
  const auto content = platform.ContentView();
  if (!insets || !content) return {};
  android::Insets raw;
  if (apiLevel >= 30) {
    raw = insets->displayCutout.value_or(android::Insets{});
    if (!immersive) raw = Larger(raw, insets->systemBars);
  } else {
    if (!immersive) raw = insets->systemWindow;
    if (apiLevel >= 28 && insets->displayCutout) raw = Larger(raw, *insets->displayCutout);
  }
  // Where the content view does not reach the window's edge, that edge's inset is
  // already outside it.
  const int rightGap = std::max(0, content->decorWidth - content->width - content->x);
  const int bottomGap = std::max(0, content->decorHeight - content->height - content->y);
  return QMargins(ToUnits(raw.left - content->x, renderScaling), ToUnits(raw.top - content->y, renderScaling),
                  ToUnits(raw.right - rightGap, renderScaling), ToUnits(raw.bottom - bottomGap, renderScaling));
}

QMargins ShellView::ComputeSafeAreaInsets() const {
  QWidget* top = window();
  startup::MainActivity* activity = startup::MainActivity::Current();
  if (!attached_ || !top || !activity) return {};
  return shell::ComputeSafeAreaInsets(activity->Platform(), activity->Immersive(), android::Device::ApiLevel(),
                                      top->devicePixelRatioF());
}

void ShellView::ApplySafeAreaPadding() {
  UpdateSafeAreaPadding();
  // Bars can settle after the change that moved them: look again shortly after.
  safeAreaTimer_->Start(400, [this] { UpdateSafeAreaPadding(); });
}

void ShellView::UpdateSafeAreaPadding() {
  const auto& given = ShellServices::Current().safeAreaInsets;
  QMargins insets;
  if (!IsSessionShown()) insets = given ? given() : ComputeSafeAreaInsets();
  if (insets == contentsMargins()) return;
  setContentsMargins(insets);
  startup::AppLog::Info(kPaddingLog, insets.left(), ",", insets.top(), ",", insets.right(), ",", insets.bottom());
}

void ShellView::HandleKeyboardPane(bool open, std::optional<int> paneTopInShell) {
  int bottom = 0;
  if (open && paneTopInShell && rootPanel_) {
    const int edge = rootPanel_->geometry().bottom() + 1 + layout()->contentsMargins().bottom();
    bottom = std::max(0, edge - *paneTopInShell);
  }
  layout()->setContentsMargins(0, 0, 0, bottom);
  if (bottom > 0) KeepFocusInView();
}

void ShellView::OnSoftKeyboardChanged(bool visible, int height) {
  QWidget* top = window();
  if (!visible || height <= 0 || !top) {
    HandleKeyboardPane(false, std::nullopt);
    return;
  }
  const double scaling = top->devicePixelRatioF() > 0 ? top->devicePixelRatioF() : 1.0;
  // The keyboard covers the window's bottom: its top edge in the window, then here.
  const int paneTop = top->height() - static_cast<int>(std::ceil(height / scaling));
  HandleKeyboardPane(true, mapFrom(top, QPoint(0, paneTop)).y());
}

// The input being typed in stays above the keyboard: once the smaller layout has
// settled, its scroll viewer brings it into view.
void ShellView::KeepFocusInView() {
  QPointer<ShellView> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !self->isAncestorOf(focused)) return;
        self->layout()->activate();  // the smaller viewport first, then the scroll
        for (QWidget* up = focused->parentWidget(); up && up != self; up = up->parentWidget()) {
          if (auto* scroll = qobject_cast<QScrollArea*>(up);
              scroll && scroll->widget() && scroll->widget()->isAncestorOf(focused)) {
            // The whole control, not only its text cursor (what ensureWidgetVisible shows of an input).
            const QPoint centre = focused->mapTo(scroll->widget(), focused->rect().center());
            scroll->ensureVisible(centre.x(), centre.y(), focused->width() / 2, focused->height() / 2 + 8);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

void ShellView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitOverlaySheet();
  if (!attached_) return;
  ApplySafeAreaPadding();
}

}  // namespace brennix::app::shell
