#include "brennix/app/ShellPages.h"

#include "brennix/app/UiKit.h"

namespace brennix::app {

QWidget* HomePageBase::GetInitialFocusTarget() { return UiKit::FindFirstFocusable(this); }

}  // namespace brennix::app
