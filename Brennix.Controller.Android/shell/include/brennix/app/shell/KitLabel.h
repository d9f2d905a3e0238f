#pragma once
#include <QLabel>

namespace brennix::app::shell {

// A text block: plain text always; elides on one line when the rules say so.
class KitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit KitLabel(const QString& text = {}, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brennix::app::shell
