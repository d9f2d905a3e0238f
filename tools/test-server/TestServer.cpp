/*
 * Answers HTTP requests on the loopback address with a small account, saved-entry and
 * host-directory API whose state lives in one object. Requests under /_control/ read or change
 * that state directly. Any other request is logged, stripped of the base path and offered to the
 * armed faults; it reaches the routing code only if no fault supplies the answer. Accounts are
 * keyed by normalised e-mail and tokens map to those keys, so a client must sign in or create an
 * account before the calls that need a bearer. Handlers just fill in an HttpAnswer, with hanging
 * and delay as fields of it, so nothing here blocks.
 */
#include "TestServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>

namespace testserver {
namespace {

HttpAnswer Json(int status, const QJsonObject& object) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return answer;
}

HttpAnswer Error(int status, const QString& code, const QString& message) {
  return Json(status, QJsonObject{{"error", code}, {"message", message}});
}

HttpAnswer NoContent() {
  HttpAnswer answer;
  answer.status = 204;
  return answer;
}

// Codes are handled as text, not numbers, so leading zeros count: "001234567" passes, while
// "1234567" is too short.
bool IsCode(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[0-9]{9}$"));
  return re.match(text).hasMatch();
}

// Gives no value for an empty body, broken JSON or a JSON array. The API calls turn that into a
// 400, whereas HandleControl substitutes an empty object, so a control call without a body runs on
// its defaults.
std::optional<QJsonObject> BodyObject(const HttpRequest& request) {
  const QJsonDocument doc = QJsonDocument::fromJson(request.body);
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

QString Key(const QString& email) { return email.trimmed().toLower(); }

QJsonObject EntryJson(const QString& code, const StoredEntry& e) {
  // The time stamp travels as a double, which holds whole numbers exactly up to 2^53.
  return {{"code", code},
          {"displayName", e.displayName},
          {"isFavorite", e.isFavorite},
          {"updatedAt", static_cast<double>(e.updatedAt)}};
}

HttpAnswer BadBody() { return Error(400, "bad_request", "The request body is not what this call takes."); }

// The largest answer the "huge" fault makes: enough to pass any client's cap.
constexpr double kMaxHugeBytes = 64.0 * 1024 * 1024;

// The log is served without authentication: no password or token goes into it.
QJsonValue Masked(const QJsonValue& value) {
  if (value.isArray()) {
    QJsonArray out;
    for (const auto& v : value.toArray()) out.append(Masked(v));
    return out;
  }
  if (!value.isObject()) return value;
  QJsonObject out;
  const QJsonObject in = value.toObject();
  for (auto it = in.begin(); it != in.end(); ++it) {
    const QString key = it.key().toLower();
    // A substring test on the lower-cased name, so "nextToken" and "newPassword" are both caught.
    // The whole value is replaced, even when it is an object or array, and the key stays visible
    // so a test can see that it was sent.
    const bool secret = key.contains(QLatin1String("password")) || key.contains(QLatin1String("token"));
    out.insert(it.key(), secret ? QJsonValue(QStringLiteral("***")) : Masked(it.value()));
  }
  return out;
}

QString MaskedBody(const QByteArray& body) {
  if (body.isEmpty()) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject())
    return QString::fromUtf8(QJsonDocument(Masked(doc.object()).toObject()).toJson(QJsonDocument::Compact));
  if (doc.isArray())
    return QString::fromUtf8(QJsonDocument(Masked(doc.array()).toArray()).toJson(QJsonDocument::Compact));
  // A body that does not parse cannot be masked by key, so only its size is logged: twelve stray
  // bytes give "(12 bytes, not JSON)".
  return QStringLiteral("(%1 bytes, not JSON)").arg(body.size());
}

}  // namespace

