/*
 * Builds the television look of the app's labels, cards, buttons, rows and inputs. Factories
 * return new widgets whose appearance comes mostly from style classes, and the caller places them
 * in a layout that takes ownership. Buttons are made by TvButton and wired through ConnectClick,
 * while inputs get their key and focus behaviour from event filters owned by the control. State
 * lives in the widgets themselves: a toggle row keeps its value in a property, and a responsive
 * grid keeps its form in its filter.
 */
#include "brennix/app/shell/TvUiKit.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "brennix/app/shell/FocusNavigation.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::shell {

void InstallFocusIntoView(QWidget* control, int mode);
void ConnectClick(QAbstractButton* button, std::function<void()> action);
KitBorder* MakeBadge(const QString& text, const QString& backgroundKey, const QString& foregroundKey,
                     const QString& styleClass, double fontSize, int padH, int padV);
KitBorder* MakeAvatar(const QString& initials, const QBrush& background, double size, QFont::Weight weight,
                      double fontFactor);
void ApplyContentType(KitTextInput* input, int contentType);
void MakeRevealable(KitTextInput* input, QWidget* holder, KitButton* eye);

namespace {

// Sets no font or colour of its own: the look is left to the theme's rule for the class.
KitLabel* Classed(const QString& text, const QString& styleClass) {
  auto* label = new KitLabel(text);
  theme::style::AddClass(label, styleClass);
  return label;
}

KitBorder* PaddedBorder(QWidget* child, const QString& styleClass, int padding) {
  auto* border = new KitBorder;
  theme::style::AddClass(border, styleClass);
  border->SetChild(child);
  (void)padding;  // the class's rule pads it
  return border;
}

// Turns Up and Down in an input into focus moves. When there is nowhere to move, it returns false
// and the key goes on to the input as usual.
class ArrowNavigation : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return false;
    auto* box = qobject_cast<QWidget*>(watched);
    if (!box || !box->window()) return false;
    QWidget* area = box->window();
    // A window can name an object that knows the part of it in which focus may move now. The call
    // is direct because its result is needed at once; if it fails or returns null, the whole
    // window is searched.
    if (auto* provider = area->property("focusAreaProvider").value<QObject*>()) {
      QWidget* active = nullptr;
      QMetaObject::invokeMethod(provider, "ActiveFocusArea", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, active));
      if (active) area = active;
    }
    bool moved = FocusNavigation::Move(key->key() == Qt::Key_Up ? FocusDirection::Up : FocusDirection::Down, area);
    if (moved) key->accept();
    return moved;
  }
};

// Asks for the soft keyboard after the control has handled its focus event: the request is queued,
// and returning false lets the event through.
class KeyboardOnFocus : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // Read the television flag when the request runs, not when focus arrives.
      QMetaObject::invokeMethod(
          qApp, [] { startup::MainActivity::ShowSoftKeyboard(KitMode::IsTv()); }, Qt::QueuedConnection);
    }
    return false;
  }
};

// Runs an action on Return or on the keypad's Enter and consumes the key, even when the action
// fails, so the control does not see it.
class EnterSubmit : public QObject {
 public:
  EnterSubmit(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    key->accept();
    // The action may destroy the control, and with it this filter and action_. The local copy
    // keeps the running function alive, and nothing after the call touches a member.
    auto action = action_;
    // Qt does not support exceptions passing through its event delivery, so a failure is logged
    // here and goes no further.
    try {
      action();
    } catch (const std::exception& e) {
      log::Failure(log::AppTag, "enter action failed", e);
    }
    return true;
  }

 private:
  std::function<void()> action_;
};

