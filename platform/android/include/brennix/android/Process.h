#pragma once
// The platform's per-thread priorities, as Linux nice values of the calling
// thread (setpriority on its thread id). Raising needs the right to (root or
// CAP_SYS_NICE, or an RLIMIT_NICE that allows it); where the system refuses,
// the thread goes on at the default and the refusal is logged once per role.
#include <functional>
#include <string_view>

namespace brennix::android {

class Process {
 public:
  static constexpr int ThreadPriorityDefault = 0;
  // What a managed runtime's above-normal thread priority maps to.
  static constexpr int ThreadPriorityAboveNormal = -2;
  static constexpr int ThreadPriorityUrgentDisplay = -8;

  // The calling thread's id.
  static int MyTid();
  // Sets the calling thread's priority: 0, or the system's error number.
  static int SetThreadPriority(int priority);

  // ---- tests ----
  // Replaces the system call (thread id, nice value) -> 0 or an error number;
  // null restores it. Also forgets which roles were logged as refused.
  using PriorityCall = std::function<int(int tid, int priority)>;
  static void SetPriorityCallForTests(PriorityCall call);
};

// Sets the calling thread's priority for `role` ("audio playback"); a refusal is
// logged the first time for that role and otherwise ignored.
void RaiseThreadPriority(int priority, std::string_view role);

}  // namespace brennix::android