TestServer::TestServer(Options options) : options_(std::move(options)) {
  // "v1" becomes "/v1/". Handle cuts this prefix off by length and BaseUrl appends page paths
  // straight after it, so both rely on the slash at each end.
  if (!options_.basePath.startsWith('/')) options_.basePath.prepend('/');
  if (!options_.basePath.endsWith('/')) options_.basePath.append('/');
  // At most one start-up fault is armed, in the order hang, malformed, failStatus, delayMs. It has
  // an empty match and no count, so it applies to every API request, and faults scripted later
  // queue behind it without effect until "reset-faults" clears the list.
  Fault start;
  if (options_.hang) start.mode = "hang";
  else if (options_.malformed) start = Fault{{}, "raw", 200, "{\"truncated\": ", 0, 0, -1};
  else if (options_.failStatus)
    start = Fault{{}, "raw", options_.failStatus, R"({"error":"scripted","message":"Scripted failure."})", 0, 0, -1};
  else if (options_.delayMs > 0) start = Fault{{}, "delay", 200, {}, options_.delayMs, 0, -1};
  if (!start.mode.isEmpty()) faults_.push_back(start);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is drained until it gives
    // null.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      new HttpConnection(
          socket, [this](const HttpRequest& r) { return Handle(r); }, options_.readLimitMs, this);
    }
  });
}

// Returns the port really bound, which matters when options_.port is 0 and the system picks a free
// one. A result of 0 means that listening failed.
quint16 TestServer::Listen() {
  if (!server_.listen(QHostAddress::LocalHost, options_.port)) return 0;
  return server_.serverPort();
}

QString TestServer::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(options_.basePath);
}

