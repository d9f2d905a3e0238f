#include "brennix/app/ShellServices.h"

namespace brennix::app {

ShellServices& ShellServices::Current() {
  static ShellServices services;
  return services;
}

}  // namespace brennix::app
