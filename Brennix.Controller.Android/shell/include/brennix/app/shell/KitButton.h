#pragma once
#include <QMargins>
#include <QPushButton>

namespace brennix::app::shell {

// A button: text or any control as content; clicks on Space, Enter, Return and
// the gamepad's confirm (Select) as well as on the pointer. Content sits inside the
// border and padding its rules give (a focus ring's width included), as text does.
class KitButton : public QPushButton {
  Q_OBJECT
 public:
  explicit KitButton(QWidget* parent = nullptr);
  void SetContent(const QString& text);
  void SetContent(QWidget* content);
  QWidget* ContentWidget() const { return content_; }
  QString ContentText() const;
  void SetTag(const QString& tag) { setProperty("tag", tag); }
  QString Tag() const { return property("tag").toString(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The room between the button's edge and its content: border and padding.
  QMargins ContentInset() const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void UpdateContentInset();
  QWidget* content_ = nullptr;
};

}  // namespace brennix::app::shell