// Moves a grid's second pane under the first when the grid gets narrow, and back beside it when it
// widens. The casts to QGridLayout are unchecked, because ResponsiveColumns tests the layout
// before it makes a filter.
class ResponsiveFilter : public QObject {
 public:
  ResponsiveFilter(QWidget* grid, QWidget* second, double breakpoint)
      : QObject(grid), grid_(grid), second_(second), breakpoint_(breakpoint) {
    auto* layout = static_cast<QGridLayout*>(grid->layout());
    // Recorded while the grid is still in its wide form, since Apply overwrites the stretches and
    // needs these to restore it.
    for (int c = 0; c < layout->columnCount(); ++c) stretches_.append(layout->columnStretch(c));
    // The pane keeps the alignment it was placed with (a top-aligned column stays
    // as tall as its content) wherever it moves.
    const int index = second ? layout->indexOf(second) : -1;
    if (index >= 0) alignment_ = layout->itemAt(index)->alignment();
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Apply(static_cast<QResizeEvent*>(event)->size().width());
    return false;
  }
  // Relays out only when the width crosses the breakpoint. With a breakpoint of 700, a width of
  // 900 gives two columns, 680 moves the pane down, and 650 after that changes nothing. Exactly
  // 700 still counts as wide.
  void Apply(double width) {
    const bool narrow = width < breakpoint_;
    // Empty before the first resize, so the first width is always applied.
    if (last_ && *last_ == narrow) return;
    last_ = narrow;
    auto* layout = static_cast<QGridLayout*>(grid_->layout());
    if (!second_) return;
    layout->removeWidget(second_);
    // Column 0 gets all the width when narrow; otherwise column 1 would keep its share while
    // empty. Recorded stretches of 3 and 2 become 1 and 0, then 3 and 2 again when wide. Columns
    // added since the recording get 0.
    for (int c = 0; c < std::max<int>(layout->columnCount(), static_cast<int>(stretches_.size())); ++c) {
      layout->setColumnStretch(c, narrow ? (c == 0 ? 1 : 0) : stretches_.value(c, 0));
    }
    layout->setVerticalSpacing(narrow ? 18 : 0);
    // The wide place is always row 0, column 1, wherever the pane stood at first.
    if (narrow) layout->addWidget(second_, 1, 0, alignment_);
    else layout->addWidget(second_, 0, 1, alignment_);
    grid_->setProperty("narrow", narrow);
  }

 private:
  QWidget* grid_;
  // The pane can be deleted before the grid; Apply then leaves the layout alone.
  QPointer<QWidget> second_;
  double breakpoint_;
  QList<int> stretches_;
  Qt::Alignment alignment_;
  std::optional<bool> last_;
};

}  // namespace

KitLabel* TvUiKit::HeadingText(const QString& text) { return Classed(text, QStringLiteral("tv-title")); }
KitLabel* TvUiKit::FieldLabelText(const QString& text) { return Classed(text, QStringLiteral("tv-label")); }
// The text itself is put in capitals; AccentText has the same class but keeps the caller's case.
KitLabel* TvUiKit::SectionCaption(const QString& text) { return Classed(text.toUpper(), QStringLiteral("tv-caption")); }
KitLabel* TvUiKit::TitleText(const QString& text) { return Classed(text, QStringLiteral("tv-item-title")); }
KitLabel* TvUiKit::NameText(const QString& text) { return Classed(text, QStringLiteral("tv-heading")); }
KitLabel* TvUiKit::BodyText(const QString& text) { return Classed(text, QStringLiteral("tv-body")); }
KitLabel* TvUiKit::SecondaryText(const QString& text) { return Classed(text, QStringLiteral("tv-note")); }
KitLabel* TvUiKit::DisplayText(const QString& text) { return Classed(text, QStringLiteral("tv-display")); }
KitLabel* TvUiKit::AccentText(const QString& text) { return Classed(text, QStringLiteral("tv-caption")); }
KitLabel* TvUiKit::SmallText(const QString& text) { return Classed(text, QStringLiteral("tv-label")); }

// Starts hidden, so an unused status line leaves no gap. SetStatus shows it.
KitLabel* TvUiKit::StatusText() {
  auto* label = Classed(QString(), QStringLiteral("tv-note"));
  label->setVisible(false);
  return label;
}

// Empty or null text hides the line. The opposite class is removed before the wanted one is added,
// so an error look does not linger after a later plain message.
void TvUiKit::SetStatus(KitLabel* status, const QString& text, bool isError) {
  if (!status) return;
  status->setText(text.isNull() ? QString("") : text);
  status->setVisible(!text.isEmpty());
  theme::style::RemoveClass(status, isError ? QStringLiteral("tv-note") : QStringLiteral("tv-error"));
  theme::style::AddClass(status, isError ? QStringLiteral("tv-error") : QStringLiteral("tv-note"));
}

KitBorder* TvUiKit::Card(QWidget* child) { return PaddedBorder(child, QStringLiteral("tv-card"), 18); }
KitBorder* TvUiKit::PanelCard(QWidget* child) { return PaddedBorder(child, QStringLiteral("tv-accent-card"), 18); }

KitBorder* TvUiKit::Badge(const QString& text, const QString& backgroundKey, const QString& foregroundKey) {
  return MakeBadge(text, backgroundKey, foregroundKey, QStringLiteral("tv-badge"), 12, 9, 3);
}

