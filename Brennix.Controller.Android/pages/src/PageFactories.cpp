#include "brennix/app/PageFactories.h"

#include "brennix/app/AccountPage.h"
#include "brennix/app/HomePage.h"
#include "brennix/app/SettingsPage.h"

namespace brennix::app {

void InstallPageFactories(ShellPageFactories& factories) {
  factories.home = [](ShellView& shell) -> HomePageBase* { return new HomePage(shell); };
  factories.account = [](ShellView& shell) -> AccountPageBase* { return new AccountPage(shell); };
  factories.settings = [](ShellView& shell) -> SettingsPageBase* { return new SettingsPage(shell); };
}

}  // namespace brennix::app
