/*
 * Builds the shell's small Qt controls (labels, bordered boxes, buttons, text inputs, a segmented
 * selector) and gives them their look mainly through style classes. Factories return raw pointers
 * to parentless widgets, so the caller places them in a layout or parent that then owns them.
 * Clicks wired through ConnectClick pass an exception guard before reaching the caller's action.
 * Focus support has two halves: MakeTvFocusable marks a control and installs a shared event
 * filter, which scrolls the control into view when focus arrives. The remaining helpers format
 * text and search widget trees for a focus target.
 */
#include "brennix/app/shell/UiKit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/theme/Theme.h"
#include "brennix/runtime/Log.h"

namespace brennix::app::shell {
namespace {

// Guards g_coreLink, which SetCoreLinkProvider may replace while CoreLinkText reads it. Hold it
// only to move or copy the function, not while calling it.
std::mutex g_linkMutex;
std::function<QString(const QString&)> g_coreLink;

// Focus arrival: scrolls the control into view when its marking says so.
class FocusViewKeeper : public QObject {
 public:
  // One filter object serves all marked controls, since the per-control choice lives in a
  // property. It takes qApp as parent, so the first call belongs after the application object
  // exists.
  static FocusViewKeeper& Instance() {
    static auto* keeper = new FocusViewKeeper(qApp);
    return *keeper;
  }
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // An unset property reads as 0 and scrolls nothing. Mode 1 scrolls on every focus arrival,
    // mode 2 only while a gamepad is the active input, and mode 3 always, with a margin of 16. The
    // gamepad check runs at each focus event, so switching input device takes effect without
    // marking the control again.
    const int mode = widget->property("focusIntoView").toInt();
    if (mode == 1 || (mode == 2 && InputMode::IsGamepadActive())) UiKit::BringIntoView(widget);
    if (mode == 3) UiKit::BringIntoView(widget, 16);
    // False lets the control still receive its own focus event; true would swallow it.
    return false;
  }
};

// Qt does not support exceptions thrown out of a slot into its event loop, so they are logged and
// dropped here. An empty function is simply skipped, which lets callers pass {} for a button
// without an action.
void Guarded(const std::function<void()>& action) {
  try {
    if (action) action();
  } catch (const std::exception& e) {
    log::Failure(log::AppTag, "action failed", e);
  } catch (...) {
    log::Error(log::AppTag, "action failed: unknown error");
  }
}

}  // namespace

void InstallFocusIntoView(QWidget* control, int mode) {
  if (!control) return;
  // The property doubles as the sign that the filter is installed, so it must be tested before it
  // is set below. Later calls only change the mode.
  if (!control->property("focusIntoView").isValid()) control->installEventFilter(&FocusViewKeeper::Instance());
  control->setProperty("focusIntoView", mode);
}

void ConnectClick(QAbstractButton* button, std::function<void()> action) {
  // The button is also the connection's context object, so the stored action is released with the
  // button.
  QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { Guarded(action); });
}

QBrush UiKit::FallbackBrush() { return QBrush(Qt::transparent); }
QBrush UiKit::InitialsBrush() { return QBrush(Qt::white); }

QBrush UiKit::Brush(const QString& resourceKey) {
  // Without an application object the palette is not asked at all; a key it has no brush for ends
  // in the same transparent brush.
  if (!QCoreApplication::instance()) return FallbackBrush();
  return theme::AppPalette::Brush(resourceKey).value_or(FallbackBrush());
}

KitLabel* UiKit::Text(const QString& text, const QString& styleClass) {
  auto* label = new KitLabel(text.isNull() ? QString("") : text);
  theme::style::AddClass(label, styleClass);
  return label;
}

KitLabel* UiKit::TrimWithEllipsis(KitLabel* label) {
  label->setWordWrap(false);
  label->setProperty("elide", true);
  label->setProperty("keepElide", true);  // whatever the theme's rule for its class says
  // An ignored horizontal policy keeps the text's full width out of the layout's reckoning, so a
  // long name can't widen its container and the label takes whatever width is left.
  label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
  return label;
}

