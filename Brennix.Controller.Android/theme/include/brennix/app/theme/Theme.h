#pragma once
// Installs the application theme: the Inter font, the palette as the Qt
// palette, the generated style sheet and the code-driven looks.
#include <functional>

#include <QBrush>
#include <QString>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace brennix::app::theme {

// Installs the theme; with a populate override set, calls only the override.
void ApplyTheme(QApplication& app);
// True once ApplyTheme ran (the override counts).
bool IsThemeApplied();
// A tool's own population of the application (empty: the theme); installed
// before ApplyTheme runs.
using PopulateOverride = std::function<void(QApplication&)>;
void SetPopulateOverride(PopulateOverride populate);
// Paints the backdrop glow over `rect` (the backdrop resource).
void PaintBackdrop(QPainter& painter, const QRectF& rect);
// Re-applies the code-driven looks of one widget (scale, shadow, opacity, z-order,
// letter spacing, wrapping, eliding, fixed sizes) from the resolved rules.
void ApplyCodeLooks(QWidget* widget);
// The focus scale currently drawn for a widget (1 when none).
double CurrentFocusScale(const QWidget* widget);

}  // namespace brennix::app::theme
