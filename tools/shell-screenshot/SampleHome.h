#pragma once
// A home page filled with sample hosts, for looking at the shell.
#include "brennix/app/ShellPages.h"

namespace brennix::app {
class ShellView;
HomePageBase* MakeSampleHome(ShellView& shell);
}  // namespace brennix::app
