#pragma once
// Small layout helpers the pages share.
#include <initializer_list>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"

namespace brennix::app::pages {

// A vertical stack without margins; null children are left out.
inline QWidget* Column(int spacing, std::initializer_list<QWidget*> children = {}) {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) {
    if (child) layout->addWidget(child);
  }
  return panel;
}

// A horizontal row without margins, children centred vertically.
inline QWidget* Row(std::initializer_list<QWidget*> children, int spacing) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
  return row;
}

// A wrapping secondary text in the current layout's style.
inline shell::KitLabel* Note(const QString& text) {
  auto* label =
      shell::KitMode::IsTv() ? shell::TvUiKit::SecondaryText(text) : shell::UiKit::Text(text, QStringLiteral("note"));
  label->setWordWrap(true);
  return label;
}

}  // namespace brennix::app::pages
