// Sessions, back and shoulder navigation, D-pad focus and the hooks the shell
// installs while it is attached.
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include "ShellInternal.h"
#include "StandInPages.h"
#include "brennix/app/shell/FocusNavigation.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::shell {

using namespace detail;

// Clears the overlay, toast, navigation and frame padding before the session page goes in, so that
// nothing of the screens stays around it. When a session is already shown, nothing is touched.
void ShellView::OpenSession(std::shared_ptr<client::SessionClient> client, const QString& displayName) {
  // One session at a time: a second one is refused (its client goes with it).
  if (IsSessionShown()) return;
  // With a gamepad or on television this may queue a focus move back to the control that opened
  // the overlay. The session's own move is queued at the end of the method, so it runs later and
  // wins.
  CloseOverlay();
  toastBorder_->hide();
  SetNavigationEnabled(false);
  contentFrame_->SetPadding(0);
  // Only one branch of the conditional is evaluated, so the client is moved once.
  SessionPageBase* page = PageFactories().session ? PageFactories().session(*this, std::move(client), displayName)
                                                  : MakeStandInSession(*this, std::move(client), displayName);
  page->setParent(this);
  contentHost_->SetContent(page);
  ApplyInputModeChrome();
  ApplySafeAreaPadding();
  PostInitialFocus(contentHost_);
}

void ShellView::ShowErrorOverSession(const QString& text) {
  if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    session->ShowMessage(text);
  } else {
    ShowToast(text, true);
  }
}

// Also works with no session page in the host: the return to the first screen and the texts kept
// for after the session are handled all the same.
void ShellView::EndSession(const std::optional<QString>& message, const std::optional<QString>& code) {
  QWidget* page = contentHost_->Content();
  if (qobject_cast<SessionPageBase*>(page)) {
    contentHost_->TakeContent();
    page->setParent(nullptr);
    // The page lives on until the event loop runs again, so a call that came from one of its own
    // handlers can still return through it.
    page->deleteLater();
  }
  ApplySafeAreaPadding();
  ShowScreen(0);
  // What the connect flow could not tell while the session was shown comes with
  // the session's own message, in the prompt when there is one (it covers toasts).
  QStringList lines = std::exchange(afterSessionToasts_, {});
  // Both fields are emptied as they are read, so the next session's end does not repeat them.
  const bool linesAreErrors = std::exchange(afterSessionError_, false);
  const bool hasMessage = message && !message->isEmpty();
  if (hasMessage) lines.prepend(*message);
  // With the message "Ended", a kept text "Not saved" and a code, the prompt gets both texts on
  // two lines, the session's message first.
  if (code && !code->isEmpty()) {
    if (homePage_ && !lines.isEmpty()) homePage_->ShowConnectPromptFor(*code, lines.join(QLatin1Char('\n')));
    else if (homePage_) homePage_->ShowConnectPromptFor(*code);
  } else if (!lines.isEmpty()) {
    // An end that says something is an error toast; so is one that only carries the
    // connect flow's warnings. What the stores found joins it.
    if (hasMessage || linesAreErrors) {
      // The lines and the notices share one toast, because a second ShowToast would replace the
      // text of the first.
      ShowDataFileNotices(lines.join(QLatin1Char('\n')));
      return;
    }
    ShowToast(lines.join(QLatin1Char('\n')), false);
  }
  ShowDataFileNotices();
}

// Texts keep their order, and one error marks the whole batch: info, error, info ends as an error.
void ShellView::ShowToastAfterSession(const QString& text, bool isError) {
  afterSessionToasts_.append(text);
  afterSessionError_ = afterSessionError_ || isError;
}

// Undoes one layer per call: the overlay, then the session, then a screen other than home. False
// means that home is showing and the caller has to deal with the key. A session's back counts as
// handled whatever the page does with it.
bool ShellView::HandleBack() {
  if (IsOverlayOpen()) {
    CloseOverlay();
    return true;
  }
  if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    session->HandleBack();
    return true;
  }
  if (ContentPage() == homePage_) return false;
  ShowScreen(0);
  return true;
}

bool ShellView::SwitchTab(int delta) {
  if (IsSessionShown() || IsOverlayOpen()) return false;
  // The remainder of a negative number is negative in C++, hence the added count. With 3 screens,
  // going left from 0 gives -1, then 2, the last one.
  const int next = ((CurrentScreen() + delta) % ScreenCount + ScreenCount) % ScreenCount;
  ShowScreen(next);
  return true;
}

