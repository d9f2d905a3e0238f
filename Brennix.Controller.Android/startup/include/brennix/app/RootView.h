#pragma once
// The main window's single content view. startup/ gives a weak default (an
// empty placeholder); the shell library gives the strong definition that makes
// the root ShellView. The default defers to a strong definition loaded after it,
// so the shell wins whatever the order in which the libraries are loaded.
class QWidget;

namespace brennix::app {

QWidget* CreateRootView(QWidget* parent);

}  // namespace brennix::app
