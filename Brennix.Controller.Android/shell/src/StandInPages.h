#pragma once
// The least pages the shell needs until the real ones are registered.
#include "brennix/app/shell/ShellPages.h"

namespace brennix::app::shell {

HomePageBase* MakeStandInHome(ShellView& shell);
AccountPageBase* MakeStandInAccount(ShellView& shell);
SettingsPageBase* MakeStandInSettings(ShellView& shell);
SessionPageBase* MakeStandInSession(ShellView& shell, std::shared_ptr<client::SessionClient> client,
                                    const QString& displayName);

}  // namespace brennix::app::shell
