#pragma once
// Starts brennix-test-server (from BRENNIX_TEST_TOOLS_DIR) for a test, reads its
// port, and scripts it through its /_control/ endpoints.
//
//   TestServerProcess server;
//   QVERIFY(server.Start({"--host-token", "t0ken"}));
//   server.Control("host", {{"code", "123456789"}, {"address", "127.0.0.1"}, {"port", 4000}});
//   client.Connect(server.BaseUrl(), ...);
#include <chrono>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "ToolProcess.h"

namespace brennix::core::testing {

class TestServerProcess {
 public:
  TestServerProcess() = default;
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  // Starts the server with extra switches (see brennix-test-server --help); false
  // when it did not report its port within the limit.
  bool Start(const QStringList& arguments = {}, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Stop();
  quint16 Port() const { return tool_.Port(); }
  // "http://127.0.0.1:<port>/" followed by the --base-path when one was given.
  QString BaseUrl() const;

  // POST /_control/<what> with a JSON body; returns the HTTP status (0 when the
  // server could not be reached). Controls: fault, reset-faults, account, host,
  // directory.
  int Control(const QString& what, const QJsonObject& body = {});
  // GET /_control/<what>[?query] as a JSON object (empty on failure): log, entries.
  QJsonObject Query(const QString& what, const QString& query = {});
  // One API call (path relative to the base path), with a bearer token when one is
  // given; returns the HTTP status, the JSON answer in `answer`.
  int Api(const QByteArray& method, const QString& path, const QJsonObject& body = {}, const QString& token = {},
          QJsonObject* answer = nullptr);

 private:
  QByteArray Exchange(const QByteArray& request, int* status);
  ToolProcess tool_;
  QString basePath_ = QStringLiteral("/");
};

}  // namespace brennix::core::testing
