#pragma once
// Style classes: a dynamic QStringList property "classes" on each widget,
// matched by [classes~="name"] in the style sheet. Every change re-polishes the
// widget and its subtree (descendant rules depend on ancestors' classes) and
// re-applies the looks the sheet cannot express.
#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace brennix::app::theme::style {

inline constexpr const char* ClassesProperty = "classes";
// The exact control type a rule's type selector names ("TextBlock", "Border",
// "Button", "ToggleButton", "TextBox"): Qt's type selectors would match subclasses.
inline constexpr const char* TypeProperty = "uiType";

QStringList Classes(const QWidget* widget);
bool HasClass(const QWidget* widget, const QString& name);
// Adds once; no effect when present.
void AddClass(QWidget* widget, const QString& name);
void AddClasses(QWidget* widget, const QStringList& names);
void RemoveClass(QWidget* widget, const QString& name);
void SetClass(QWidget* widget, const QString& name, bool on);
void SetType(QWidget* widget, const QString& type);
QString Type(const QWidget* widget);
// A text colour or font set in code: kept as a property and applied again after
// every re-polish (polishing by the style sheet resets palettes and fonts).
void SetCodeForeground(QWidget* widget, const QBrush& brush);
// The brush of every text role of the palette (window, button and input text).
void SetForegroundBrush(QPalette& palette, const QBrush& brush);
void SetCodeFont(QWidget* widget, const QFont& font);
// Re-polishes the widget and every descendant, then re-applies the code looks.
void Repolish(QWidget* widget);

}  // namespace brennix::app::theme::style
