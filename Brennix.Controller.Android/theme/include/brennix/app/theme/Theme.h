#pragma once
// Installs the application theme: the Inter font, the palette as the Qt
// palette, the generated style sheet and the code-driven looks.
#include <QBrush>
#include <QString>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace brennix::app::theme {

void ApplyTheme(QApplication& app);
bool IsThemeApplied();
// Paints the backdrop glow over `rect` (the backdrop resource).
void PaintBackdrop(QPainter& painter, const QRectF& rect);
// Re-applies the code-driven looks of one widget (scale, shadow, opacity, z-order,
// letter spacing, wrapping, eliding, fixed sizes) from the resolved rules.
void ApplyCodeLooks(QWidget* widget);
// The focus scale currently drawn for a widget (1 when none).
double CurrentFocusScale(const QWidget* widget);

}  // namespace brennix::app::theme