// 24 bytes from the system's random source, written as 48 hex digits.
QString TestServer::NewToken() const {
  QByteArray bytes(24, Qt::Uninitialized);
  for (auto& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(bytes.toHex());
}

// Uses the token a test has prepared, if there is one, and clears it so that it serves a single
// sign-in; later ones get random tokens again. `key` must be the account's key in accounts_,
// because Authorised follows it back to the account.
QString TestServer::IssueToken(Account& account, const QString& key) {
  QString token = account.nextToken.isEmpty() ? NewToken() : account.nextToken;
  account.nextToken.clear();
  tokens_.insert(token, key);
  tokenOrder_.append(token);
  // The oldest sessions end first: a client that signs in for ever cannot grow us.
  while (tokenOrder_.size() > options_.tokenLimit) tokens_.remove(tokenOrder_.takeFirst());
  return token;
}

// Runs before the base path check and before the faults, so requests that end in a 404, a scripted
// answer or a hang are in the log as well.
void TestServer::Log(const HttpRequest& request) {
  // A bearer token shows as a short fingerprint (tests can tell tokens apart, nobody
  // can use one); anything else in the header shows as stars.
  const QByteArray authorization = request.headers.value("authorization");
  QString shown;
  if (authorization.startsWith("Bearer")) {
    const QByteArray token = authorization.mid(6).trimmed();
    shown = QStringLiteral("Bearer");
    if (!token.isEmpty()) shown += " #" + QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().left(12);
  } else if (!authorization.isEmpty()) {
    shown = QStringLiteral("***");
  }
  // "hasAuthorization" tells an empty header from a missing one, as both leave "authorization"
  // empty.
  log_.append(QJsonObject{{"method", QString::fromLatin1(request.method)},
                          {"path", request.path},
                          {"authorization", shown},
                          {"hasAuthorization", request.headers.contains("authorization")},
                          {"body", MaskedBody(request.body)}});
  while (log_.size() > options_.logLimit) log_.removeFirst();
}

HttpAnswer TestServer::Handle(const HttpRequest& request) {
  // Control calls come first and return early. They are therefore neither logged nor subject to
  // faults, and a test can still clear the faults while every API request hangs. The 10 is the
  // length of "/_control/".
  if (request.path.startsWith(QLatin1String("/_control/"))) return HandleControl(request, request.path.mid(10));
  Log(request);
  if (!request.path.startsWith(options_.basePath)) return Error(404, "not_found", "Nothing is served here.");
  const QString path = request.path.mid(options_.basePath.size());
  int delayMs = 0;
  // An answer made by a fault skips Route, so the request has no effect: a scripted 500 on account
  // creation leaves no account behind.
  if (auto fault = TakeFault(path, delayMs)) return *fault;
  // With a delay fault the call takes effect now and only its answer is late. A client that gives
  // up waiting may still have changed the server's state.
  HttpAnswer answer = Route(request, path);
  answer.delayMs = delayMs;
  return answer;
}

std::optional<HttpAnswer> TestServer::TakeFault(const QString& path, int& delayMs) {
  for (qsizetype i = 0; i < faults_.size(); ++i) {
    Fault& f = faults_[i];
    if (!f.match.isEmpty() && !path.contains(f.match)) continue;
    // Copied because removeAt below destroys the element that `f` refers to. With a count of 2 the
    // first match leaves 1, and the second uses the fault up and removes it; a count of -1 is not
    // touched.
    const Fault fault = f;
    if (f.remaining > 0 && --f.remaining == 0) faults_.removeAt(i);
    HttpAnswer answer;
    if (fault.mode == "hang") {
      answer.hang = true;
      return answer;
    }
    if (fault.mode == "raw") {
      answer.status = fault.status;
      answer.body = fault.body;
      return answer;
    }
    if (fault.mode == "huge") {
      answer.status = fault.status;
      // The quotes make the body one valid JSON string, so it is two bytes longer than the
      // requested size.
      answer.body = "\"" + QByteArray(fault.size, 'x') + "\"";
      return answer;
    }
    if (fault.mode == "delay") {
      // Counted here with the others: the fault may be gone once the answer is made.
      delayMs = fault.delayMs;
      // Ends the search as the other modes do: a delay armed ahead of a raw fault is applied
      // alone, and the raw fault waits for a later request.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

HttpAnswer TestServer::HandleControl(const HttpRequest& request, const QString& what) {
  const QJsonObject body = BodyObject(request).value_or(QJsonObject{});
  if (what == "fault") {
    Fault f;
    f.match = body.value("match").toString();
    f.mode = body.value("mode").toString();
    f.status = body.value("status").toInt(200);
    f.body = body.value("body").toString().toUtf8();
    f.delayMs = body.value("delayMs").toInt();
    const double size = body.value("size").toDouble();
    f.remaining = body.value("count").toInt(-1);
    // TakeFault acts on these four modes only, so a misspelt one is refused here instead of being
    // armed without effect.
    if (f.mode != "hang" && f.mode != "delay" && f.mode != "raw" && f.mode != "huge") return BadBody();
    // Checked while still a double, before the conversion to an integer and before TakeFault
    // allocates that much memory. The limit is 67108864 bytes.
    if (f.mode == "huge" && !(size >= 0 && size <= kMaxHugeBytes)) {
      return Error(400, "size_too_large",
                   QStringLiteral("A huge answer is at most %1 bytes.").arg(qint64(kMaxHugeBytes)));
    }
    f.size = static_cast<qint64>(size);
    faults_.push_back(f);
    return NoContent();
  }
  if (what == "reset-faults") {
    faults_.clear();
    return NoContent();
  }
  // Creates the account or updates the one already there. Apart from the e-mail, only fields
  // present in the body are changed, and entries are merged by code, so those not named in the
  // call remain.
  if (what == "account") {
    const QString key = Key(body.value("email").toString());
    if (key.isEmpty()) return BadBody();
    Account& a = accounts_[key];
    // 0 marks an account that the line above has just created. An existing one keeps its id, which
    // its page address is built from.
    if (a.id == 0) a.id = nextId_++;
    a.email = body.value("email").toString().trimmed();
    if (body.contains("password")) a.password = body.value("password").toString();
    if (body.contains("displayName")) a.displayName = body.value("displayName").toString();
    if (body.contains("statusFlag")) a.statusFlag = body.value("statusFlag").toBool();
    if (body.contains("accountPageAddress")) a.accountPageAddress = body.value("accountPageAddress").toString();
    if (body.contains("linkUrl")) a.linkUrl = body.value("linkUrl").toString();
    if (body.contains("nextToken")) a.nextToken = body.value("nextToken").toString();
    for (const auto& v : body.value("entries").toArray()) {
      const QJsonObject e = v.toObject();
      a.entries[e.value("code").toString()] =
          StoredEntry{e.value("displayName").toString(), e.value("isFavorite").toBool(),
                      static_cast<qint64>(e.value("updatedAt").toDouble())};
    }
    return Json(200, QJsonObject{{"id", a.id}});
  }
  if (what == "host") {
    const QString code = body.value("code").toString();
    if (!IsCode(code)) return BadBody();
    HostRecord& h = hosts_[code];
    h.code = code;
    if (body.contains("name")) h.name = body.value("name").toString();
    if (body.contains("address")) h.address = body.value("address").toString();
    if (body.contains("port")) h.port = body.value("port").toInt();
    // Unlike the fields above, a missing "online" is not left alone: it brings the host online
    // again, even when an earlier call had set it offline.
    h.online = body.value("online").toBool(true);
    return NoContent();
  }
  if (what == "directory") {
    directoryAvailable_ = body.value("available").toBool(true);
    return NoContent();
  }
  if (what == "log")
    return Json(200, QJsonObject{{"requests", log_}, {"passwordResets", QJsonArray::fromStringList(resetRequests_)}});
  if (what == "entries") {
    const auto it = accounts_.constFind(Key(request.query.section('=', 1)));
    if (it == accounts_.cend()) return Error(404, "not_found", "No such account.");
    QJsonArray list;
    for (auto e = it->entries.cbegin(); e != it->entries.cend(); ++e) list.append(EntryJson(e.key(), e.value()));
    return Json(200, QJsonObject{{"entries", list}});
  }
  return Error(404, "not_found", "Unknown control.");
}

// Returns null for a missing header, another scheme, an unknown token or a token whose account is
// gone. Otherwise the pointer leads into accounts_ itself, so changes made through it are kept.
Account* TestServer::Authorised(const HttpRequest& request) {
  const QByteArray header = request.headers.value("authorization");
  if (!header.startsWith("Bearer ")) return nullptr;
  const auto it = tokens_.constFind(QString::fromLatin1(header.mid(7)));
  if (it == tokens_.cend()) return nullptr;
  const auto account = accounts_.find(*it);
  return account == accounts_.end() ? nullptr : &account.value();
}

// An empty page address falls back to a page under this server, such as BaseUrl() followed by
// "account/1000".
QJsonObject TestServer::AccountAnswer(const Account& a) const {
  return {{"account", QJsonObject{{"email", a.email}, {"displayName", a.displayName}, {"id", a.id}}},
          {"statusFlag", a.statusFlag},
          {"accountPageAddress",
           a.accountPageAddress.isEmpty() ? BaseUrl() + QStringLiteral("account/%1").arg(a.id) : a.accountPageAddress}};
}

QJsonObject TestServer::SessionAnswer(const Account& account, const QString& token) const {
  QJsonObject answer = AccountAnswer(account);
  answer.insert("token", token);
  return answer;
}

HttpAnswer TestServer::Route(const HttpRequest& request, const QString& path) {
  const QByteArray& m = request.method;
  const auto body = BodyObject(request);
  if (path == "api/account/sign-in" && m == "POST") {
    if (!body || !body->value("email").isString() || !body->value("password").isString()) return BadBody();
    const auto it = accounts_.find(Key(body->value("email").toString()));
    // An unknown address and a wrong password share one answer, so a client cannot tell them
    // apart.
    if (it == accounts_.end() || it->password != body->value("password").toString()) {
      return Error(401, "invalid_credentials", "The e-mail address or the password is not right.");
    }
    return Json(200, SessionAnswer(*it, IssueToken(*it, it.key())));
  }
  if (path == "api/account/create" && m == "POST") {
    if (!body || !body->value("email").isString() || !body->value("password").isString()) return BadBody();
    const QString key = Key(body->value("email").toString());
    if (!key.contains('@')) return Error(400, "invalid_email", "This e-mail address cannot be used.");
    if (body->value("password").toString().size() < 10)
      return Error(400, "weak_password", "The password is too short.");
    // Has to precede accounts_[key] below, which would otherwise hand back the existing account
    // and let its id and password be overwritten.
    if (accounts_.contains(key))
      return Error(409, "email_taken", "An account with this e-mail address exists already.");
    Account& a = accounts_[key];
    a.id = nextId_++;
    a.email = body->value("email").toString().trimmed();
    a.password = body->value("password").toString();
    a.displayName = body->value("displayName").toString();
    return Json(200, SessionAnswer(a, IssueToken(a, key)));
  }
  if (path == "api/account/password-reset" && m == "POST") {
    if (!body || !body->value("email").isString()) return BadBody();
    resetRequests_.append(body->value("email").toString());
    while (resetRequests_.size() > options_.logLimit) resetRequests_.removeFirst();
    return NoContent();  // the same answer whether or not the account exists
  }
  // Must stay below sign-in, create and password-reset, which work without a token but share the
  // prefix. Those paths with another method also land here and get a 401, or a 405 when the bearer
  // is valid.
  if (path.startsWith(QLatin1String("api/account/")) || path.startsWith(QLatin1String("api/entries"))) {
    return HandleSignedIn(request, path, body);
  }
  if (path == "api/directory/lookup" && m == "POST") {
    if (!body || !body->value("codes").isArray()) return BadBody();
    // Tested after the body, so a malformed lookup gets its 400 even while the directory is
    // switched off.
    if (!directoryAvailable_) return Error(503, "directory_unavailable", "The directory cannot answer now.");
    QJsonArray hosts;
    for (const auto& v : body->value("codes").toArray()) {
      const auto it = hosts_.constFind(v.toString());
      // Unknown codes are left out without an error, so the list can be shorter than the one asked
      // for. Offline hosts are included, with "online" false.
      if (it == hosts_.cend()) continue;
      hosts.append(QJsonObject{{"code", it->code},
                               {"name", it->name},
                               {"address", it->address},
                               {"port", it->port},
                               {"online", it->online}});
    }
    return Json(200, QJsonObject{{"hosts", hosts}, {"scope", body->value("scope")}});
  }
  if (path == "api/host/identity" && m == "GET") {
    if (options_.identityCode.isEmpty()) return Error(404, "not_a_host", "No host answers here.");
    return Json(200, QJsonObject{{"code", options_.identityCode}, {"name", options_.identityName}});
  }
  if (path == "api/hosts/register" || path == "api/hosts/unregister")
    return HandleHostRegistration(request, path, body);
  // The code part may be empty or malformed on purpose: "api/hosts//endpoint" still matches and
  // gets the 400 for a bad code, not the general 404. The directory switch has no influence on
  // this call.
  static const QRegularExpression endpoint(QStringLiteral("^api/hosts/([^/]*)/endpoint$"));
  if (const auto match = endpoint.match(path); match.hasMatch() && m == "GET") {
    const QString code = match.captured(1);
    if (!IsCode(code)) return Error(400, "invalid_code", "A host code has nine digits.");
    const auto it = hosts_.constFind(code);
    if (it == hosts_.cend()) return Error(404, "unknown_host", "No host has this code.");
    if (!it->online) return Error(503, "host_offline", "The host is offline.");
    return Json(200, QJsonObject{{"code", code}, {"address", it->address}, {"port", it->port}});
  }
  return Error(404, "not_found", "This call does not exist.");
}

// The account's own calls and its entries, for a bearer of one of its tokens.
HttpAnswer TestServer::HandleSignedIn(const HttpRequest& request, const QString& path,
                                      const std::optional<QJsonObject>& body) {
  const QByteArray& m = request.method;
  Account* account = Authorised(request);
  if (!account) return Error(401, "invalid_token", "Please sign in again.");
  if (path == "api/account/sign-out" && m == "POST") {
    // Authorised has already matched "Bearer " and found the token, so cutting seven characters
    // gives the exact key. It leaves both containers, because a stale entry in tokenOrder_ would
    // go on counting towards the token limit.
    const QString token = QString::fromLatin1(request.headers.value("authorization").mid(7));
    tokens_.remove(token);
    tokenOrder_.removeOne(token);
    return NoContent();
  }
  if (path == "api/account/me" && m == "GET") return Json(200, AccountAnswer(*account));
  if (path == "api/account/link" && m == "POST") {
    // Without a prepared link, each call makes a new one with twelve random hex digits. They are
    // not stored, so nothing here can check them later.
    const QString url = account->linkUrl.isEmpty()
                            ? BaseUrl() + QStringLiteral("account/%1?link=%2").arg(account->id).arg(NewToken().left(12))
                            : account->linkUrl;
    return Json(200, QJsonObject{{"url", url}});
  }
  if (path == "api/entries" && m == "GET") {
    QJsonArray list;
    for (auto e = account->entries.cbegin(); e != account->entries.cend(); ++e)
      list.append(EntryJson(e.key(), e.value()));
    return Json(200, QJsonObject{{"entries", list}});
  }
  if (path.startsWith(QLatin1String("api/entries/"))) {
    // 12 is the length of "api/entries/".
    const QString code = path.mid(12);
    if (!IsCode(code)) return Error(400, "invalid_code", "A host code has nine digits.");
    if (m == "DELETE") {
      // Deleting an entry that is not there succeeds too, so a client may repeat the call.
      account->entries.remove(code);
      return NoContent();
    }
    if (m == "PUT") {
      // The code in the body must equal the one in the path; otherwise an entry could be stored
      // under a code its sender did not mean.
      if (!body || body->value("code").toString() != code) return BadBody();
      // Replaces the entry whole without comparing "updatedAt" with the stored one: the last write
      // wins, even when it carries an older time. Missing fields become an empty name, false and
      // 0.
      account->entries[code] = StoredEntry{body->value("displayName").toString(), body->value("isFavorite").toBool(),
                                           static_cast<qint64>(body->value("updatedAt").toDouble())};
      return NoContent();
    }
  }
  return Error(405, "not_allowed", "This call does not exist.");
}

HttpAnswer TestServer::HandleHostRegistration(const HttpRequest& request, const QString& path,
                                              const std::optional<QJsonObject>& body) {
  const QByteArray& m = request.method;
  if (m != "POST") return Error(405, "not_allowed", "This call does not exist.");
  const QByteArray header = request.headers.value("authorization");
  // With no host token configured every registration is refused, so an empty setting does not open
  // the call to everyone.
  if (options_.hostToken.isEmpty() || header != "Bearer " + options_.hostToken) {
    return Error(401, "invalid_token", "The host registration token was refused.");
  }
  if (!body || !IsCode(body->value("code").toString())) return BadBody();
  const QString code = body->value("code").toString();
  if (path == "api/hosts/unregister") {
    // The record stays and is only marked offline, so the endpoint call answers 503 "host_offline"
    // and not 404. The contains test keeps operator[] from creating a record for an unknown code.
    if (hosts_.contains(code)) hosts_[code].online = false;
    return NoContent();
  }
  // A missing or non-numeric port turns into -1 and fails the range check with the others.
  const int port = body->value("port").toInt(-1);
  if (port < 1 || port > 65535 || body->value("address").toString().isEmpty()) return BadBody();
  hosts_[code] = HostRecord{code, body->value("name").toString(), body->value("address").toString(), port, true};
  return NoContent();
}

}  // namespace testserver