// Starts hidden so that an empty message takes no room in a layout; SetStatus shows it once there
// is text.
KitLabel* UiKit::StatusText() {
  auto* label = Text(QString(), QStringLiteral("note"));
  label->setVisible(false);
  return label;
}

void UiKit::SetStatus(KitLabel* status, const QString& text, bool isError) {
  if (!status) return;
  status->setText(text.isNull() ? QString("") : text);
  status->setVisible(!text.isEmpty());
  // The two classes are set as opposites, so a label reused after an error does not keep the error
  // look for an ordinary note.
  theme::style::SetClass(status, QStringLiteral("error"), isError);
  theme::style::SetClass(status, QStringLiteral("note"), !isError);
}

static KitBorder* ClassedBorder(QWidget* child, const QString& styleClass) {
  auto* border = new KitBorder;
  theme::style::AddClass(border, styleClass);
  if (child) border->SetChild(child);
  return border;
}

KitBorder* UiKit::Card(QWidget* child) { return ClassedBorder(child, QStringLiteral("card")); }

KitBorder* MakeBadge(const QString& text, const QString& backgroundKey, const QString& foregroundKey,
                     const QString& styleClass, double fontSize, int padH, int padV) {
  auto* label = new KitLabel(text);
  QFont font = label->font();
  // Pixel sizes are whole numbers: the 12.5 passed by Badge becomes 13.
  font.setPixelSize(qRound(fontSize));
  font.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(label, font);
  theme::style::SetCodeForeground(label, UiKit::Brush(foregroundKey));
  KeepCodeLook(label);
  label->setAlignment(Qt::AlignCenter);
  auto* badge = ClassedBorder(label, styleClass);
  badge->SetBackground(UiKit::Brush(backgroundKey));
  badge->SetCornerRadius(999);
  (void)padH;  // the class's rule pads it
  (void)padV;
  // Maximum makes the size hint the upper limit, so a wide row does not stretch the badge beyond
  // its text and padding.
  badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return badge;
}

KitBorder* UiKit::Badge(const QString& text, const QString& backgroundKey, const QString& foregroundKey) {
  return MakeBadge(text, backgroundKey, foregroundKey, QStringLiteral("badge"), 12.5, 10, 4);
}

KitBorder* UiKit::Divider() {
  // Qt widgets have no margin of their own: the rule sits in a transparent holder.
  auto* rule = new KitBorder;
  rule->setFixedHeight(1);
  rule->SetBackground(Brush(theme::AppPalette::BorderBrush));
  auto* holder = new KitBorder;
  holder->SetPadding(0, 4, 0, 4);
  holder->SetChild(rule);
  // The 1 pixel rule plus 4 above and 4 below; change the padding and this height together.
  holder->setFixedHeight(9);
  return holder;
}

KitBorder* MakeAvatar(const QString& initials, const QBrush& background, double size, QFont::Weight weight,
                      double fontFactor) {
  auto* label = new KitLabel(initials);
  QFont font = label->font();
  // A size of 40 with factor 0.38 gives 15.2, rounded to 15 pixels. The lower bound of 1 is there
  // because Qt rejects a pixel size of zero or less. The fontSize property below keeps the
  // unrounded 15.2.
  font.setPixelSize(std::max(1, qRound(size * fontFactor)));
  font.setWeight(weight);
  theme::style::SetCodeFont(label, font);
  label->setProperty("fontSize", size * fontFactor);
  theme::style::SetCodeForeground(label, UiKit::InitialsBrush());
  label->setAlignment(Qt::AlignCenter);
  KeepCodeLook(label);
  auto* avatar = new KitBorder;
  avatar->SetChild(label);
  avatar->setFixedSize(qRound(size), qRound(size));
  // Half the side as radius turns the square into a circle.
  avatar->SetCornerRadius(size / 2);
  avatar->SetBackground(background);
  return avatar;
}

