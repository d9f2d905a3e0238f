#include "brennix/app/RootView.h"

#include <dlfcn.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace brennix::app {

// Weak: the shell's strong definition replaces it. When the dynamic linker bound
// this one first (libraries load in link order), look for a later definition.
__attribute__((weak)) QWidget* CreateRootView(QWidget* parent) {
  using Create = QWidget* (*)(QWidget*);
  static const Create next = [] {
    void* symbol = ::dlsym(RTLD_NEXT, "_ZN7brennix3app14CreateRootViewEP7QWidget");
    Create self = &CreateRootView;
    return reinterpret_cast<Create>(symbol) == self ? nullptr : reinterpret_cast<Create>(symbol);
  }();
  if (next) return next(parent);

  auto* placeholder = new QWidget(parent);
  placeholder->setObjectName(QStringLiteral("rootPlaceholder"));
  auto* layout = new QVBoxLayout(placeholder);
  auto* label = new QLabel(QStringLiteral("Brennix Controller"), placeholder);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return placeholder;
}

}  // namespace brennix::app
