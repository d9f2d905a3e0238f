#include "brennix/app/PageFactories.h"

#include "brennix/app/HomePage.h"

namespace brennix::app {

void InstallPageFactories(ShellPageFactories& factories) {
  factories.home = [](ShellView& shell) -> HomePageBase* { return new HomePage(shell); };
}

}  // namespace brennix::app
