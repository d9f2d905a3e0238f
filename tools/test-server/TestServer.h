#pragma once
// The test account server: accounts, saved-entry sync, the host directory, the
// host rendezvous and a host identity answer, all in memory, plus control
// endpoints under /_control/ that script faults (hang, delay, any status or
// body) so clients' time limits and error paths meet a real socket.
#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include "HttpConnection.h"

namespace testserver {

struct Options {
  quint16 port = 0;
  QString basePath = QStringLiteral("/");  // the API lives under this path (ends with '/')
  QByteArray hostToken;                    // expected bearer token of host registrations
  QString identityCode;                    // answer api/host/identity as this host when set
  QString identityName;
  // Faults for every API request from the start.
  bool hang = false;
  int delayMs = 0;
  int failStatus = 0;
  bool malformed = false;
  // Bounds: a request not read within this is dropped; the log and the sign-in
  // tokens keep the newest this many.
  int readLimitMs = 10'000;
  int logLimit = 1000;
  int tokenLimit = 10'000;
};

struct Fault {
  QString match;  // substring of the API path; empty matches every API request
  QString mode;   // "hang", "delay", "raw", "huge"
  int status = 200;
  QByteArray body;
  int delayMs = 0;
  qint64 size = 0;
  int remaining = -1;  // answers left; -1 for ever
};

struct StoredEntry {
  QString displayName;
  bool isFavorite = false;
  qint64 updatedAt = 0;
};

struct Account {
  QString email;
  QString password;
  QString displayName;
  int id = 0;
  bool statusFlag = false;
  QString accountPageAddress;  // empty: the server's own page for the account
  QString linkUrl;             // empty: the server's own link
  QString nextToken;           // set by a test: the token its next sign-in gets
  QMap<QString, StoredEntry> entries;
};

struct HostRecord {
  QString code;
  QString name;
  QString address;
  int port = 26997;
  bool online = false;
};

class TestServer : public QObject {
  Q_OBJECT
 public:
  explicit TestServer(Options options);
  quint16 Listen();

 private:
  HttpAnswer Handle(const HttpRequest& request);
  HttpAnswer HandleControl(const HttpRequest& request, const QString& what);
  HttpAnswer Route(const HttpRequest& request, const QString& path);
  HttpAnswer HandleSignedIn(const HttpRequest& request, const QString& path, const std::optional<QJsonObject>& body);
  HttpAnswer HandleHostRegistration(const HttpRequest& request, const QString& path,
                                    const std::optional<QJsonObject>& body);
  // The answer of the first armed fault matching `path` (counting it), or none: the
  // API answers, `delayMs` late when that fault is a delay.
  std::optional<HttpAnswer> TakeFault(const QString& path, int& delayMs);
  Account* Authorised(const HttpRequest& request);
  QJsonObject SessionAnswer(const Account& account, const QString& token) const;
  QJsonObject AccountAnswer(const Account& account) const;
  QString BaseUrl() const;
  QString NewToken() const;
  QString IssueToken(Account& account, const QString& key);
  void Log(const HttpRequest& request);

  Options options_;
  QTcpServer server_;
  QList<Fault> faults_;
  QMap<QString, Account> accounts_;  // by lower-cased e-mail
  QHash<QString, QString> tokens_;   // token -> account key
  QStringList tokenOrder_;           // oldest first
  QMap<QString, HostRecord> hosts_;  // by code
  QJsonArray log_;
  QStringList resetRequests_;
  bool directoryAvailable_ = true;
  int nextId_ = 1000;
};

}  // namespace testserver
