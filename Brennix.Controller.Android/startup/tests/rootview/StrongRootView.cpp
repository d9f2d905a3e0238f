// A strong root view, as the shell library gives it, in a library loaded after
// start-up's.
#include <QWidget>

#include "brennix/app/RootView.h"

namespace brennix::app {

QWidget* CreateRootView(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("strongRootView"));
  return view;
}

}  // namespace brennix::app
