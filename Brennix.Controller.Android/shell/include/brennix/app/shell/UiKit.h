#pragma once
// The touch kit and the helpers both layouts share: brush lookup, icons,
// formatting and focus search. Every factory makes new controls, attaches style
// classes and sets in code only what varies per call; texts are plain text.
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include <QBrush>
#include <QGridLayout>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/startup/StaticHooks.h"
#include "brennix/app/theme/StyleClasses.h"

namespace brennix::app::shell {

// What the formatting helpers read of an account.
struct AccountProfileView {
  QString DisplayName;
  QString Email;
};

// Button content: a text or a control.
using ButtonContent = std::variant<QString, QWidget*>;

class UiKit {
 public:
  static QBrush Brush(const QString& resourceKey);
  static QBrush FallbackBrush();
  static QBrush InitialsBrush();

  static KitLabel* Text(const QString& text, const QString& styleClass);
  static KitLabel* StatusText();
  // One line trimmed with an ellipsis when too long: it takes the width its layout
  // gives and never widens its page.
  static KitLabel* TrimWithEllipsis(KitLabel* label);
  static void SetStatus(KitLabel* status, const QString& text, bool isError);
  static KitBorder* Card(QWidget* child);
  static KitBorder* Badge(const QString& text, const QString& backgroundKey, const QString& foregroundKey);
  static KitBorder* Divider();
  static KitBorder* Avatar(const QString& initials, const QBrush& background, double size);
  static PathIcon* Icon(const QString& pathData, double size, const std::optional<QBrush>& foreground = std::nullopt);
  // The argument order the pages use.
  static PathIcon* Icon(const QString& pathData, const std::optional<QBrush>& foreground, double size) {
    return Icon(pathData, size, foreground);
  }

  static KitButton* Button(const ButtonContent& content, const QString& styleClass, std::function<void()> onClick);
  // The icon in `foreground`, or in the button's text colour when none is given.
  static KitButton* IconButton(const QString& iconPath, const QString& tooltip, std::function<void()> onClick,
                               double iconSize, const std::optional<QBrush>& foreground = std::nullopt);
  static KitButton* ToggleChip(const QString& label, bool initial, std::function<void(bool)> onChanged);

  static KitTextInput* TextInput(const QString& watermark, int contentType);
  static KitTextInput* PasswordInput(const QString& watermark);
  static QWidget* LabeledField(const QString& label, QWidget* field);

  // Formatting.
  static inline const QString CodeSeparator = QStringLiteral(" ");
  static QString FormatGroupedCode(const QString& code);
  static QString Initials(const QString& name);
  static QString UriHostOrSelf(const QString& text);
  static QString CoreLinkText(const QString& address);
  // The account web link of the core library (AccountLinks.GetWebUrl); settable
  // until that library provides it.
  static void SetCoreLinkProvider(std::function<QString(const QString&)> provider);

  // Focus.
  static QWidget* FindFirstFocusable(QWidget* root);
  static QWidget* SearchFocusable(QWidget* root, QWidget*& fallback);
  static QWidget* FindFocusableDescendant(QWidget* root);
  static QWidget* MakeTvFocusable(QWidget* control);
  template <class T>
  static T* MakeTvFocusable(T* control) {
    MakeTvFocusable(static_cast<QWidget*>(control));
    return control;
  }
  // Tells scrolling ancestors to show `control` (with `margin` around it).
  static void BringIntoView(QWidget* control, int margin = 0);

  static inline const QString EyePath = QStringLiteral(
      "M12 5C6.5 5 2.7 9.2 1.5 12c1.2 2.8 5 7 10.5 7s9.3-4.2 10.5-7C21.3 9.2 17.5 5 12 5zm0 11.5a4.5 4.5 0 1 1 0-9 4.5 "
      "4.5 0 0 1 0 9zm0-2.5a2 2 0 1 0 0-4 2 2 0 0 0 0 4z");
  static inline const QString RevealTooltip = QStringLiteral("Show or hide the characters typed");
  static inline const QString ChipMarker = QStringLiteral("\u2713 ");
};

// A row of segments of which one is marked. Copies share one state, which the
// segments' click handlers keep alive.
class SegmentedChoice {
 public:
  explicit SegmentedChoice(const QStringList& labels);
  KitBorder* Frame() const { return state_->frame; }
  int SelectedIndex() const { return state_->selectedIndex; }
  void SetSelectedIndex(int index) { state_->selectedIndex = index; }
  void Select(int index, bool notify) { Select(*state_, index, notify); }
  const std::vector<KitButton*>& Segments() const { return state_->segments; }
  startup::StaticEvent<int>& Changed() const { return state_->changed; }
  startup::HookToken add_Changed(std::function<void(int)> handler) { return state_->changed.Add(std::move(handler)); }
  bool remove_Changed(startup::HookToken token) { return state_->changed.Remove(token); }

 private:
  struct State {
    std::vector<KitButton*> segments;
    KitBorder* frame = nullptr;
    int selectedIndex = 0;
    startup::StaticEvent<int> changed;
  };
  static void Select(State& state, int index, bool notify);
  std::shared_ptr<State> state_;
};

// Options as chips (touch) or choice buttons (television) in a wrapping panel;
// the buttons marked `active` are those whose value equals the selected one.
template <class T>
class BasicChoiceGroup {
 public:
  using Options = std::vector<std::pair<T, QString>>;
  using MakeButton = std::function<KitButton*(const QString& label, std::function<void()> action)>;

  BasicChoiceGroup(const Options& options, T initial, std::function<void(T)> onSelected, const MakeButton& make)
      : state_(std::make_shared<State>()) {
    state_->panel = MakePanel(new FlowLayout(nullptr, 0, 0));
    std::weak_ptr<State> weak = state_;
    for (const auto& [value, label] : options) {
      T copy = value;
      KitButton* button = make(label, [state = state_, copy, onSelected] {
        Apply(*state, copy);
        if (onSelected) onSelected(copy);
      });
      state_->pairs.emplace_back(value, button);
      state_->panel->layout()->addWidget(button);
    }
    Apply(*state_, initial);
  }
  QWidget* Panel() const { return state_->panel; }
  QWidget* Control() const { return state_->panel; }
  const T& Selected() const { return state_->selected; }
  void Select(const T& value) { Apply(*state_, value); }
  const std::vector<std::pair<T, KitButton*>>& Options_() const { return state_->pairs; }
  std::vector<KitButton*> Buttons() const {
    std::vector<KitButton*> buttons;
    for (const auto& pair : state_->pairs) buttons.push_back(pair.second);
    return buttons;
  }

 private:
  struct State {
    std::vector<std::pair<T, KitButton*>> pairs;
    QWidget* panel = nullptr;
    T selected{};
  };
  static void Apply(State& state, const T& value) {
    state.selected = value;
    for (auto& [option, button] : state.pairs)
      theme::style::SetClass(button, QStringLiteral("active"), option == value);
  }
  std::shared_ptr<State> state_;
};

template <class T>
class ChoiceGroup : public BasicChoiceGroup<T> {
 public:
  ChoiceGroup(const typename BasicChoiceGroup<T>::Options& options, T initial, std::function<void(T)> onSelected)
      : BasicChoiceGroup<T>(options, initial, std::move(onSelected),
                            [](const QString& label, std::function<void()> action) {
                              return UiKit::Button(label, QStringLiteral("chip"), std::move(action));
                            }) {}
};

// The name the pages use for the touch choice group.
template <class T>
using ChoiceList = ChoiceGroup<T>;

}  // namespace brennix::app::shell