KitBorder* UiKit::Avatar(const QString& initials, const QBrush& background, double size) {
  return MakeAvatar(initials, background, size, QFont::DemiBold, 0.38);
}

PathIcon* UiKit::Icon(const QString& pathData, double size, const std::optional<QBrush>& foreground) {
  auto* icon = new PathIcon;
  icon->setFixedSize(qRound(size), qRound(size));
  icon->SetData(pathData);
  if (foreground) icon->SetForeground(*foreground);
  return icon;
}

KitButton* UiKit::Button(const ButtonContent& content, const QString& styleClass, std::function<void()> onClick) {
  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), styleClass});
  if (auto* text = std::get_if<QString>(&content)) button->SetContent(*text);
  else button->SetContent(std::get<QWidget*>(content));
  ConnectClick(button, std::move(onClick));
  MakeTvFocusable(button);
  return button;
}

KitButton* UiKit::IconButton(const QString& iconPath, const QString& tooltip, std::function<void()> onClick,
                             double iconSize, const std::optional<QBrush>& foreground) {
  auto* icon = Icon(iconPath, iconSize, foreground);
  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("icon")});
  auto* holder = MakePanel(new QVBoxLayout);
  holder->layout()->addWidget(icon);
  holder->layout()->setAlignment(icon, Qt::AlignCenter);
  button->SetContent(holder);
  button->setToolTip(tooltip.toHtmlEscaped());
  ConnectClick(button, std::move(onClick));
  MakeTvFocusable(button);
  return button;
}

KitButton* UiKit::ToggleChip(const QString& label, bool initial, std::function<void(bool)> onChanged) {
  auto* button = new KitButton;
  theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("chip")});
  MakeTvFocusable(button);
  theme::style::SetClass(button, QStringLiteral("active"), initial);
  button->SetContent(initial ? ChipMarker + label : label);
  QPointer<KitButton> guard(button);
  ConnectClick(button, [guard, label, onChanged] {
    if (!guard) return;
    // The active class is the chip's only record of being on, so code that sets or removes the
    // class elsewhere also changes what the next click does.
    bool on = !theme::style::HasClass(guard, QStringLiteral("active"));
    theme::style::SetClass(guard, QStringLiteral("active"), on);
    guard->SetContent(on ? ChipMarker + label : label);
    // Called last, when class and text already show the new state. If it throws, ConnectClick's
    // guard logs the error and the chip stays switched. The initial state is set without this
    // call.
    if (onChanged) onChanged(on);
  });
  return button;
}

void ApplyContentType(KitTextInput* input, int contentType) {
  input->setProperty("contentType", contentType);
  Qt::InputMethodHints hints;
  switch (contentType) {
    case 2: hints |= Qt::ImhDigitsOnly; break;
    case 5: hints |= Qt::ImhEmailCharactersOnly; break;
    case 6: hints |= Qt::ImhUrlCharactersOnly; break;
    case 8: hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData; break;
    default: break;
  }
  // These three kinds hold text that must be entered literally, so capitalisation and word
  // suggestions are turned off on top of the hints chosen above. Code 8, for example, ends with
  // four hints: hidden, sensitive, no automatic uppercase and no prediction. Codes without a case
  // get no hints.
  if (contentType == 5 || contentType == 6 || contentType == 8) {
    hints |= Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    input->setProperty("autoCapitalization", false);
    input->setProperty("suggestions", false);
  }
  input->setInputMethodHints(hints);
}

KitTextInput* UiKit::TextInput(const QString& watermark, int contentType) {
  auto* input = new KitTextInput;
  input->setPlaceholderText(watermark);
  theme::style::AddClass(input, QStringLiteral("input"));
  ApplyContentType(input, contentType);
  MakeTvFocusable(input);
  return input;
}

