/*
 * Sets the calling thread's priority, through a replaceable call when one is installed and
 * setpriority otherwise, and logs a refusal once per role. The call and the set of refused roles
 * share one mutex.
 */
#include "brennix/android/Process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "brennix/runtime/Log.h"

namespace brennix::android {
namespace {
struct Priorities {
  std::mutex mutex;
  Process::PriorityCall call;
  std::set<std::string, std::less<>> refusedRoles;
};
Priorities& P() {
  static Priorities priorities;
  return priorities;
}
}  // namespace

int Process::MyTid() { return static_cast<int>(::gettid()); }

int Process::SetThreadPriority(int priority) {
  Process::PriorityCall call;
  {
    std::lock_guard guard(P().mutex);
    // Copied out under the lock and run after it, so a replacement may itself use functions here
    // that take this mutex without deadlocking.
    call = P().call;
  }
  if (call) return call(MyTid(), priority);
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(MyTid()), priority) == 0 ? 0 : errno;
}

void Process::SetPriorityCallForTests(PriorityCall call) {
  std::lock_guard guard(P().mutex);
  P().call = std::move(call);
  P().refusedRoles.clear();
}

void RaiseThreadPriority(int priority, std::string_view role) {
  const int error = Process::SetThreadPriority(priority);
  if (error == 0) return;
  {
    std::lock_guard guard(P().mutex);
    // emplace reports false for a role already in the set, so later refusals for that role stay
    // silent.
    if (!P().refusedRoles.emplace(role).second) return;
  }
  log::Info(log::AppTag, role, " thread: the system refused priority ", priority, " (", std::strerror(error),
            "); it runs at the default priority");
}

}  // namespace brennix::android
