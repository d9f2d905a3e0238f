/*
 * Makes the widgets of the television screens through static functions, so the kit itself holds no
 * state and what a control remembers lives in the widget. The factories take no parent, so the
 * caller has to place each result in a layout or under a parent, which then owns it. Behaviour
 * such as focus, keyboard and Enter handling is added to a finished control by separate helpers.
 * Some text formatting goes straight to UiKit, which keeps the wording the same in both kits, and
 * the choice group at the end feeds this kit's buttons to the shared BasicChoiceGroup.
 */
#pragma once
// The television kit: the same roles as UiKit, with the `tv` marker (focus scale)
// and D-pad behaviour (arrow moves out of text inputs, keyboard on focus).
#include <functional>
#include <initializer_list>
#include <optional>

#include <QGridLayout>

#include "brennix/app/shell/UiKit.h"

namespace brennix::app::shell {

class TvUiKit {
 public:
  static KitLabel* HeadingText(const QString& text);
  static KitLabel* FieldLabelText(const QString& text);
  static KitLabel* SectionCaption(const QString& text);
  static KitLabel* TitleText(const QString& text);
  static KitLabel* NameText(const QString& text);
  static KitLabel* BodyText(const QString& text);
  static KitLabel* SecondaryText(const QString& text);
  static KitLabel* DisplayText(const QString& text);
  // A short accent line and a small secondary line (the pages' own two roles).
  static KitLabel* AccentText(const QString& text);
  static KitLabel* SmallText(const QString& text);

  static KitLabel* StatusText();
  // Works on a label that already exists, so a page keeps the pointer it got from StatusText and
  // passes it in for each new message.
  static void SetStatus(KitLabel* status, const QString& text, bool isError);
  static KitBorder* Card(QWidget* child);
  static KitBorder* PanelCard(QWidget* child);
  // Colours are given here by key, whereas Avatar and Icon take a ready brush.
  static KitBorder* Badge(const QString& text, const QString& backgroundKey, const QString& foregroundKey);
  static KitBorder* Divider();
  static KitBorder* Avatar(const QString& initials, const QBrush& background, double size);
  // PathIcon also keeps its foreground as an optional, so a colour left out stays distinct from
  // one that was set.
  static PathIcon* Icon(const QString& pathData, double size, const std::optional<QBrush>& foreground = std::nullopt);
  static KitBorder* IconLabel(const QString& text, const QString& iconPath, const QString& brushKey);

  static KitButton* ActionButton(const QString& label, std::function<void()> onClick, const QString& extraClass = {},
                                 const QString& iconPath = {});
  static KitButton* IconButton(const QString& iconPath, const QString& tooltip, std::function<void()> onClick,
                               double size);
  static KitButton* ChoiceButton(const ButtonContent& content, std::function<void()> onClick, bool selected);
  static KitButton* ListRow(const QString& title, std::function<void()> onClick,
                            const std::optional<QString>& subtitle = std::nullopt, QWidget* trailing = nullptr,
                            const QString& extraClass = {});
  static KitButton* ToggleRow(const QString& title, bool initial, std::function<void(bool)> onChanged,
                              const std::optional<QString>& subtitle = std::nullopt);
  // Shows `on` without running the row's change handler.
  static void SetToggleRow(KitButton* row, bool on);
  static inline const QString OnText = QStringLiteral("On");
  static inline const QString OffText = QStringLiteral("Off");

  // KitTextInput::ContentType reads the type back from the widget's contentType property and gives
  // 0 when that property is not set.
  static KitTextInput* TextInput(const QString& watermark, int contentType);
  static KitTextInput* CodeInput(const QString& watermark);
  static KitTextInput* PasswordBox(const QString& watermark);
  // A line edit has a single line, so up and down are free for focus moves, while the caret needs
  // left and right.
  static void AttachVerticalArrowNavigation(KitTextInput* textBox);
  // The result is a plain QWidget, as with SubmitOnEnter; a caller that needs the input's own type
  // has to keep its own pointer.
  static QWidget* ShowKeyboardOnFocus(QWidget* control);
  static QWidget* SubmitOnEnter(QWidget* control, std::function<void()> onEnter);
  static QWidget* OnEnter(QWidget* control, std::function<void()> onEnter) {
    return SubmitOnEnter(control, std::move(onEnter));
  }
  static QWidget* MakeFocusable(QWidget* control);
  template <class T>
  static T* MakeFocusable(T* control) {
    // The cast picks the plain overload; without it this template would match best and call itself
    // without end. That overload's result is dropped and the control returned with its own type,
    // so a KitBorder from Card stays a KitBorder.
    MakeFocusable(static_cast<QWidget*>(control));
    return control;
  }

  static QWidget* Stack(double spacing, std::initializer_list<QWidget*> children);
  static QWidget* Stack(std::initializer_list<QWidget*> children) { return Stack(8, children); }
  static QWidget* LabeledField(const QString& label, QWidget* field);
  // Keeps the two panes side by side from `breakpoint` wide and stacks them below it.
  static void ResponsiveColumns(QWidget* grid, QWidget* firstPane, QWidget* secondPane, double breakpoint);
  static QWidget* EmptyState(const QString& title, const QString& message, QWidget* action, const QString& iconPath);

  // Formatting forwarders and the three television-only helpers.
  static QString FormatGroupedCode(const QString& code) { return UiKit::FormatGroupedCode(code); }
  static QString Initials(const QString& name) { return UiKit::Initials(name); }
  static QString UriHostOrSelf(const QString& text) { return UiKit::UriHostOrSelf(text); }
  static QString CoreLinkText(const QString& address) { return UiKit::CoreLinkText(address); }
  static std::optional<QString> FirstName(const std::optional<AccountProfileView>& account);
  static QString Greeting(const std::optional<AccountProfileView>& account);
  // The hour is an argument here, so a caller can ask for the greeting of a given hour whatever
  // the clock says.
  static QString Greeting(const std::optional<AccountProfileView>& account, int localHour);
  static QString AccountLabel(const AccountProfileView& account);
  static QString PickByMatch(const AccountProfileView& account) { return AccountLabel(account); }
  static inline const QString DaySalutation = QStringLiteral("Welcome");
  static inline const QString EveningSalutation = QStringLiteral("Evening");
};

template <class T>
class TvChoiceGroup : public BasicChoiceGroup<T> {
 public:
  // Each button is made unselected, and `initial` goes to the base class alone. The label turns
  // into a ButtonContent implicitly in the ChoiceButton call.
  TvChoiceGroup(const typename BasicChoiceGroup<T>::Options& options, T initial, std::function<void(T)> onSelected)
      : BasicChoiceGroup<T>(options, initial, std::move(onSelected),
                            [](const QString& label, std::function<void()> action) {
                              return TvUiKit::ChoiceButton(label, std::move(action), false);
                            }) {
    // The cast is unchecked and relies on the base class having given its panel a FlowLayout; a
    // different layout there needs a change here. The `this->` is required because the base
    // depends on T, so a bare Panel() would not be found.
    static_cast<FlowLayout*>(this->Panel()->layout())->SetSpacing(8, 8);
  }
};

// An alias and not a type of its own, so overloads cannot tell the two names apart.
template <class T>
using TvChoiceList = TvChoiceGroup<T>;

}  // namespace brennix::app::shell
