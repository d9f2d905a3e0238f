/*
 * Keeps a widget's class names and control type as dynamic properties and has the style sheet
 * evaluated again when they change. The class setters read the list, edit a copy and hand it to
 * one storing step, which writes the property before re-polishing. An edit that changes nothing
 * returns early and spares the walk over the subtree. Colours and fonts set from code go directly
 * to the widget and are also left on it as properties.
 */
#include "brennix/app/theme/StyleClasses.h"

#include <QStyle>
#include <QWidget>

#include "brennix/app/theme/Theme.h"

namespace brennix::app::theme::style {

QStringList Classes(const QWidget* widget) {
  return widget ? widget->property(ClassesProperty).toStringList() : QStringList{};
}

bool HasClass(const QWidget* widget, const QString& name) { return Classes(widget).contains(name); }

static void Store(QWidget* widget, const QStringList& classes) {
  widget->setProperty(ClassesProperty, classes);
  Repolish(widget);
}

void AddClass(QWidget* widget, const QString& name) {
  if (!widget || name.isEmpty()) return;
  auto classes = Classes(widget);
  if (classes.contains(name)) return;
  classes.append(name);
  Store(widget, classes);
}

// The whole batch costs one re-polish. A widget that has no class property yet is stored even when
// nothing was added, so it ends up with a valid, possibly empty, list.
void AddClasses(QWidget* widget, const QStringList& names) {
  if (!widget) return;
  auto classes = Classes(widget);
  bool changed = false;
  for (const auto& name : names) {
    if (name.isEmpty() || classes.contains(name)) continue;
    classes.append(name);
    changed = true;
  }
  if (changed || !widget->property(ClassesProperty).isValid()) Store(widget, classes);
}

void RemoveClass(QWidget* widget, const QString& name) {
  if (!widget) return;
  auto classes = Classes(widget);
  if (classes.removeAll(name) == 0) return;
  Store(widget, classes);
}

void SetClass(QWidget* widget, const QString& name, bool on) {
  if (on) AddClass(widget, name);
  else RemoveClass(widget, name);
}

void SetType(QWidget* widget, const QString& type) {
  if (!widget) return;
  widget->setProperty(TypeProperty, type);
  // Written before the re-polish, so that the sheet sees the type and a class list together.
  if (!widget->property(ClassesProperty).isValid()) widget->setProperty(ClassesProperty, QStringList{});
  Repolish(widget);
}

QString Type(const QWidget* widget) { return widget ? widget->property(TypeProperty).toString() : QString{}; }

void SetForegroundBrush(QPalette& palette, const QBrush& brush) {
  // A text inside a button paints with the button's text role (its background role
  // is inherited), inside an input with the text role: one colour for all three.
  palette.setBrush(QPalette::WindowText, brush);
  palette.setBrush(QPalette::ButtonText, brush);
  palette.setBrush(QPalette::Text, brush);
}

void SetCodeForeground(QWidget* widget, const QBrush& brush) {
  if (!widget) return;
  widget->setProperty("codeForegroundBrush", QVariant::fromValue(brush));
  widget->setProperty("codeForeground", true);
  QPalette palette = widget->palette();
  SetForegroundBrush(palette, brush);
  widget->setPalette(palette);
}

void SetCodeFont(QWidget* widget, const QFont& font) {
  if (!widget) return;
  widget->setProperty("codeFontValue", QVariant::fromValue(font));
  widget->setProperty("codeFont", true);
  widget->setFont(font);
}

static void RepolishTree(QWidget* widget) {
  QStyle* style = widget->style();
  // Unpolish comes first to drop the old look; polishing then matches the rules against the
  // current properties.
  style->unpolish(widget);
  style->polish(widget);
  for (QObject* child : widget->children()) {
    if (auto* childWidget = qobject_cast<QWidget*>(child)) RepolishTree(childWidget);
  }
  // Runs after this widget and its descendants are polished, since polishing would otherwise
  // overwrite what it sets.
  ApplyCodeLooks(widget);
  widget->update();
}

void Repolish(QWidget* widget) {
  if (!widget) return;
  RepolishTree(widget);
}

}  // namespace brennix::app::theme::style
