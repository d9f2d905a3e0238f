#pragma once
// The plain controls the kit's factories create. Each carries its control type
// for the style rules (uiType) and shows outside text as plain text only.
#include <optional>

#include <QBrush>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

namespace brennix::app::shell {

// Path data (M L H V C S Q T A Z, absolute and relative) as a painter path;
// nothing for malformed data.
std::optional<QPainterPath> ParsePathData(const QString& data);

// A text block: plain text always; elides on one line when the rules say so.
class KitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit KitLabel(const QString& text = {}, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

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
  void SetForeground(const QBrush& brush) { foreground_ = brush; update(); }
  std::optional<QBrush> Foreground() const { return foreground_; }
  void SetOpacity(double opacity) { opacity_ = opacity; update(); }
  // A filled icon edged in `brush`, `width` path units wide outside its shape: it
  // stands out on a background of its own colour.
  void SetOutline(const QBrush& brush, double width) { outline_ = brush; outlineWidth_ = width; update(); }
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
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  void SetSpacing(int horizontal, int vertical) {
    hSpacing_ = horizontal;
    vSpacing_ = vertical;
    invalidate();
  }

 private:
  int Arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int hSpacing_, vSpacing_;
};

// A scroll viewer that leaves the arrow keys to D-pad navigation (focus moves
// scroll it through BringIntoView).
class KitScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit KitScrollArea(QWidget* parent = nullptr);
  // As tall as its content (up to its maximum height), so a sheet or card
  // around it grows with what it shows and scrolls beyond that.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A change of the content's size (an error line appearing) reaches the layout
  // around the viewer, which then grows it while there is room.
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
};

// Marks a control whose colour and font are set in code: a button's own text
// colour and font do not reach it.
inline void KeepCodeLook(QWidget* widget) {
  widget->setProperty("codeForeground", true);
  widget->setProperty("codeFont", true);
}

// A plain container with a layout (stack panel, grid, panel); no margins unless
// the layout was given some.
QWidget* MakePanel(QLayout* layout, QWidget* parent = nullptr);

// A wrapped text with a maximum width, centred in a row as wide as its column: the
// text gets the width its height is laid out for (a text aligned in a column
// shrinks to its preferred width instead, and its last lines are cut).
QWidget* CentredWrapped(QLabel* text);

}  // namespace brennix::app::shell
