#pragma once
// The plain controls the kit's factories create, each in a header of its own,
// with the scroll viewer and the panel helpers. Each carries its control type
// for the style rules (uiType) and shows outside text as plain text only.
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

#include "brennix/app/shell/FlowLayout.h"
#include "brennix/app/shell/KitBorder.h"
#include "brennix/app/shell/KitButton.h"
#include "brennix/app/shell/KitLabel.h"
#include "brennix/app/shell/KitPaths.h"
#include "brennix/app/shell/KitTextInput.h"

namespace brennix::app::shell {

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
