#pragma once
#include <functional>
#include <optional>

#include <QBrush>
#include <QFrame>

namespace brennix::app::shell {

// A border: background, border and corner radius from the rules, or set in
// code (solid colours, gradients); one optional child filling it.
class KitBorder : public QFrame {
  Q_OBJECT
 public:
  explicit KitBorder(QWidget* parent = nullptr);
  void SetChild(QWidget* child);
  QWidget* Child() const { return child_; }
  void SetBackground(const QBrush& brush);
  void SetBorder(const QBrush& brush, double thickness);
  void SetBorderThickness(double left, double top, double right, double bottom);
  void SetCornerRadius(double radius);
  void SetCornerRadii(double topLeft, double topRight, double bottomRight, double bottomLeft);
  void SetPadding(int left, int top, int right, int bottom);
  void SetPadding(int all) { SetPadding(all, all, all, all); }
  void SetOpacity(double opacity);
  double Opacity() const { return opacity_; }
  std::optional<QBrush> Background() const { return background_; }
  bool IsCodeStyled() const { return background_.has_value() || borderBrush_.has_value(); }
  // A backdrop border paints the theme's radial glow over its background.
  void SetBackdrop(bool on);
  // A border whose press closes something (the overlay scrim).
  void SetPressAction(std::function<void()> action) { pressAction_ = std::move(action); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* child_ = nullptr;
  std::optional<QBrush> background_;
  std::optional<QBrush> borderBrush_;
  double border_[4] = {0, 0, 0, 0};
  double radii_[4] = {0, 0, 0, 0};
  double opacity_ = 1.0;
  bool backdrop_ = false;
  std::function<void()> pressAction_;
};

}  // namespace brennix::app::shell
