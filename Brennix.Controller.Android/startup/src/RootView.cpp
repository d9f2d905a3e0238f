/*
 * Builds a plain root widget with one centred text label and leaves its clean-up to Qt's
 * parent-child ownership.
 */
#include "brennix/app/startup/RootView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace brennix::app::startup {

QWidget* CreatePlaceholderRootView(QWidget* parent) {
  auto* placeholder = new QWidget(parent);
  placeholder->setObjectName(QStringLiteral("rootPlaceholder"));
  auto* layout = new QVBoxLayout(placeholder);
  auto* label = new QLabel(QStringLiteral("Brennix Controller"), placeholder);
  // Without this Qt would inspect the caption to decide whether it is rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return placeholder;
}

}  // namespace brennix::app::startup
