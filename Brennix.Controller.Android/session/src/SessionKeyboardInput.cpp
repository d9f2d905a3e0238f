#include "brennix/app/session/SessionKeyboardInput.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include "brennix/android/KeyEventTranslator.h"
#include "brennix/app/session/SessionLink.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/StyleClasses.h"
#include "brennix/core/KeyMaps.h"

namespace brennix::app::session {
namespace {

constexpr int kLeftControl = 162, kLeftAlt = 164, kLeftShift = 160, kLeftWindows = 91;

// A modifier on its own is no key for the host: it rides on the chord of the key
// it modifies.
bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
  }
}

bool IsNamedKey(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Delete: return true;
    default: return key >= Qt::Key_F1 && key <= Qt::Key_F12;
  }
}

// AltGr (reported as the group switch, or as Ctrl with Alt) makes characters such
// as @ or € on many layouts: those are typed text, not shortcuts.
bool IsAltGrCharacter(const QKeyEvent* event) {
  const auto mods = event->modifiers();
  const bool altGr =
      mods.testFlag(Qt::GroupSwitchModifier) || (mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier));
  if (!altGr) return false;
  const QString text = event->text();
  return !text.isEmpty() && !SessionKeyboardInput::IsControlCharacter(text.at(0));
}

void KeepTextBoxFocus(QWidget* button, bool television) {
  // The bar's keys are pressed, not focused: typing goes on into the hidden text
  // box. The television layout's D-pad still walks the bar.
  button->setFocusPolicy(television ? Qt::TabFocus : Qt::NoFocus);
}

}  // namespace

SessionKeyboardInput::SessionKeyboardInput(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
  BuildHiddenTextBox();
  BuildKeyboardBar();
}

bool SessionKeyboardInput::IsControlCharacter(QChar c) { return ((c.unicode() + 1) & ~0x80) <= 32; }

std::vector<std::pair<QString, int>> SessionKeyboardInput::EnumerateSpecialKeys() {
  std::vector<std::pair<QString, int>> keys = {{QStringLiteral("Esc"), 27},    {QStringLiteral("Tab"), 9},
                                               {QStringLiteral("Win"), 91},    {QStringLiteral("\u2190"), 37},
                                               {QStringLiteral("\u2191"), 38}, {QStringLiteral("\u2193"), 40},
                                               {QStringLiteral("\u2192"), 39}, {QStringLiteral("Del"), 46},
                                               {QStringLiteral("Home"), 36},   {QStringLiteral("End"), 35}};
  for (int n = 1; n <= 12; ++n) keys.emplace_back(QStringLiteral("F%1").arg(n), 111 + n);
  return keys;
}

void SessionKeyboardInput::BuildHiddenTextBox() {
  hiddenTextBox_ = new QLineEdit(&context_.textBoxParent);
  hiddenTextBox_->setFixedSize(2, 2);
  hiddenTextBox_->setFrame(false);
  hiddenTextBox_->setStyleSheet(QStringLiteral("background: transparent; color: transparent; border: none;"));
  // No word prediction: every keystroke reaches the box at once.
  hiddenTextBox_->setInputMethodHints(Qt::ImhNoPredictiveText);
  hiddenTextBox_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // The Menu key is the page's (the options), never the box's own menu.
  hiddenTextBox_->setContextMenuPolicy(Qt::PreventContextMenu);
  // Escape typed here is the host's Escape; the platform keeps it as Back elsewhere.
  // A television remote's Escape is its Back key, which closes the bar.
  if (!context_.television) hiddenTextBox_->setProperty(android::KeyEventTranslator::EscapeIsKeyProperty, true);
  ResetHiddenText();
  connect(hiddenTextBox_, &QLineEdit::textChanged, this, [this] {
    try {
      OnHiddenTextChanged();
    } catch (const std::exception& e) {
      startup::AppLog::Failure("typed text failed", e);
    }
  });
  hiddenTextBox_->installEventFilter(this);
}

void SessionKeyboardInput::ResetHiddenText() {
  textGuard_ = true;
  hiddenTextBox_->setText(Sentinel);
  hiddenTextBox_->setCursorPosition(static_cast<int>(Sentinel.size()));
  textGuard_ = false;
}

bool SessionKeyboardInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == hiddenTextBox_ && event->type() == QEvent::KeyPress) {
    try {
      return OnHiddenTextKeyDown(static_cast<QKeyEvent*>(event));
    } catch (const std::exception& e) {
      startup::AppLog::Failure("key handling failed", e);
      return false;
    }
  }
  if (keyboardBar_ && watched == keyboardBar_->viewport() && event->type() == QEvent::Wheel)
    return ScrollBarByWheel(static_cast<QWheelEvent*>(event));
  return QObject::eventFilter(watched, event);
}