// Bounds D-pad moves and scrolling, so that the focus cannot wander to controls behind an overlay.
QWidget* ShellView::ActiveFocusArea() const {
  if (IsOverlayOpen()) return overlayPanel_;
  if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    QWidget* target = session->GetFocusTarget();
    return target ? target : session;
  }
  return const_cast<ShellView*>(this);
}

// True only when the focus was really moved. The key that caused it is then used up, so the first
// D-pad press brings the focus in and the next one moves it.
bool ShellView::EnsureFocusInActiveArea() {
  if (!attached_ || !window()) return false;
  QWidget* area = nullptr;
  QWidget* target = nullptr;
  if (IsOverlayOpen()) {
    area = overlayPanel_;
    // The content comes first; the rest of the panel, such as its header, is searched only when
    // the content has nothing to focus.
    target = UiKit::FindFirstFocusable(overlayContentHost_);
    if (!target) target = UiKit::FindFirstFocusable(overlayPanel_);
  } else if (auto* session = qobject_cast<SessionPageBase*>(ContentPage())) {
    area = session->GetFocusTarget();
    if (area) target = UiKit::FindFirstFocusable(area);
  } else {
    area = this;
    target = FindInitialFocusTarget(contentHost_);
  }
  if (!area || !target) return false;
  QWidget* focused = QApplication::focusWidget();
  // A hidden widget does not count as focused. The area is compared separately because
  // isAncestorOf is false for the widget itself.
  if (focused && focused->isVisible() && (focused == area || area->isAncestorOf(focused))) return false;
  target->setFocus(Qt::TabFocusReason);
  // In an inactive window setFocus only records the window's focus widget and hasFocus stays
  // false, so the record counts too.
  return target->hasFocus() || window()->focusWidget() == target;
}

QWidget* ShellView::FindInitialFocusTarget(QWidget* area) {
  if (area == contentHost_ && homePage_ && contentHost_->Content() == homePage_)
    return homePage_->GetInitialFocusTarget();
  return UiKit::FindFirstFocusable(area);
}

void ShellView::PostFocus(QWidget* target) {
  QPointer<QWidget> guard(target);
  QPointer<ShellView> self(this);
  // The target may be gone by the time the move runs (a page rebuilt, an overlay closed).
  QMetaObject::invokeMethod(
      this,
      [guard, self] {
        // A discarded widget exists until the event loop deletes it, so a live pointer is not
        // enough: it must also be visible and still in this window.
        if (self && guard && guard->isVisible() && guard->window() == self->window())
          guard->setFocus(Qt::TabFocusReason);
      },
      Qt::QueuedConnection);
}

void ShellView::PostInitialFocus(QWidget* area) {
  const bool tv = KitMode::IsTv();
  // Under touch no control is given the focus.
  if (!tv && !InputMode::IsGamepadActive()) return;
  QPointer<QWidget> guardArea(area);
  QPointer<ShellView> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, guardArea, tv] {
        if (!self || !guardArea) return;
        // The target is looked up when the queued call runs, so controls added to the area in the
        // meantime are found.
        QWidget* target = tv ? UiKit::FindFocusableDescendant(guardArea) : self->FindInitialFocusTarget(guardArea);
        if (target && target->isVisible()) target->setFocus(Qt::TabFocusReason);
      },
      Qt::QueuedConnection);
}

void ShellView::keyPressEvent(QKeyEvent* event) {
  FocusDirection direction;
  if (FocusNavigation::DirectionOfKey(event->key(), direction)) {
    // The order matters: recover a lost focus, else move it, else scroll. The first that succeeds
    // uses up the key.
    if (EnsureFocusInActiveArea() || FocusNavigation::Move(direction, ActiveFocusArea()) ||
        ScrollFocusedArea(direction)) {
      event->accept();
      return;
    }
  }
  // Without the activity (tools, tests), Escape is the back key.
  if (event->key() == Qt::Key_Escape && !startup::MainActivity::Current() && HandleBack()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Nothing to move the focus to in that direction: a scroll viewer around the focus
// (inside the active area) scrolls on, so that text below the last control can be read.
bool ShellView::ScrollFocusedArea(FocusDirection direction) {
  QWidget* focused = QApplication::focusWidget();
  QWidget* area = ActiveFocusArea();
  if (!focused || !area) return false;
  const bool vertical = direction == FocusDirection::Up || direction == FocusDirection::Down;
  const int sign = direction == FocusDirection::Up || direction == FocusDirection::Left ? -1 : 1;
  // Goes from the inside out: a viewer already at its end does not change its value, so the next
  // one around it gets its turn.
  for (QWidget* up = focused->parentWidget(); up && (up == area || area->isAncestorOf(up)); up = up->parentWidget()) {
    auto* scroll = qobject_cast<KitScrollArea*>(up);
    if (!scroll) continue;
    QScrollBar* bar = vertical ? scroll->verticalScrollBar() : scroll->horizontalScrollBar();
    const int before = bar->value();
    const int page = vertical ? scroll->viewport()->height() : scroll->viewport()->width();
    // A viewport of 600 scrolls by 200, one of 90 by the minimum of 40. The bar clamps to its
    // range, so a shorter last step still counts as scrolling.
    bar->setValue(before + sign * std::max(40, page / 3));
    if (bar->value() != before) return true;
  }
  return false;
}

void ShellView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!attached_) OnAttachedToVisualTree();
}

