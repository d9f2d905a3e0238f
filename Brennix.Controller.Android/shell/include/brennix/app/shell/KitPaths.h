#pragma once
#include <optional>

#include <QBrush>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace brennix::app::shell {

// Path data (M L H V C S Q T A Z, absolute and relative) as a painter path;
// nothing for malformed data.
std::optional<QPainterPath> ParsePathData(const QString& data);

// An icon drawn from path data, scaled into its square; empty for bad data.
class PathIcon : public QWidget {
  Q_OBJECT
 public:
  explicit PathIcon(QWidget* parent = nullptr);
  // Line width of a stroked icon, in path units (the 24-unit grid).
  static constexpr double StrokeWidth = 2.0;
  void SetData(const QString& data);
  bool HasGeometry() const { return path_.has_value(); }
  // The data has an open subpath (no Z back to its start): a line icon, stroked
  // whole; shapes that are all closed are filled.
  bool IsStroked() const { return stroked_; }
  void SetForeground(const QBrush& brush) {
    foreground_ = brush;
    update();
  }
  std::optional<QBrush> Foreground() const { return foreground_; }
  void SetOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }
  // A filled icon edged in `brush`, `width` path units wide outside its shape: it
  // stands out on a background of its own colour.
  void SetOutline(const QBrush& brush, double width) {
    outline_ = brush;
    outlineWidth_ = width;
    update();
  }
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QPainterPath> path_;
  bool stroked_ = false;
  std::optional<QBrush> foreground_;
  double opacity_ = 1.0;
  std::optional<QBrush> outline_;
  double outlineWidth_ = 0;
};

}  // namespace brennix::app::shell