// The bar only scrolls sideways: an ordinary mouse's wheel, with Shift or
// without, moves it, so that the last keys can be reached.
bool SessionKeyboardInput::ScrollBarByWheel(QWheelEvent* wheel) {
  const QPoint pixels = wheel->pixelDelta(), angle = wheel->angleDelta();
  const auto along = [](QPoint d) { return std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y(); };
  const int step = !pixels.isNull() ? along(pixels) : along(angle) / 2;  // a notch (120) moves 60 pixels
  QScrollBar* bar = keyboardBar_->horizontalScrollBar();
  bar->setValue(bar->value() - step);
  wheel->accept();
  return true;
}

void SessionKeyboardInput::OnHiddenTextChanged() {
  if (textGuard_) return;
  const QString text = hiddenTextBox_->text();
  // What changed is the difference to the sentinel: characters of the sentinel
  // deleted before the caret are Backspace presses; what stands in their place
  // (typing, an input method's commit, a replaced selection) is typed text.
  qsizetype prefix = 0;
  while (prefix < text.size() && prefix < Sentinel.size() && text[prefix] == Sentinel[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < text.size() - prefix && suffix < Sentinel.size() - prefix &&
         text[text.size() - 1 - suffix] == Sentinel[Sentinel.size() - 1 - suffix])
    ++suffix;
  const QString inserted = text.mid(prefix, text.size() - prefix - suffix);
  const qsizetype deleted = Sentinel.size() - prefix - suffix;
  if (inserted.isEmpty()) {
    for (qsizetype i = 0; i < deleted; ++i) SendKeyChord(core::VirtualKeys::Back, false, nullptr);
  } else {
    SendTypedText(inserted);
  }
  ResetHiddenText();
}

void SessionKeyboardInput::SendTypedText(const QString& text) {
  if (context_.isClosing()) return;
  const bool textMode = context_.link.TextInputFlag() != 0 && !ctrlToggle_->isChecked() && !altToggle_->isChecked();
  QString run;
  for (QChar c : text) {
    if (textMode && !IsControlCharacter(c)) {
      run.append(c);
      continue;
    }
    if (!run.isEmpty()) {
      context_.link.SendText(run);
      run.clear();
    }
    SendCharacterAsKey(c);
  }
  if (!run.isEmpty()) context_.link.SendText(run);
}

void SessionKeyboardInput::SendCharacterAsKey(QChar c) {
  const auto mapped = core::CharKeyMap::TryMap(c);
  if (mapped.Ok) {
    SendKeyChord(mapped.VirtualKey, mapped.Shift, nullptr);
    return;
  }
  if (unmappedWarned_) return;
  unmappedWarned_ = true;
  context_.showMessage(QStringLiteral("U+%1 ").arg(c.unicode(), 4, 16, QChar('0')).toUpper() +
                       (context_.link.TextInputFlag() ? QStringLiteral("cannot be typed with the modifiers held")
                                                      : QStringLiteral("cannot be sent: the host takes only keys")));
}

bool SessionKeyboardInput::OnHiddenTextKeyDown(QKeyEvent* event) {
  const int key = event->key();
  const auto mods = event->modifiers();
  const bool alt = mods.testFlag(Qt::AltModifier), control = mods.testFlag(Qt::ControlModifier),
             meta = mods.testFlag(Qt::MetaModifier), shift = mods.testFlag(Qt::ShiftModifier);
  int virtualKey = 0;
  // A remote's D-pad walks the bar's keys (its arrows are keys of the bar too).
  if (context_.television && !(alt || control || meta || shift) &&
      (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
    FocusBarKey();
    return true;
  }
  if (IsModifierKey(key)) {
    return false;
  } else if (key == Qt::Key_Backspace) {
    virtualKey = core::VirtualKeys::Back;
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    virtualKey = core::VirtualKeys::Return;
  } else if (IsNamedKey(key) || ((alt || control || meta) && !IsAltGrCharacter(event))) {
    const auto mapped = core::KeyboardKeyMap::TryMap(key);
    if (!mapped.Ok) return false;
    virtualKey = mapped.VirtualKey;
  } else {
    return false;
  }
  std::vector<int> extra;
  if (control) extra.push_back(kLeftControl);
  if (alt) extra.push_back(kLeftAlt);
  if (meta) extra.push_back(kLeftWindows);
  SendKeyChord(virtualKey, shift, &extra);
  event->accept();
  return true;
}

void SessionKeyboardInput::SendKeyChord(int virtualKey, bool shift, const std::vector<int>* extra) {
  if (context_.isClosing()) return;
  std::vector<int> keys = extra ? *extra : std::vector<int>{};
  auto has = [&keys](int code) { return std::find(keys.begin(), keys.end(), code) != keys.end(); };
  if (ctrlToggle_->isChecked() && !has(kLeftControl)) keys.push_back(kLeftControl);
  if (altToggle_->isChecked() && !has(kLeftAlt)) keys.push_back(kLeftAlt);
  if (shift) keys.push_back(kLeftShift);
  for (int code : keys) context_.link.SendKey(code, true);
  context_.link.SendKey(virtualKey, true);
  context_.link.SendKey(virtualKey, false);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) context_.link.SendKey(*it, false);
  ctrlToggle_->setChecked(false);
  altToggle_->setChecked(false);
}

shell::KitButton* SessionKeyboardInput::MakeActionButton(const QString& label, std::function<void()> action,
                                                         bool television) {
  auto guarded = [action = std::move(action)] {
    try {
      action();
    } catch (const std::exception& e) {
      startup::AppLog::Failure("button action failed", e);
    }
  };
  if (television) {
    shell::KitButton* button = shell::TvUiKit::ChoiceButton(label, guarded, false);
    button->setContentsMargins(2, 0, 2, 0);
    KeepTextBoxFocus(button, television);
    return button;
  }
  shell::KitButton* button = shell::UiKit::Button(label, QStringLiteral("chip"), guarded);
  KeepTextBoxFocus(button, television);
  return button;
}

shell::KitButton* SessionKeyboardInput::BuildModifierToggle(const QString& label) {
  auto* toggle = context_.television ? shell::TvUiKit::MakeFocusable(shell::TvUiKit::ChoiceButton(label, {}, false))
                                     : shell::UiKit::Button(label, QStringLiteral("chip"), {});
  toggle->setCheckable(true);
  if (!context_.television) toggle->setMaximumHeight(36);
  KeepTextBoxFocus(toggle, context_.television);
  connect(toggle, &QAbstractButton::toggled, this, [this, toggle] {
    UpdateModifierToggleLook(toggle);
    // Reached with the D-pad: the next key is typed into the text box again,
    // whether the toggle latched or let go.
    if (context_.television && keyboardBar_ && keyboardBar_->isVisible()) hiddenTextBox_->setFocus();
  });
  connect(toggle, &QAbstractButton::pressed, this, [toggle] { UpdateModifierToggleLook(toggle); });
  connect(toggle, &QAbstractButton::released, this, [toggle] { UpdateModifierToggleLook(toggle); });
  UpdateModifierToggleLook(toggle);
  return toggle;
}

// Held down, a toggle already shows the look it takes when it latches: the
// kit's active rule is its pressed look.
void SessionKeyboardInput::UpdateModifierToggleLook(QAbstractButton* toggle) {
  theme::style::SetClass(toggle, QStringLiteral("active"), toggle->isChecked() || toggle->isDown());
}

void SessionKeyboardInput::BuildKeyboardBar() {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(6);
  auto* panel = shell::MakePanel(row);
  ctrlToggle_ = BuildModifierToggle(QStringLiteral("Ctrl"));
  altToggle_ = BuildModifierToggle(QStringLiteral("Alt"));
  row->addWidget(ctrlToggle_);
  row->addWidget(altToggle_);
  for (const auto& [label, code] : EnumerateSpecialKeys()) {
    row->addWidget(MakeActionButton(
        label,
        [this, code = code] {
          SendKeyChord(code, false, nullptr);
          if (context_.television && keyboardBar_->isVisible()) {
            hiddenTextBox_->setFocus();
            startup::MainActivity::ShowSoftKeyboard(true);
          }
        },
        context_.television));
  }
  row->addStretch();
  keyboardBar_ = new shell::KitScrollArea;
  keyboardBar_->setWidget(panel);
  keyboardBar_->setWidgetResizable(true);
  keyboardBar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The keys scroll under a finger (or the D-pad's focus); a bar under them would only
  // read as an empty input box.
  keyboardBar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScroller::grabGesture(keyboardBar_->viewport(), QScroller::TouchGesture);
  keyboardBar_->viewport()->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (keyboardBar_ && now && keyboardBar_->widget() && keyboardBar_->widget()->isAncestorOf(now)) {
      keyboardBar_->ensureWidgetVisible(now, 8, 0);
      lastBarKey_ = now;
    }
  });
  keyboardBar_->setFrameShape(QFrame::NoFrame);
  keyboardBar_->setFixedHeight(52);
  if (context_.television) {
    keyboardBar_->setAutoFillBackground(true);
    QPalette palette = keyboardBar_->palette();
    palette.setBrush(QPalette::Window, shell::UiKit::Brush(QStringLiteral("SurfaceRaisedBrush")));
    keyboardBar_->setPalette(palette);
  }
  keyboardBar_->hide();
}

void SessionKeyboardInput::FocusTextBox() {
  ResetHiddenText();
  hiddenTextBox_->setFocus();
  startup::MainActivity::ShowSoftKeyboard(context_.television);
}

void SessionKeyboardInput::FocusBarKey() {
  QWidget* key = lastBarKey_ && lastBarKey_->isVisible() ? lastBarKey_.data() : ctrlToggle_;
  key->setFocus(Qt::TabFocusReason);
}

bool SessionKeyboardInput::IsBarOpen() const { return keyboardBar_->isVisible(); }

}  // namespace brennix::app::session
