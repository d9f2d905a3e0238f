#pragma once
#include <QLineEdit>

namespace brennix::app::shell {

// A text box; optional controls sit inside on the left (the search icon) and on the
// right (the reveal button), the text between them. Its placeholder takes the
// theme's placeholder font where one is set.
class KitTextInput : public QLineEdit {
  Q_OBJECT
 public:
  explicit KitTextInput(QWidget* parent = nullptr);
  void SetInnerLeft(QWidget* widget);
  QWidget* InnerLeft() const { return innerLeft_; }
  void SetInnerRight(QWidget* widget);
  QWidget* InnerRight() const { return innerRight_; }
  int ContentType() const { return property("contentType").toInt(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Paints the placeholder when the theme gives it looks of its own.
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetInner(QWidget*& slot, QWidget* widget, bool left);
  QWidget* innerLeft_ = nullptr;
  QWidget* innerRight_ = nullptr;
};

}  // namespace brennix::app::shell
