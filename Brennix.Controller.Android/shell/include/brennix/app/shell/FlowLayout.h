/*
 * Lets Qt lay out a wrapping row of items whose height depends on the width it is given.
 */
#pragma once
#include <QLayout>
#include <QList>

namespace brennix::app::shell {

// Children left to right, wrapping to new lines (the wrapping panel).
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 0, int vSpacing = 0);
  ~FlowLayout() override;
  void addItem(QLayoutItem* item) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  // Makes Qt ask heightForWidth, without which wrapped lines would get no extra height.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  void SetSpacing(int horizontal, int vertical) {
    hSpacing_ = horizontal;
    vSpacing_ = vertical;
    // Drops Qt's cached layout information, so the new spacing takes effect at the next layout
    // pass.
    invalidate();
  }

 private:
  int Arrange(const QRect& rect, bool apply) const;
  // Under the QLayout contract the layout owns its items until takeAt hands one to the caller.
  QList<QLayoutItem*> items_;
  int hSpacing_, vSpacing_;
};

}  // namespace brennix::app::shell
