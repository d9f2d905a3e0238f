/*
 * Fills the shell's home, account and settings slots with functions that build the concrete pages
 * and return them as base classes. No page is constructed until its slot is called.
 */
#include "brennix/app/pages/PageFactories.h"

#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/pages/SettingsPage.h"

namespace brennix::app::pages {

void InstallPageFactories(shell::ShellPageFactories& factories) {
  factories.home = [](shell::ShellView& shell) -> shell::HomePageBase* { return new HomePage(shell); };
  factories.account = [](shell::ShellView& shell) -> shell::AccountPageBase* { return new AccountPage(shell); };
  factories.settings = [](shell::ShellView& shell) -> shell::SettingsPageBase* { return new SettingsPage(shell); };
}

}  // namespace brennix::app::pages