KitBorder* TvUiKit::Divider() {
  auto* divider = new KitBorder;
  divider->setFixedHeight(1);
  divider->SetBackground(UiKit::Brush(theme::AppPalette::BorderBrush));
  return divider;
}

KitBorder* TvUiKit::Avatar(const QString& initials, const QBrush& background, double size) {
  return MakeAvatar(initials, background, size, QFont::Bold, 0.36);
}

PathIcon* TvUiKit::Icon(const QString& pathData, double size, const std::optional<QBrush>& foreground) {
  return UiKit::Icon(pathData, size, foreground);
}

// Icon and text share one brush. A null iconPath leaves the icon out.
KitBorder* TvUiKit::IconLabel(const QString& text, const QString& iconPath, const QString& brushKey) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* panel = MakePanel(row);
  if (!iconPath.isNull()) row->addWidget(Icon(iconPath, 16, UiKit::Brush(brushKey)), 0, Qt::AlignVCenter);
  auto* label = new KitLabel(text);
  QFont font = label->font();
  font.setPixelSize(13);
  theme::style::SetCodeFont(label, font);
  theme::style::SetCodeForeground(label, UiKit::Brush(brushKey));
  KeepCodeLook(label);
  row->addWidget(label, 0, Qt::AlignVCenter);
  auto* chip = new KitBorder;
  theme::style::AddClass(chip, QStringLiteral("tv-chip"));
  chip->SetChild(panel);
  return chip;
}

static KitButton* TvButton(const QStringList& classes) {
  auto* button = new KitButton;
  theme::style::AddClasses(button, classes);
  return button;
}