void MakeRevealable(KitTextInput* input, QWidget* holder, KitButton* eye) {
  input->setEchoMode(QLineEdit::Password);
  // Keeps focus in the input while the eye is clicked. This must follow MakeTvFocusable, which
  // IconButton has already run and which gives the button a strong focus policy in television
  // mode.
  eye->setFocusPolicy(Qt::NoFocus);
  QPointer<KitTextInput> guard(input);
  QObject::connect(eye, &QAbstractButton::clicked, input, [guard] {
    if (!guard) return;
    // The echo mode itself is the state, so there is no separate flag to keep in step.
    guard->setEchoMode(guard->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  });
  input->SetInnerRight(holder);
}

KitTextInput* UiKit::PasswordInput(const QString& watermark) {
  auto* input = TextInput(watermark, 8);
  // The empty action does nothing on click; MakeRevealable adds the connection that switches the
  // echo mode.
  auto* eye = IconButton(EyePath, RevealTooltip, {}, 20);
  MakeRevealable(input, eye, eye);
  return input;
}

QWidget* UiKit::LabeledField(const QString& label, QWidget* field) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(6);
  auto* panel = MakePanel(layout);
  layout->addWidget(Text(label, QStringLiteral("note")));
  if (field) layout->addWidget(field);
  return panel;
}

QString UiKit::FormatGroupedCode(const QString& code) {
  // Only a code of exactly nine digits is grouped: 418205736 becomes 418, 205 and 736 joined by
  // CodeSeparator. Other input comes back unchanged, so partly typed or already grouped text is
  // not altered.
  if (code.size() != 9) return code;
  for (QChar c : code) {
    if (!c.isDigit()) return code;
  }
  return code.left(3) + CodeSeparator + code.mid(3, 3) + CodeSeparator + code.mid(6, 3);
}

QString UiKit::Initials(const QString& name) {
  static const QList<QChar> separators = {u' ', u'.', u'-', u'_', u'@'};
  QStringList parts;
  QString current;
  for (QChar c : name) {
    if (separators.contains(c)) {
      // Skipping empty pieces makes runs of separators count as one, and guarantees that each part
      // has a first character to take below. "Living-room PC" splits into Living, room and PC and
      // gives "LR"; "--" has no parts and gives "?".
      if (!current.isEmpty()) parts.append(current);
      current.clear();
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) parts.append(current);
  QString result;
  if (parts.isEmpty()) return QStringLiteral("?");
  result.append(parts[0][0]);
  if (parts.size() >= 2) result.append(parts[1][0]);
  return result.toUpper();
}

QString UiKit::UriHostOrSelf(const QString& text) {
  if (text.isNull()) return text;
  QUrl url(text, QUrl::StrictMode);
  // An absolute address gives its host, even an empty one (file:///path).
  if (url.isValid() && !url.isRelative()) return url.host();
  return text;
}

void UiKit::SetCoreLinkProvider(std::function<QString(const QString&)> provider) {
  std::lock_guard lock(g_linkMutex);
  g_coreLink = std::move(provider);
}

QString UiKit::CoreLinkText(const QString& address) {
  std::function<QString(const QString&)> provider;
  {
    std::lock_guard lock(g_linkMutex);
    // Copied under the lock and called after its release, so a slow provider blocks nobody and one
    // that calls SetCoreLinkProvider does not deadlock.
    provider = g_coreLink;
  }
  if (provider) return provider(address);
  QString base = address.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  // Trailing slashes were removed first so the join has exactly one: "core//" becomes
  // "core/account".
  return base + QStringLiteral("/account");
}

static bool IsTextInput(const QWidget* widget) { return qobject_cast<const QLineEdit*>(widget) != nullptr; }
// Tests the tab bit, so strong and wheel focus policies count while click-only focus does not.
static bool CanFocus(const QWidget* widget) { return widget->focusPolicy() & Qt::TabFocus; }

// Walks depth first in child order and returns the first usable control that is not a text input.
// The first text input met is left in fallback, which is shared through the recursion, so the
// caller can use it when nothing else turns up.
QWidget* UiKit::SearchFocusable(QWidget* root, QWidget*& fallback) {
  if (!root) return nullptr;
  for (QObject* object : root->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Child dialogs and popups are windows of their own, and focus should stay within this one.
    if (!child || child->isWindow()) continue;
    // isHidden tells of an explicit hide, unlike isVisible, so the search also works before the
    // root has been shown. Skipping here leaves out the whole hidden subtree.
    if (child->isHidden()) continue;
    if (CanFocus(child) && child->isEnabled()) {
      if (!IsTextInput(child)) return child;
      if (!fallback) fallback = child;
      continue;
    }
    if (QWidget* found = SearchFocusable(child, fallback)) return found;
  }
  return nullptr;
}

QWidget* UiKit::FindFirstFocusable(QWidget* root) {
  QWidget* fallback = nullptr;
  QWidget* result = SearchFocusable(root, fallback);
  return result ? result : fallback;
}

// Unlike FindFirstFocusable, this gives text inputs no lower rank: the first match in child order
// wins.
QWidget* UiKit::FindFocusableDescendant(QWidget* root) {
  if (!root) return nullptr;
  for (QObject* object : root->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow()) continue;
    if (CanFocus(child) && !child->isHidden() && child->isEnabled()) return child;
    if (QWidget* found = FindFocusableDescendant(child)) return found;
  }
  return nullptr;
}

