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

namespace brennix::app {

template <class T>
class IChoiceHandle {
 public:
  virtual ~IChoiceHandle() = default;
  // The control to place; its children are the option buttons in item order.
  virtual QWidget* Control() const = 0;
  // Marks the value as chosen without calling the change callback.
  virtual void Select(const T& value) = 0;
  virtual std::vector<KitButton*> Buttons() const = 0;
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
  explicit ChoiceHandle(ChoiceList<T> choice) : choice_(std::move(choice)) {}
  QWidget* Control() const override { return choice_.Control(); }
  void Select(const T& value) override { choice_.Select(value); }
  std::vector<KitButton*> Buttons() const override { return choice_.Buttons(); }

 private:
  ChoiceList<T> choice_;
};

template <class T>
class TvChoiceHandle final : public IChoiceHandle<T> {
 public:
  explicit TvChoiceHandle(TvChoiceList<T> choice) : choice_(std::move(choice)) {
    choice_.Control()->setContentsMargins(0, 0, 0, 0);
    for (KitButton* button : choice_.Buttons()) TvUiKit::MakeFocusable(button);
  }
  QWidget* Control() const override { return choice_.Control(); }
  void Select(const T& value) override { choice_.Select(value); }
  std::vector<KitButton*> Buttons() const override { return choice_.Buttons(); }

 private:
  TvChoiceList<T> choice_;
};

// Two segments, true then false.
class SegmentedToggleHandle final : public IToggleHandle {
 public:
  explicit SegmentedToggleHandle(SegmentedChoice choice) : choice_(std::move(choice)) {}
  QWidget* Control() const override { return choice_.Frame(); }
  void SetState(bool on) override { choice_.Select(on ? 0 : 1, false); }
  const SegmentedChoice& Choice() const { return choice_; }

 private:
  SegmentedChoice choice_;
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
  KitLabel* StateText() const { return s_->stateText; }
  KitButton* Row() const { return s_->row; }

 private:
  // Shared with the row's click handler, which may outlive this handle.
  struct Shared {
    KitLabel* stateText = nullptr;
    KitButton* row = nullptr;
    QWidget* control = nullptr;
    bool state = false;
  };
  static void Show(Shared& s, bool on);
  std::shared_ptr<Shared> s_ = std::make_shared<Shared>();
};

}  // namespace brennix::app
