#include "brennix/app/pages/PageFactories.h"

#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/pages/SettingsPage.h"

namespace brennix::app {

void InstallPageFactories(ShellPageFactories& factories) {
  factories.home = [](ShellView& shell) -> HomePageBase* { return new HomePage(shell); };
  factories.account = [](ShellView& shell) -> AccountPageBase* { return new AccountPage(shell); };
  factories.settings = [](ShellView& shell) -> SettingsPageBase* { return new SettingsPage(shell); };
}

}  // namespace brennix::app