KitButton* TvUiKit::ActionButton(const QString& label, std::function<void()> onClick, const QString& extraClass,
                                 const QString& iconPath) {
  auto* button = TvButton({QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-action")});
  if (!extraClass.isEmpty()) theme::style::AddClass(button, extraClass);
  if (iconPath.isEmpty()) {
    button->SetContent(label);
  } else {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* panel = MakePanel(row);
    // Equal stretches on both sides keep icon and label together in the middle of a wide button.
    row->addStretch();
    row->addWidget(Icon(iconPath, 18), 0, Qt::AlignVCenter);
    row->addWidget(new KitLabel(label), 0, Qt::AlignVCenter);
    row->addStretch();
    button->SetContent(panel);
  }
  ConnectClick(button, std::move(onClick));
  return button;
}

KitButton* TvUiKit::IconButton(const QString& iconPath, const QString& tooltip, std::function<void()> onClick,
                               double size) {
  auto* button = TvButton({QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-icon")});
  auto* holder = MakePanel(new QVBoxLayout);
  auto* icon = Icon(iconPath, size);
  holder->layout()->addWidget(icon);
  holder->layout()->setAlignment(icon, Qt::AlignCenter);
  button->SetContent(holder);
  // Qt shows a tooltip that looks like markup as rich text, so a tag in the text would be
  // interpreted; escaped, it is shown as written.
  button->setToolTip(tooltip.toHtmlEscaped());
  ConnectClick(button, std::move(onClick));
  return button;
}

// Selected only sets the first look. A click does not change it: the caller moves the "active"
// class between choices.
KitButton* TvUiKit::ChoiceButton(const ButtonContent& content, std::function<void()> onClick, bool selected) {
  auto* button = TvButton({QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-choice")});
  theme::style::SetClass(button, QStringLiteral("active"), selected);
  if (auto* text = std::get_if<QString>(&content)) button->SetContent(*text);
  else button->SetContent(std::get<QWidget*>(content));
  ConnectClick(button, std::move(onClick));
  return button;
}

KitButton* TvUiKit::ListRow(const QString& title, std::function<void()> onClick, const std::optional<QString>& subtitle,
                            QWidget* trailing, const QString& extraClass) {
  auto* button = TvButton({QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-row")});
  if (!extraClass.isEmpty()) theme::style::AddClass(button, extraClass);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  // The text column takes the spare width, which pushes the trailing widget to the right edge.
  grid->setColumnStretch(0, 1);
  auto* content = MakePanel(grid);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  auto* linesPanel = MakePanel(lines);
  lines->addWidget(Classed(title, QStringLiteral("tv-item-title")));
  if (subtitle) lines->addWidget(Classed(*subtitle, QStringLiteral("tv-note")));
  grid->addWidget(linesPanel, 0, 0, Qt::AlignVCenter);
  if (trailing) grid->addWidget(trailing, 0, 1, Qt::AlignVCenter);
  button->SetContent(content);
  // With no action the click stays unconnected, which lets ToggleRow attach a handler of its own.
  if (onClick) ConnectClick(button, std::move(onClick));
  return button;
}

namespace {
// The one place that changes a toggle's text, colour, class and "toggleOn" property, so they
// cannot disagree. The property is the stored value the next click reads.
void ShowToggleState(KitButton* row, KitLabel* state, bool on) {
  state->setText(on ? TvUiKit::OnText : TvUiKit::OffText);
  theme::style::SetCodeForeground(
      state, UiKit::Brush(on ? theme::AppPalette::SuccessBrush : theme::AppPalette::TextSecondaryBrush));
  theme::style::SetClass(row, QStringLiteral("active"), on);
  row->setProperty("toggleOn", on);
}
}  // namespace

// An ordinary list row with the state label as its trailing widget. The label's object name is how
// SetToggleRow finds it again. Setting the initial value does not call onChanged.
KitButton* TvUiKit::ToggleRow(const QString& title, bool initial, std::function<void(bool)> onChanged,
                              const std::optional<QString>& subtitle) {
  auto* state = new KitLabel;
  state->setObjectName(QStringLiteral("toggleState"));
  QFont font = state->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  theme::style::SetCodeFont(state, font);
  KeepCodeLook(state);
  auto* row = ListRow(title, {}, subtitle, state, QString());
  ShowToggleState(row, state, initial);
  // The row shows the new value before the callback runs, so a callback that cannot apply it may
  // call SetToggleRow to put the old one back.
  ConnectClick(row, [row, state, onChanged] {
    const bool on = !row->property("toggleOn").toBool();
    ShowToggleState(row, state, on);
    if (onChanged) onChanged(on);
  });
  return row;
}

// Changes the row without calling onChanged, so showing a value from outside starts no loop. A
// null row, or one without a state label, is ignored.
void TvUiKit::SetToggleRow(KitButton* row, bool on) {
  auto* state = row ? row->findChild<KitLabel*>(QStringLiteral("toggleState")) : nullptr;
  if (state) ShowToggleState(row, state, on);
}

KitTextInput* TvUiKit::TextInput(const QString& watermark, int contentType) {
  auto* input = new KitTextInput;
  input->setPlaceholderText(watermark);
  theme::style::AddClasses(input, {QStringLiteral("tv"), QStringLiteral("tv-input")});
  ShowKeyboardOnFocus(input);
  AttachVerticalArrowNavigation(input);
  ApplyContentType(input, contentType);
  return input;
}

KitTextInput* TvUiKit::CodeInput(const QString& watermark) {
  auto* input = TextInput(watermark, 2);
  theme::style::AddClass(input, QStringLiteral("tv-code"));
  return input;
}

KitTextInput* TvUiKit::PasswordBox(const QString& watermark) {
  auto* input = TextInput(watermark, 8);
  // The eye gets no action here; MakeRevealable receives it together with the input and the
  // holder.
  auto* eye = IconButton(UiKit::EyePath, UiKit::RevealTooltip, {}, 19);
  auto* holder = new KitBorder;
  holder->SetPadding(0, 0, 6, 0);
  holder->SetChild(eye);
  MakeRevealable(input, holder, eye);
  return input;
}

void TvUiKit::AttachVerticalArrowNavigation(KitTextInput* textBox) {
  // A one-line box: Up and Down leave it (a multi-line box would keep them for the caret).
  if (textBox) textBox->installEventFilter(new ArrowNavigation(textBox));
}

QWidget* TvUiKit::ShowKeyboardOnFocus(QWidget* control) {
  // The property marks a control that already has the filter. SubmitOnEnter calls this again for
  // inputs from TextInput, and without the mark each focus would ask for the keyboard twice.
  if (control && !control->property("keyboardOnFocus").toBool()) {
    control->setProperty("keyboardOnFocus", true);
    control->installEventFilter(new KeyboardOnFocus(control));
  }
  return control;
}

// Qt asks the filter installed last first, and EnterSubmit consumes the key, so a second call on
// the same control replaces the earlier action in effect.
QWidget* TvUiKit::SubmitOnEnter(QWidget* control, std::function<void()> onEnter) {
  ShowKeyboardOnFocus(control);
  if (control && onEnter) control->installEventFilter(new EnterSubmit(control, std::move(onEnter)));
  return control;
}

QWidget* TvUiKit::MakeFocusable(QWidget* control) {
  if (!control) return control;
  theme::style::AddClass(control, QStringLiteral("tv"));
  control->setFocusPolicy(Qt::StrongFocus);
  InstallFocusIntoView(control, 3);
  return control;
}

// Null children are skipped, so a caller can pass an optional piece directly. The layout needs
// whole pixels, while the property keeps the exact value: 7.5 is laid out as 8 and stored as 7.5.
QWidget* TvUiKit::Stack(double spacing, std::initializer_list<QWidget*> children) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(qRound(spacing));
  auto* panel = MakePanel(layout);
  panel->setProperty("spacing", spacing);
  for (QWidget* child : children) {
    if (child) layout->addWidget(child);
  }
  return panel;
}

QWidget* TvUiKit::LabeledField(const QString& label, QWidget* field) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(6);
  auto* panel = MakePanel(layout);
  layout->addWidget(Classed(label, QStringLiteral("tv-label")));
  if (field) layout->addWidget(field);
  return panel;
}

// Call this after both panes are in the grid, because the filter reads the second pane's alignment
// when it is made. A widget without a grid layout is left as it is. Nothing moves until the next
// resize.
void TvUiKit::ResponsiveColumns(QWidget* grid, QWidget* firstPane, QWidget* secondPane, double breakpoint) {
  (void)firstPane;  // stays in column 0, row 0
  if (!grid || !qobject_cast<QGridLayout*>(grid->layout())) return;
  grid->installEventFilter(new ResponsiveFilter(grid, secondPane, breakpoint));
}

QWidget* TvUiKit::EmptyState(const QString& title, const QString& message, QWidget* action, const QString& iconPath) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(10);
  // Packed at the top; each piece is centred on its own and the panel keeps the
  // full width, so that a wrapped message is laid out at the width it is shown at.
  layout->setAlignment(Qt::AlignTop);
  auto* panel = MakePanel(layout);
  layout->setContentsMargins(16, 28, 16, 28);
  auto* badge = new KitBorder;
  // A radius of 32 makes the 64-pixel square a circle, and a padding of 17 on each side leaves 30,
  // the size of the icon.
  badge->setFixedSize(64, 64);
  badge->SetCornerRadius(32);
  badge->SetBackground(UiKit::Brush(theme::AppPalette::SurfaceBrush));
  badge->SetPadding(17);
  badge->SetChild(Icon(iconPath, 30, UiKit::Brush(theme::AppPalette::TextSecondaryBrush)));
  layout->addWidget(badge, 0, Qt::AlignHCenter);
  auto* titleText = Classed(title, QStringLiteral("tv-item-title"));
  titleText->setAlignment(Qt::AlignHCenter);
  layout->addWidget(titleText, 0, Qt::AlignHCenter);
  auto* messageText = Classed(message, QStringLiteral("tv-note"));
  messageText->setAlignment(Qt::AlignHCenter);
  messageText->setMaximumWidth(380);
  layout->addWidget(CentredWrapped(messageText));
  if (action) {
    action->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(action, 0, Qt::AlignHCenter);
  }
  return panel;
}

// The first space-separated word of the trimmed name: "  Ada Lovelace" gives "Ada". No account or
// a blank name gives nullopt, and Greeting then leaves the name out.
std::optional<QString> TvUiKit::FirstName(const std::optional<AccountProfileView>& account) {
  QString s = account ? account->DisplayName.trimmed() : QString();
  if (s.isEmpty()) return std::nullopt;
  QString first = s.split(u' ', Qt::SkipEmptyParts).value(0);
  if (first.size() > 24) {
    int cut = 24;
    // Length is counted in UTF-16 units. If unit 24 is the first half of a pair, its other half is
    // unit 25, so the cut goes back to 23.
    if (first[cut - 1].isHighSurrogate()) --cut;  // never half a pair
    first = first.left(cut);
  }
  return first;
}

// Hours 5 to 17 get the day salutation, 18 to 4 the evening one. The hour is a parameter so that
// the result does not depend on the clock; the other overload passes the device's local hour.
QString TvUiKit::Greeting(const std::optional<AccountProfileView>& account, int hour) {
  QString text = (hour >= 5 && hour < 18) ? DaySalutation : EveningSalutation;
  if (auto first = FirstName(account)) text += UiKit::CodeSeparator + *first;
  return text;
}

QString TvUiKit::Greeting(const std::optional<AccountProfileView>& account) {
  return Greeting(account, QTime::currentTime().hour());
}

// A name of only spaces counts as missing and gives the email. Otherwise the name is returned as
// stored, not trimmed.
QString TvUiKit::AccountLabel(const AccountProfileView& account) {
  return account.DisplayName.trimmed().isEmpty() ? account.Email : account.DisplayName;
}

}  // namespace brennix::app::shell
