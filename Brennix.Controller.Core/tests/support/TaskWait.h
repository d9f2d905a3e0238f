#pragma once
// Waiting on tasks in tests: the value, or the failure as an exception_ptr.
#include <chrono>
#include <exception>
#include <optional>

#include <QFuture>

#include "brennix/runtime/Async.h"

namespace brennix::core::testing {

// Rethrows the task's failure as-is; fails the wait with a TimeoutError.
template <class T>
void Wait(QFuture<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (!brennix::WaitFor(task, limit)) throw TimeoutError("the test's wait ran out");
  task.waitForFinished();
}

// The failure of the task, or null when it succeeded.
template <class T>
std::exception_ptr FailureOf(QFuture<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  try {
    Wait(task, limit);
    if constexpr (!std::is_void_v<T>) (void)task.result();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

// Calls `check` with the failure as E; false when the failure is of another type.
template <class E, class F>
bool FailsWith(std::exception_ptr error, F check) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    check(e);
    return true;
  } catch (...) {
    return false;
  }
}
template <class E>
bool FailsWith(std::exception_ptr error) {
  return FailsWith<E>(error, [](const E&) {});
}

}  // namespace brennix::core::testing
