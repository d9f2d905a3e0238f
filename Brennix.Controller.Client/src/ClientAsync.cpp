/*
 * Guards a session's cancellation source with a mutex and turns a caught exception into one line
 * of text. Once the source is released, asking for a token throws, while Cancel quietly does
 * nothing.
 */
#include "brennix/client/ClientAsync.h"

#include "brennix/runtime/Log.h"

namespace brennix::client {

CancellationToken ClientTimeoutOwner::CancellationTokenOrThrow() const {
  std::lock_guard lock(mutex_);
  if (!cancellation_) throw ObjectDisposedError("the session's cancellation source was released");
  return cancellation_->Token();
}

void ClientTimeoutOwner::Cancel() {
  std::lock_guard lock(mutex_);
  if (cancellation_) cancellation_->Cancel();
}

void ClientTimeoutOwner::ReleaseCancellation() {
  // Declared outside the locked block so that the source is destroyed after the mutex is free
  // again.
  std::unique_ptr<CancellationSource> released;
  {
    std::lock_guard lock(mutex_);
    released = std::move(cancellation_);
  }
}

std::string ClientErrorText::Describe(const std::exception_ptr& error, const std::string& context) {
  std::string what = "unknown error";
  std::string type = "error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
    type = log::TypeName(e);
  } catch (...) {
  }
  return context + " failed (" + type + "): " + what;
}

}  // namespace brennix::client