void ShellView::OnAttachedToVisualTree() {
  if (attached_) return;
  attached_ = true;
  if (window()) window()->setProperty("focusAreaProvider", QVariant::fromValue<QObject*>(this));
  backToken_ = startup::MainActivity::BackHandler.Set([this] { return HandleBack(); });
  shoulderToken_ = startup::MainActivity::ShoulderButtonHandler.Set([this](int delta) { return SwitchTab(delta); });
  dpadToken_ = startup::MainActivity::DpadNavigationHandler.Set([this] { return EnsureFocusInActiveArea(); });
  // Until the input-mode tracker takes these slots: a gamepad-class key makes the
  // controller the active input, a touch makes it touch again.
  if (!startup::MainActivity::InputModeKeyHook.IsSet()) {
    inputKeyToken_ = startup::MainActivity::InputModeKeyHook.Set([](const android::KeyEvent& event) {
      const bool gamepad = startup::MainActivity::IsGamepadClassKey(event);
      // Only the press switches the mode, but the release is reported as a gamepad key as well.
      if (gamepad && event.action == android::KeyEvent::ActionDown) InputMode::SetGamepadActive(true);
      return gamepad;
    });
  }
  if (!startup::MainActivity::InputModeTouchHook.IsSet()) {
    inputTouchToken_ = startup::MainActivity::InputModeTouchHook.Set([] { InputMode::SetGamepadActive(false); });
  }
  // The window's insets and the soft keyboard, as the activity reports them.
  insetsToken_ =
      startup::MainActivity::WindowInsetsChanged.Add([this] { Post(this, [this] { ApplySafeAreaPadding(); }); });
  keyboardToken_ = startup::MainActivity::SoftKeyboardChanged.Add([this](bool visible, int height) {
    Post(this, [this, visible, height] { OnSoftKeyboardChanged(visible, height); });
  });
  // The subscriptions tell only of later changes, so the current state is applied once here.
  ApplySafeAreaPadding();
  gamepadToken_ = InputMode::GamepadActiveChanged().Add([this] { OnGamepadActiveChanged(); });
  ApplyInputModeChrome();
}

void ShellView::OnDetachedFromVisualTree() {
  if (attached_) {
    startup::MainActivity::BackHandler.ClearIfOwner(backToken_);
    startup::MainActivity::ShoulderButtonHandler.ClearIfOwner(shoulderToken_);
    startup::MainActivity::DpadNavigationHandler.ClearIfOwner(dpadToken_);
    startup::MainActivity::InputModeKeyHook.ClearIfOwner(inputKeyToken_);
    startup::MainActivity::InputModeTouchHook.ClearIfOwner(inputTouchToken_);
    if (insetsToken_) startup::MainActivity::WindowInsetsChanged.Remove(insetsToken_);
    if (keyboardToken_) startup::MainActivity::SoftKeyboardChanged.Remove(keyboardToken_);
    insetsToken_ = keyboardToken_ = 0;
  }
  // This token is not set on attaching, so it is removed whether or not the view is attached.
  if (resumedToken_) startup::MainActivity::Resumed.Remove(resumedToken_);
  resumedToken_ = 0;
  if (gamepadToken_) InputMode::GamepadActiveChanged().Remove(gamepadToken_);
  gamepadToken_ = 0;
  // Lets the next showEvent attach the view again.
  attached_ = false;
}

}  // namespace brennix::app::shell
