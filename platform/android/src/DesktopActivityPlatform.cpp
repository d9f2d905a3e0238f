#include "brennix/android/DesktopActivityPlatform.h"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>

#include "brennix/android/KeyStore.h"
#include "brennix/runtime/Clock.h"
#include "brennix/runtime/Log.h"

namespace brennix::android {
namespace {
constexpr int kToastMs = 3500;

std::optional<Insets> ParseInsets(const QString& text) {
  const QStringList parts = text.split(u',');
  if (parts.size() != 4) return std::nullopt;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || values[i] < 0) return std::nullopt;
  }
  return Insets{values[0], values[1], values[2], values[3]};
}

// "bars=L,T,R,B;cutout=L,T,R,B"; anything unreadable is left out (and logged).
WindowInsets InsetsFromEnvironment() {
  WindowInsets insets;
  const QString value = qEnvironmentVariable("BRENNIX_INSETS").trimmed();
  if (value.isEmpty()) return insets;
  for (const QString& item : value.split(u';', Qt::SkipEmptyParts)) {
    const QString name = item.section(u'=', 0, 0).trimmed();
    const auto parsed = ParseInsets(item.section(u'=', 1));
    if (!parsed || (name != QLatin1String("bars") && name != QLatin1String("cutout"))) {
      log::Info(log::AppTag, "BRENNIX_INSETS: cannot read ", item.toStdString());
      continue;
    }
    if (name == QLatin1String("bars")) insets.systemBars = insets.systemWindow = *parsed;
    else insets.displayCutout = *parsed;
  }
  return insets;
}

PermissionAnswer PolicyFromEnvironment() {
  const QString value = qEnvironmentVariable("BRENNIX_PERMISSIONS").trimmed().toLower();
  if (value == QLatin1String("deny")) return PermissionAnswer::Deny;
  if (value == QLatin1String("ask")) return PermissionAnswer::Ask;
  return PermissionAnswer::Grant;
}

// What a permission lets the application use, as the prompt names it.
QString PermissionInWords(const QString& permission) {
  if (permission == Permission::RecordAudio) return QStringLiteral("the microphone");
  if (permission == Permission::BluetoothConnect) return QStringLiteral("Bluetooth devices nearby");
  return QStringLiteral("a feature of this computer (%1)").arg(permission);
}
}  // namespace

DesktopActivityPlatform::DesktopActivityPlatform(QWidget* window, QObject* parent)
    : QObject(parent), window_(window), permissionPolicy_(PolicyFromEnvironment()), insets_(InsetsFromEnvironment()) {
  softKeyboardHeight_ = std::max(0, qEnvironmentVariable("BRENNIX_SOFT_KEYBOARD").toInt());
  if (auto* method = QGuiApplication::inputMethod()) {
    connect(method, &QInputMethod::visibleChanged, this, &DesktopActivityPlatform::OnInputMethodChanged);
    connect(method, &QInputMethod::keyboardRectangleChanged, this, &DesktopActivityPlatform::OnInputMethodChanged);
  }
}

DesktopActivityPlatform::~DesktopActivityPlatform() {
  SetCallbacks(nullptr);
  InhibitScreenSaver(false);
}

void DesktopActivityPlatform::SetCallbacks(ActivityCallbacks* callbacks) {
  if (callbacks_ && !callbacks) qApp->removeEventFilter(this);
  if (!callbacks_ && callbacks) qApp->installEventFilter(this);
  callbacks_ = callbacks;
}

void DesktopActivityPlatform::SetPermissionPolicy(PermissionAnswer answer) { permissionPolicy_ = answer; }

bool DesktopActivityPlatform::InWindow(QObject* object) const {
  if (!window_) return false;
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget) return widget == window_ || window_->isAncestorOf(widget);
  auto* qwindow = qobject_cast<QWindow*>(object);
  return qwindow && qwindow == window_->windowHandle();
}

