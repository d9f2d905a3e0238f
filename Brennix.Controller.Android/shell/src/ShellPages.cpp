/*
 * Gives home pages a default initial focus: their first focusable widget.
 */
#include "brennix/app/shell/ShellPages.h"

#include "brennix/app/shell/UiKit.h"

namespace brennix::app::shell {

QWidget* HomePageBase::GetInitialFocusTarget() { return UiKit::FindFirstFocusable(this); }

}  // namespace brennix::app::shell
