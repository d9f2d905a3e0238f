/*
 * Keeps the call log behind a mutex and plays out the scripted end of a session, where disposal
 * completes, fails or stays pending as the fields say.
 */
#include "ScriptedSessionLink.h"

#include <stdexcept>

#include <QPromise>

namespace brennix::app::session::testing {

ScriptedSessionLink::ScriptedSessionLink() : hostMode(core::HostModes::Default()) {}

void ScriptedSessionLink::Record(const QString& line) {
  std::lock_guard lock(mutex_);
  calls_.append(line);
}

QStringList ScriptedSessionLink::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

QStringList ScriptedSessionLink::Calls(const QString& prefix) const {
  QStringList matching;
  // Calls() locks and returns a copy; holding the lock here as well would deadlock, since
  // std::mutex is not recursive.
  for (const QString& call : Calls()) {
    if (call.startsWith(prefix)) matching.append(call);
  }
  return matching;
}

void ScriptedSessionLink::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ScriptedSessionLink::SetOptionCode(const QString& value) {
  Record(QStringLiteral("codec ") + value);
  // Recorded first, so an event raised by the hook finds the call already in the log.
  if (onSetOptionCode) onSetOptionCode();
}

Task<void> ScriptedSessionLink::DisconnectAsync() {
  Record(QStringLiteral("disconnect"));
  return CompletedTask();
}

Task<void> ScriptedSessionLink::DisposeAsync() {
  Record(QStringLiteral("dispose"));
  ++disposeCount;
  if (!disposeFailure.isEmpty())
    return FromException<void>(std::make_exception_ptr(std::runtime_error(disposeFailure.toStdString())));
  if (disposeNever) {
    // Held in a member because destroying an unfinished QPromise cancels its future instead of
    // leaving it pending.
    held_ = std::make_shared<QPromise<void>>();
    held_->start();
    return held_->future();
  }
  return CompletedTask();
}

}  // namespace brennix::app::session::testing
