#pragma once
// Keyboard input of a session: the hidden text box that the soft keyboard types
// into, the chords sent for keys and characters, the sticky Ctrl and Alt toggles
// and the bar of special keys. Owns the text box's sentinel and the one warning
// for a character no key can type.
#include <functional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "brennix/app/shell/KitWidgets.h"

class QAbstractButton;
class QKeyEvent;
class QWheelEvent;
class QLineEdit;
class QScrollArea;

namespace brennix::app::session {

class SessionLink;

class SessionKeyboardInput final : public QObject {
  Q_OBJECT
 public:
  // Two deletable, invisible characters: what the text box holds between keystrokes.
  static inline const QString Sentinel = QStringLiteral("\u200B\u200B");

  // What the keyboard input reads of its page.
  struct Context {
    SessionLink& link;
    // The text box's parent: the video area.
    QWidget& textBoxParent;
    bool television = false;
    std::function<bool()> isClosing;
    std::function<void(const QString&)> showMessage;
  };

  SessionKeyboardInput(Context context, QObject* parent);

  void SendKeyChord(int virtualKey, bool shift, const std::vector<int>* extra);
  void SendTypedText(const QString& text);
  // Empties the text box and gives it the focus and the soft keyboard.
  void FocusTextBox();
  bool IsBarOpen() const;

  // A bar key: pressed, not focused, so that typing goes on in the text box.
  static shell::KitButton* MakeActionButton(const QString& label, std::function<void()> action, bool television);
  static std::vector<std::pair<QString, int>> EnumerateSpecialKeys();
  static bool IsControlCharacter(QChar c);

  QLineEdit* HiddenTextBox() const { return hiddenTextBox_; }
  QScrollArea* KeyboardBar() const { return keyboardBar_; }
  QAbstractButton* CtrlToggle() const { return ctrlToggle_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildHiddenTextBox();
  void BuildKeyboardBar();
  void OnHiddenTextChanged();
  bool OnHiddenTextKeyDown(QKeyEvent* event);
  void SendCharacterAsKey(QChar c);
  shell::KitButton* BuildModifierToggle(const QString& label);
  static void UpdateModifierToggleLook(QAbstractButton* toggle);
  void ResetHiddenText();
  // The bar key the D-pad was last on, else the first.
  void FocusBarKey();
  bool ScrollBarByWheel(QWheelEvent* wheel);

  Context context_;
  QLineEdit* hiddenTextBox_ = nullptr;
  QScrollArea* keyboardBar_ = nullptr;
  shell::KitButton* ctrlToggle_ = nullptr;
  shell::KitButton* altToggle_ = nullptr;
  QPointer<QWidget> lastBarKey_;
  bool textGuard_ = false;
  bool unmappedWarned_ = false;
};

}  // namespace brennix::app::session
