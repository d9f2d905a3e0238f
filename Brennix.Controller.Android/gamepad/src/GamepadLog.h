#pragma once
// Every gamepad line goes to the application log with one fixed prefix.
#include <exception>
#include <string>

#include "brennix/app/startup/AppLog.h"

namespace brennix::app::gamepad::logging {

template <class... Parts>
void Info(const Parts&... parts) {
  startup::AppLog::Info("gamepad: ", parts...);
}

inline void Failure(const char* what, const std::exception& error) {
  startup::AppLog::Failure(std::string("gamepad: ") + what + " failed", error);
}

// Runs `fn`, logging what it throws; true when it returned normally.
template <class F>
bool Guarded(const char* what, F&& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& error) {
    Failure(what, error);
  } catch (...) {
    startup::AppLog::Info("gamepad: ", what, " failed: unknown error");
  }
  return false;
}

}  // namespace brennix::app::gamepad::logging