bool DesktopActivityPlatform::eventFilter(QObject* watched, QEvent* event) {
  if (!callbacks_ || synthesizing_) return false;
  if (IsPropagation(watched, event)) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      if (!qobject_cast<QWidget*>(watched) || !InWindow(watched)) return false;
      const bool escapeIsKey = watched->property(KeyEventTranslator::EscapeIsKeyProperty).toBool();
      auto translated = translator_.Translate(*static_cast<QKeyEvent*>(event), Clock::Steady().NowMs(), escapeIsKey);
      if (!translated) return true;
      dispatching_ = &*translated;
      passOriginal_ = false;
      bool consumed = callbacks_->DispatchKey(*translated);
      dispatching_ = nullptr;
      // The base dispatch of the very event lets Qt deliver the original.
      if (passOriginal_) {
        passOriginal_ = false;
        RememberPassed(watched, event);
        return false;
      }
      (void)consumed;
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin: {
      if (!InWindow(watched) || !qobject_cast<QWidget*>(watched)) return false;
      MotionEvent motion;
      motion.action = MotionEvent::ActionDown;
      motion.source = event->type() == QEvent::TouchBegin ? Source::Touchscreen : Source::Mouse;
      motion.eventTime = motion.downTime = Clock::Steady().NowMs();
      if (auto* pointer = dynamic_cast<QSinglePointEvent*>(event)) {
        motion.x = static_cast<float>(pointer->globalPosition().x());
        motion.y = static_cast<float>(pointer->globalPosition().y());
      }
      dispatchingTouch_ = &motion;
      passOriginal_ = false;
      callbacks_->DispatchTouch(motion);
      dispatchingTouch_ = nullptr;
      bool pass = passOriginal_;
      passOriginal_ = false;
      if (pass) RememberPassed(watched, event);
      return !pass;
    }
    case QEvent::WindowActivate:
      if (watched == window_) {
        active_ = true;
        callbacks_->Resumed();
        callbacks_->WindowFocusChanged(true);
      }
      return false;
    case QEvent::WindowDeactivate:
      if (watched == window_ && active_) {
        active_ = false;
        callbacks_->WindowFocusChanged(false);
      }
      return false;
    default: return false;
  }
}

void DesktopActivityPlatform::RememberPassed(QObject* receiver, QEvent* event) {
  passedEvent_ = event;
  passedType_ = event->type();
  passedTimestamp_ = static_cast<QInputEvent*>(event)->timestamp();
  passedReceiver_ = receiver;
}

bool DesktopActivityPlatform::IsPropagation(QObject* receiver, QEvent* event) const {
  if (event != passedEvent_ || event->type() != passedType_ || !event->isInputEvent()) return false;
  if (static_cast<QInputEvent*>(event)->timestamp() != passedTimestamp_) return false;
  auto* parent = qobject_cast<QWidget*>(receiver);
  auto* child = qobject_cast<QWidget*>(passedReceiver_.data());
  return parent && child && parent != child && parent->isAncestorOf(child);
}

bool DesktopActivityPlatform::InjectKey(const KeyEvent& event) {
  if (!callbacks_) return false;
  return callbacks_->DispatchKey(event);
}

bool DesktopActivityPlatform::InjectGenericMotion(const MotionEvent& event) {
  if (!callbacks_) return false;
  return callbacks_->DispatchGenericMotion(event);
}

