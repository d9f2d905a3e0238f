#pragma once
// Which hosts are reachable: the server's directory (LookupAsync), a host at a
// typed address (ProbeAsync), and the local-network search (DirectoryProbe).
#include <optional>
#include <stdexcept>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "brennix/core/CoreHttpService.h"
#include "brennix/protocol/DirectoryScope.h"
#include "brennix/protocol/HostEndpoints.h"
#include "brennix/runtime/Async.h"

namespace brennix::core {

struct HostStatus {
  QString Code;
  QString DisplayName;
  QString Address;  // as reported; with HostEndpoints::BuildDirectUrl the direct address
  bool IsOnline = false;
  bool InDirectory = false;  // listed by the server (not only found on the local network)
  int Port = protocol::HostEndpoints::DirectPort;
  bool Online() const { return IsOnline; }
  bool operator==(const HostStatus&) const = default;
};

// One host that answered the local-network search.
struct LocalHost {
  QString Code;
  QString DisplayName;
  QString Address;        // the answer's source address
  QString InterfaceName;  // the local interface it was reached through (may be empty)
  bool Online = true;
  bool operator==(const LocalHost&) const = default;
};

struct DirectoryLookupResult {
  QList<HostStatus> Hosts;
  protocol::DirectoryScope Scope;
  operator const QList<HostStatus>&() const { return Hosts; }
};

// The directory itself reported that it cannot answer (the server is reachable).
class HostDirectoryException : public std::runtime_error {
 public:
  HostDirectoryException(int statusCode, const QString& message)
      : std::runtime_error(message.toStdString()), statusCode_(statusCode), message_(message) {}
  int StatusCode() const { return statusCode_; }
  const QString& Message() const { return message_; }

 private:
  int statusCode_;
  QString message_;
};

class HostDirectoryService {
 public:
  static constexpr int MaxCodesPerLookup = 500;
  static constexpr qint64 MaxProbeAnswerBytes = 4096;

  // `http` null: the process's request layer.
  explicit HostDirectoryService(std::shared_ptr<CoreHttpService> http = nullptr);

  // The directory's records of these codes (codes that are not nine digits are not
  // sent; no codes: an empty answer without a request). `bearerToken` is sent when
  // given. Fails with HostDirectoryException when the directory reports itself
  // unavailable, else with the request layer's errors.
  Task<DirectoryLookupResult> LookupAsync(const QString& serverAddress, const protocol::DirectoryScope& scope,
                                          const QStringList& codes, const CancellationToken& token,
                                          const std::optional<QString>& bearerToken = std::nullopt);

  // Asks the host at the endpoint who it is; nullopt when nothing answers as a
  // host there (only the token's cancellation fails the task).
  Task<std::optional<HostStatus>> ProbeAsync(const protocol::HostEndpoint& endpoint, const CancellationToken& token);
  // The same for a typed address or a direct base address.
  Task<std::optional<HostStatus>> ProbeAsync(const QString& directAddress, const CancellationToken& token);

 private:
  std::shared_ptr<CoreHttpService> http_;
};

class HostStatusList {
 public:
  enum MergeMode { KeepPrevious = 0, FreshOnly = 1 };
  // The fresh answer first (one record per code, the first wins); with KeepPrevious
  // the previous answer's records for codes the fresh one lacks follow, unchanged.
  static QList<HostStatus> Merge(const QList<HostStatus>& fresh, const QList<HostStatus>& previous,
                                 int mode = KeepPrevious);
  // The server's records first; local hosts the server does not list follow as
  // online records that are not in the directory. A server record is never changed
  // by a local answer (anyone on the network can answer the search).
  static QList<HostStatus> Merge(const QList<HostStatus>& server, const QList<LocalHost>& local,
                                 int mode = KeepPrevious);
};

struct DirectoryProbeOptions {
  int Port = protocol::HostEndpoints::DirectPort;
  QString Target;  // empty: BRENNIX_LOCAL_SEARCH when set (README), else every interface's broadcast address
  std::chrono::milliseconds ListenFor{1500};
  int MaxHosts = 64;
};

class DirectoryProbe {
 public:
  static constexpr int MaxAnswerBytes = 1024;
  // Searches the local network (see docs/protocol.md). Fails with OperationCanceled
  // or a socket error when the network cannot be searched.
  static Task<QList<LocalHost>> RunAsync(const DirectoryProbeOptions& options, const CancellationToken& token);
  static Task<QList<LocalHost>> RunAsync(const CancellationToken& token) {
    return RunAsync(DirectoryProbeOptions{}, token);
  }
};

}  // namespace brennix::core
