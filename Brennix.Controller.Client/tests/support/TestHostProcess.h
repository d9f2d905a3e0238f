#pragma once
// Starts brennix-test-host for a test, reads its port and collects the JSON lines
// it prints (one per event and input it received).
#include <chrono>
#include <functional>
#include <mutex>

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "ToolProcess.h"

namespace brennix::client::testing {

// The secret the tests start their test host with and connect with, and the
// session code they ask it for.
inline constexpr const char* kTestHostSecret = "open sesame 42";
inline constexpr const char* kTestHostCode = "123456789";

class TestHostProcess {
 public:
  TestHostProcess() = default;
  // Stops the host while the lines its output handler appends to still exist.
  ~TestHostProcess();
  // Starts the host with a secret and extra switches; false when it did not report
  // its port within the limit.
  bool Start(const QString& secret, const QStringList& arguments = {},
             std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Stop();
  // Kills the process at once (the host vanishes).
  void Kill();
  quint16 Port() const { return tool_.Port(); }
  qint64 ProcessId() { return tool_.Process().processId(); }
  QString DirectAddress() const;

  // Events received so far with this name (all when empty).
  QList<QJsonObject> Events(const QString& name = {});
  // Waits (running the event loop) until an event satisfies the predicate.
  bool WaitFor(const QString& name, const std::function<bool(const QJsonObject&)>& predicate = {},
               std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits until `count` events of this name arrived.
  bool WaitForCount(const QString& name, int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  void ReadLines();
  core::testing::ToolProcess tool_;
  QByteArray pending_;
  QList<QJsonObject> events_;
};

}  // namespace brennix::client::testing