void DesktopActivityPlatform::RunOnUiThread(std::function<void()> work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      this, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

bool DesktopActivityPlatform::BaseDispatchKeyEvent(const KeyEvent& event) {
  if (&event == dispatching_) {
    passOriginal_ = true;
    return false;
  }
  // An event the application made (a remapped gamepad key): hand Qt its key.
  int qtKey = KeyEventTranslator::QtKeyFor(event.keyCode);
  if (qtKey == Qt::Key_unknown || !window_) return false;
  if (event.action != KeyEvent::ActionDown && event.action != KeyEvent::ActionUp) return false;
  QWidget* target = QApplication::focusWidget();
  if (!target || !InWindow(target)) target = window_;
  QKeyEvent synthetic(event.action == KeyEvent::ActionDown ? QEvent::KeyPress : QEvent::KeyRelease, qtKey,
                      Qt::NoModifier, QString(), event.repeatCount > 0);
  synthesizing_ = true;
  bool accepted = QCoreApplication::sendEvent(target, &synthetic) && synthetic.isAccepted();
  synthesizing_ = false;
  return accepted;
}

bool DesktopActivityPlatform::BaseDispatchTouchEvent(const MotionEvent& event) {
  if (&event == dispatchingTouch_) passOriginal_ = true;
  return false;
}

bool DesktopActivityPlatform::BaseDispatchGenericMotionEvent(const MotionEvent&) { return false; }

void DesktopActivityPlatform::SetFullScreen(bool on) {
  if (!window_) return;
  if (on && !window_->isFullScreen()) window_->showFullScreen();
  if (!on && window_->isFullScreen()) window_->showNormal();
}

void DesktopActivityPlatform::HideSystemBars() { SetFullScreen(true); }
void DesktopActivityPlatform::ShowSystemBars() { SetFullScreen(false); }
void DesktopActivityPlatform::SetSystemUiVisibility(int flags) { SetFullScreen((flags & 0x4) != 0); }

void DesktopActivityPlatform::AddFlags(int flags) {
  windowFlags_ |= flags;
  if (flags & 0x80) InhibitScreenSaver(true);
}

void DesktopActivityPlatform::ClearFlags(int flags) {
  windowFlags_ &= ~flags;
  if (flags & 0x80) InhibitScreenSaver(false);
}

void DesktopActivityPlatform::InhibitScreenSaver(bool on) {
  if (on == (inhibitCookie_ != 0)) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (on) log::Info(log::AppTag, "keep-screen-on: no session bus, nothing to inhibit");
    return;
  }
  QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), bus);
  if (!saver.isValid()) {
    if (on) log::Info(log::AppTag, "keep-screen-on: no screensaver service");
    return;
  }
  if (on) {
    QDBusReply<std::uint32_t> reply =
        saver.call(QStringLiteral("Inhibit"), QStringLiteral("BrennixController"), QStringLiteral("remote session"));
    if (reply.isValid()) inhibitCookie_ = reply.value();
  } else {
    saver.call(QStringLiteral("UnInhibit"), inhibitCookie_);
    inhibitCookie_ = 0;
  }
}

std::optional<WindowInsets> DesktopActivityPlatform::RootWindowInsets() const {
  if (!window_) return std::nullopt;
  return insets_;
}

void DesktopActivityPlatform::SetWindowInsets(const WindowInsets& insets) {
  insets_ = insets;
  if (callbacks_) callbacks_->WindowInsetsChanged();
}

void DesktopActivityPlatform::ReportSoftKeyboard(bool visible, int height) {
  softKeyboardVisible_ = visible;
  if (callbacks_) callbacks_->SoftKeyboardChanged(visible, visible ? height : 0);
}

// A real on-screen keyboard (an input-method plug-in) reports through Qt.
void DesktopActivityPlatform::OnInputMethodChanged() {
  if (softKeyboardHeight_ > 0 || !window_) return;
  QInputMethod* method = QGuiApplication::inputMethod();
  const int height = qRound(method->keyboardRectangle().height() * window_->devicePixelRatioF());
  const bool visible = method->isVisible() && height > 0;
  if (visible != softKeyboardVisible_ || visible) ReportSoftKeyboard(visible, height);
}

std::optional<ContentGeometry> DesktopActivityPlatform::ContentView() const {
  if (!window_) return std::nullopt;
  const qreal ratio = window_->devicePixelRatioF();
  const int width = qRound(window_->width() * ratio);
  const int height = qRound(window_->height() * ratio);
  return ContentGeometry{0, 0, width, height, width, height};
}

bool DesktopActivityPlatform::HasDisplay() const { return window_ && window_->screen(); }

