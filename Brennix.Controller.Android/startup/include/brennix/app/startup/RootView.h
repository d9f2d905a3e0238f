#pragma once
// The main window's single content view. The program's main (the one place that
// knows every part of the application) hands start-up a factory for it; without
// one, start-up shows an empty placeholder.
#include <functional>

class QWidget;

namespace brennix::app::startup {

using RootViewFactory = std::function<QWidget*(QWidget* parent)>;

QWidget* CreatePlaceholderRootView(QWidget* parent);

}  // namespace brennix::app::startup
