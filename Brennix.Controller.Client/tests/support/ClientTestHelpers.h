#pragma once
// What the session client's end-to-end tests share: a client of the test host, a
// bounded disposal and a scoped inactivity limit.
#include <chrono>
#include <memory>
#include <optional>

#include <QString>

#include "TestHostProcess.h"
#include "brennix/client/ClientPlatformHooks.h"
#include "brennix/client/SessionClient.h"
#include "brennix/runtime/Async.h"

namespace brennix::client::testing {

inline std::unique_ptr<SessionClient> Connect(const TestHostProcess& host, const QString& secret = kTestHostSecret,
                                              std::optional<QString> hostValue = QString("saved-value"),
                                              const Clock& clock = Clock::Steady()) {
  return std::make_unique<SessionClient>(host.DirectAddress(), kTestHostCode, SecretHolder{secret}, "Test Device 1",
                                         hostValue, clock);
}

// Sets the inactivity limit for one test and puts the suite's back however it ends.
struct ScopedInactivityLimit {
  explicit ScopedInactivityLimit(std::int64_t ms) : saved(ClientPlatformHooks::InactivityLimitMs) {
    ClientPlatformHooks::InactivityLimitMs = ms;
  }
  ~ScopedInactivityLimit() { ClientPlatformHooks::InactivityLimitMs = saved; }
  ScopedInactivityLimit(const ScopedInactivityLimit&) = delete;
  ScopedInactivityLimit& operator=(const ScopedInactivityLimit&) = delete;
  std::int64_t saved;
};

inline bool Dispose(SessionClient& client, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  return WaitFor(client.DisposeAsync(), limit);
}

}  // namespace brennix::client::testing
