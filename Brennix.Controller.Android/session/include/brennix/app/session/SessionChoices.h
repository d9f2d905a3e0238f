#pragma once
// The option sections keep their controls behind two small handles, so that the
// refresh code can select a value, show a state or enable a control without
// knowing which layout built it.
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "brennix/app/shell/KitWidgets.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"

namespace brennix::app::session {

template <class T>
class IChoiceHandle {
 public:
  virtual ~IChoiceHandle() = default;
  // The control to place; its children are the option buttons in item order.
  virtual QWidget* Control() const = 0;
  // Marks the value as chosen without calling the change callback.
  virtual void Select(const T& value) = 0;
  virtual std::vector<shell::KitButton*> Buttons() const = 0;
};

class IToggleHandle {
 public:
  virtual ~IToggleHandle() = default;
  virtual QWidget* Control() const = 0;
  // Shows the state without calling the change callback.
  virtual void SetState(bool on) = 0;
};

template <class T>
class ChoiceHandle final : public IChoiceHandle<T> {
 public:
  explicit ChoiceHandle(shell::ChoiceList<T> choice) : choice_(std::move(choice)) {}
  QWidget* Control() const override { return choice_.Control(); }
  void Select(const T& value) override { choice_.Select(value); }
  std::vector<shell::KitButton*> Buttons() const override { return choice_.Buttons(); }

 private:
  shell::ChoiceList<T> choice_;
};

template <class T>
class TvChoiceHandle final : public IChoiceHandle<T> {
 public:
  explicit TvChoiceHandle(shell::TvChoiceList<T> choice) : choice_(std::move(choice)) {
    choice_.Control()->setContentsMargins(0, 0, 0, 0);
    for (shell::KitButton* button : choice_.Buttons()) shell::TvUiKit::MakeFocusable(button);
  }
  QWidget* Control() const override { return choice_.Control(); }
  void Select(const T& value) override { choice_.Select(value); }
  std::vector<shell::KitButton*> Buttons() const override { return choice_.Buttons(); }

 private:
  shell::TvChoiceList<T> choice_;
};

// Two segments, true then false.
class SegmentedToggleHandle final : public IToggleHandle {
 public:
  explicit SegmentedToggleHandle(shell::SegmentedChoice choice) : choice_(std::move(choice)) {}
  QWidget* Control() const override { return choice_.Frame(); }
  void SetState(bool on) override { choice_.Select(on ? 0 : 1, false); }
  const shell::SegmentedChoice& Choice() const { return choice_; }

 private:
  shell::SegmentedChoice choice_;
};

// The television on/off row of the switch-option and microphone sections.
class ToggleButtonControl final : public IToggleHandle {
 public:
  static inline const QString OnText = QStringLiteral("Active");
  static inline const QString OffText = QStringLiteral("Unchecked");
  ToggleButtonControl(const QString& label, bool initial, std::function<void(bool)> onChanged);
  QWidget* Control() const override { return s_->control; }
  void SetState(bool on) override { Show(*s_, on); }
  bool State() const { return s_->state; }
  shell::KitLabel* StateText() const { return s_->stateText; }
  shell::KitButton* Row() const { return s_->row; }

 private:
  // Shared with the row's click handler, which may outlive this handle.
  struct Shared {
    shell::KitLabel* stateText = nullptr;
    shell::KitButton* row = nullptr;
    QWidget* control = nullptr;
    bool state = false;
  };
  static void Show(Shared& s, bool on);
  std::shared_ptr<Shared> s_ = std::make_shared<Shared>();
};

}  // namespace brennix::app::session