std::optional<DisplayMode> DesktopActivityPlatform::CurrentMode() const {
  if (!HasDisplay()) return std::nullopt;
  QScreen* screen = window_->screen();
  const QSize size = screen->size() * screen->devicePixelRatio();
  return DisplayMode{1, size.width(), size.height(), static_cast<float>(screen->refreshRate())};
}

std::vector<DisplayMode> DesktopActivityPlatform::SupportedModes() const {
  auto current = CurrentMode();
  if (!current) return {};
  return {*current};
}

float DesktopActivityPlatform::DisplayRefreshRate() const {
  return HasDisplay() ? static_cast<float>(window_->screen()->refreshRate()) : 0.0f;
}

bool DesktopActivityPlatform::ShowSoftInput(int) {
  if (!window_) return false;
  QGuiApplication::inputMethod()->show();
  if (softKeyboardHeight_ > 0 && !softKeyboardVisible_) ReportSoftKeyboard(true, softKeyboardHeight_);
  return true;
}

bool DesktopActivityPlatform::HideSoftInput() {
  if (!window_) return false;
  QGuiApplication::inputMethod()->hide();
  if (softKeyboardHeight_ > 0 && softKeyboardVisible_) ReportSoftKeyboard(false, 0);
  return true;
}

void DesktopActivityPlatform::ShowToast(const QString& text) {
  if (!window_) return;
  if (toast_) toast_->deleteLater();
  auto* label = new QLabel(window_);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setObjectName(QStringLiteral("platformToast"));
  label->setStyleSheet(QStringLiteral("background:#E0202020;color:#FFFFFFFF;padding:10px 16px;border-radius:8px;"));
  label->adjustSize();
  label->move((window_->width() - label->width()) / 2, window_->height() - label->height() - 48);
  label->show();
  label->raise();
  toast_ = label;
  QTimer::singleShot(kToastMs, label, &QObject::deleteLater);
}

StartResult DesktopActivityPlatform::StartViewIntent(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return StartResult::Refused;
  return QDesktopServices::openUrl(uri) ? StartResult::Started : StartResult::NoHandler;
}

int DesktopActivityPlatform::CheckSelfPermission(const QString& permission) {
  switch (permissionPolicy_.load()) {
    case PermissionAnswer::Grant: return Permission::Granted;
    case PermissionAnswer::Deny: return Permission::Denied;
    case PermissionAnswer::Ask: break;
  }
  std::lock_guard guard(permissionLock_);
  return grantedPermissions_.contains(permission) ? Permission::Granted : Permission::Denied;
}

bool DesktopActivityPlatform::IsFinishing() const { return !window_ || !window_->isVisible(); }

void DesktopActivityPlatform::RequestPermissions(const QStringList& permissions, int requestCode) {
  auto deliver = [this, permissions, requestCode](bool granted) {
    std::vector<int> grants(static_cast<std::size_t>(permissions.size()),
                            granted ? Permission::Granted : Permission::Denied);
    if (callbacks_) callbacks_->PermissionsResult(requestCode, permissions, grants);
  };
  if (permissionPolicy_ != PermissionAnswer::Ask || !window_) {
    bool granted = permissionPolicy_ == PermissionAnswer::Grant;
    QMetaObject::invokeMethod(
        this, [deliver, granted] { deliver(granted); }, Qt::QueuedConnection);
    return;
  }
  QStringList things;
  for (const QString& permission : permissions) things << PermissionInWords(permission);
  auto* box =
      new QMessageBox(QMessageBox::Question, QStringLiteral("Permission"),
                      QStringLiteral("Allow Brennix Controller to use %1?").arg(things.join(QStringLiteral(" and "))),
                      QMessageBox::Yes | QMessageBox::No, window_);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this, deliver, permissions](int result) {
    const bool granted = result == QMessageBox::Yes;
    if (granted) {
      std::lock_guard guard(permissionLock_);
      for (const QString& permission : permissions) grantedPermissions_.insert(permission);
    }
    deliver(granted);
  });
  box->open();
}

}  // namespace brennix::android