QWidget* UiKit::MakeTvFocusable(QWidget* control) {
  if (!control) return control;
  // The mode is read once, at this call. Television controls get the ring class, strong focus and
  // unconditional scrolling; others keep their own focus policy and scroll only for a gamepad.
  if (KitMode::IsTv()) {
    theme::style::AddClass(control, QStringLiteral("tv-ring"));
    control->setFocusPolicy(Qt::StrongFocus);
    InstallFocusIntoView(control, 1);
  } else {
    InstallFocusIntoView(control, 2);
  }
  return control;
}

void UiKit::BringIntoView(QWidget* control, int margin) {
  for (QWidget* parent = control ? control->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
      scroll->ensureWidgetVisible(control, margin, margin);
      // For nested scroll areas: once the inner one shows the control, the outer ones must bring
      // the inner area itself into view.
      control = scroll;
    }
  }
}

// ---- SegmentedChoice ----

SegmentedChoice::SegmentedChoice(const QStringList& labels) : state_(std::make_shared<State>()) {
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  auto* panel = MakePanel(grid);
  // Click handlers hold the state weakly, so a click that finds it gone does nothing.
  std::weak_ptr<State> weak = state_;
  for (int i = 0; i < labels.size(); ++i) {
    grid->setColumnStretch(i, 1);
    KitButton* segment = UiKit::Button(labels[i], QStringLiteral("segment"), [weak, i] {
      if (auto state = weak.lock()) Select(*state, i, true);
    });
    grid->addWidget(segment, 0, i);
    state_->segments.push_back(segment);
  }
  state_->frame = ClassedBorder(panel, QStringLiteral("segments"));
  // The frame keeps the shared state alive as long as its segments can be clicked.
  auto keep = state_;
  QObject::connect(state_->frame, &QObject::destroyed, [keep]() mutable { keep.reset(); });
  // Marks the first segment without raising the change event.
  Select(0, false);
}

void SegmentedChoice::Select(State& state, int index, bool notify) {
  // Compared before the index is overwritten. Clicking the selected segment again therefore
  // refreshes the classes but raises nothing.
  const bool changed = index != state.selectedIndex;
  state.selectedIndex = index;
  for (size_t i = 0; i < state.segments.size(); ++i)
    theme::style::SetClass(state.segments[i], QStringLiteral("active"), static_cast<int>(i) == index);
  // Raised last, so subscribers find the new index and classes in place. An index outside the
  // segments would leave none marked active.
  if (notify && changed && state.changed.HasSubscribers()) state.changed.Raise(index);
}

}  // namespace brennix::app::shell
