#pragma once
// The shell in a shown window of a phone's size (412 x 915) or, on television, of
// 1280 x 720, as the shell's tests look at it.
#include <memory>

#include <QWidget>

#include "brennix/app/shell/ShellView.h"

namespace brennix::app::shell::testing {

// Makes `window` anew with a shell filling it, in the layout `tv` asks for, and waits
// for it to be active; the shell, or null when the window never became active.
ShellView* ShowShell(std::unique_ptr<QWidget>& window, bool tv);

}  // namespace brennix::app::shell::testing
