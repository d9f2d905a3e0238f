#pragma once
// Puts the home, account and settings pages into the shell's page factories
// (the composition root calls it before the root view is made).
#include "brennix/app/shell/ShellPages.h"

namespace brennix::app::pages {

void InstallPageFactories(shell::ShellPageFactories& factories);

}  // namespace brennix::app::pages
