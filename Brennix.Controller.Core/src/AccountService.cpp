/*
 * Keeps the user's sign-in to the account server: obtains it, stores it, refreshes it and uses its
 * token for links and saved entries. The sign-in is an immutable State behind a shared pointer;
 * readers take a Snapshot, and changes after loading go through Replace, which swaps the pointer,
 * stores the file and emits Changed. Requests that need the token start with CheckServer and keep
 * the State they used, so that a late answer can be matched against the current one. Continuations
 * reach the service through a guard that the destructor clears. Locks nest in the order guard,
 * storage lock, mutex_.
 */
#include "brennix/core/AccountService.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "JsonFileStorage.h"
#include "brennix/core/CorePaths.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/SecretProtection.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/ServerAddress.h"
#include "brennix/runtime/Log.h"

namespace brennix::core {

using protocol::ServerAddress;

namespace {
constexpr const char* kTag = "Account";
// Persist seals and Reload unseals with this same purpose, so the two must stay in step.
const QString kTokenPurpose = QStringLiteral("account-token");
// Bounds the uploads of one sync: with 620 entries to push, 500 are sent and the loop stops at the
// 501st.
constexpr int kMaxPushes = 500;

// The mutex and the name are function statics, made on first call, so neither depends on the order
// in which other files initialise their globals.
std::mutex& DeviceNameMutex() {
  static std::mutex mutex;
  return mutex;
}
QString& DeviceNameSlot() {
  static QString name;
  return name;
}

// An absolute http/https address, else empty.
QString WebAddressOrEmpty(const QString& text) {
  // Strict parsing rejects malformed text instead of repairing it. QUrl lowercases the scheme, so
  // the comparisons below also accept HTTPS in capitals; text without a scheme counts as relative
  // and gives empty.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    return {};
  }
  return url.toString(QUrl::FullyEncoded);
}

// Serves both the sign-in and the refresh answers. A missing token is read as empty here;
// StartSessionAsync rejects that, while RefreshAsync ignores the field and keeps the token it
// already has.
struct SessionAnswer {
  QString Token;
  AccountProfile Account;
  bool StatusFlag = false;
  QString PageAddress;
  static SessionAnswer FromJson(const QJsonValue& value) {
    const QJsonObject o = json::Object(value);
    SessionAnswer a;
    a.Token = json::OptionalString(o, "token").value_or(QString());
    a.Account = AccountProfile::FromJson(o.value("account"));
    a.StatusFlag = json::Bool(o, "statusFlag", false);
    a.PageAddress = WebAddressOrEmpty(json::OptionalString(o, "accountPageAddress").value_or(QString()));
    return a;
  }
};

struct LinkAnswer {
  QString Url;
  static LinkAnswer FromJson(const QJsonValue& value) {
    const QString url = WebAddressOrEmpty(json::String(json::Object(value), "url"));
    // A link that fails the address check is an error rather than an empty result, so callers of
    // GetAccountLinkAsync never receive an empty address.
    if (url.isEmpty()) throw JsonShapeError("the link is not an http or https address");
    return {url};
  }
};

struct EntriesAnswer {
  std::vector<AccountEntry> Entries;
  static EntriesAnswer FromJson(const QJsonValue& value) {
    EntriesAnswer a;
    for (const QJsonValue& v : json::Array(json::Object(value), "entries")) {
      const QJsonObject e = json::Object(v);
      a.Entries.push_back(AccountEntry{json::String(e, "code"),
                                       json::OptionalString(e, "displayName").value_or(QString()),
                                       json::Bool(e, "isFavorite", false), json::Int64(e, "updatedAt", 0)});
    }
    return a;
  }
};

QJsonObject ToJson(const AccountEntry& e) {
  // Never the access secret: the account holds names and flags only.
  return {{"code", e.Code},
          {"displayName", e.DisplayName},
          {"isFavorite", e.IsFavorite},
          {"updatedAt", static_cast<double>(e.UpdatedAt)}};
}

template <class T>
T Await(QFuture<T> future) {
  // Blocks the calling thread and rethrows an exception stored in the future, so a failed request
  // leaves the caller's sequence at this point.
  future.waitForFinished();
  if constexpr (!std::is_void_v<T>) return future.result();
}

// A password goes to the server only encrypted, or to this device itself: plain
// http is accepted for a loopback address (a local test server) and nothing else.
std::optional<ApiRequestException> RefusedForPassword(const QString& server) {
  const QUrl url(server);
  if (url.scheme() != QLatin1String("http")) return std::nullopt;  // https, or refused by the request layer
  const QString host = url.host();
  const QHostAddress address(host);
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address.isLoopback()) return std::nullopt;
  log::Warn(kTag, "sign-in refused: the server ", url.host().toStdString(), " is plain http");
  return ApiRequestException(
      0, ApiRequestException::InsecureServerCode,
      QStringLiteral("The server address %1 is not secure (http): your password would be sent "
                     "unencrypted. Use the server's https address to sign in.")
          .arg(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                   .toString()));
}
}  // namespace

// Not modified once it has been published in state_; a change builds a new State. Holders of an
// older pointer can therefore read it without a lock, and pointer equality tells whether the
// sign-in was replaced meanwhile.
struct AccountService::State {
  QString Server;  // the server the token came from
  QString Token;   // in memory only; stored protected
  std::optional<AccountProfile> Account;
  bool StatusFlag = false;
  QString PageAddress;

  // Leaves out Token on purpose: a new token alone has to be stored, but gives listeners of
  // Changed nothing new to show.
  bool SameVisible(const State& o) const {
    return Server == o.Server && Account == o.Account && StatusFlag == o.StatusFlag && PageAddress == o.PageAddress;
  }
};

AccountProfile AccountProfile::FromJson(const QJsonValue& value) {
  const QJsonObject o = json::Object(value);
  return {json::String(o, "email"), json::OptionalString(o, "displayName").value_or(QString()), json::Int(o, "id")};
}

// Holds the guard for the scope of a continuation; throws when the service is gone.
class AccountService::Self {
 public:
  // lock_ is declared before self_ and so is initialised first: the pointer is read only under the
  // mutex. If the constructor throws, the finished lock_ is destroyed and the mutex is released.
  explicit Self(const std::shared_ptr<Guard>& guard) : lock_(guard->mutex), self_(guard->self) {
    if (!self_) throw OperationCanceled("the account service was destroyed");
  }
  AccountService* operator->() const { return self_; }

 private:
  std::lock_guard<std::recursive_mutex> lock_;
  AccountService* self_;
};

AccountService& AccountService::Shared() {
  static AccountService* instance = new AccountService(CoreHttpService::Shared());  // lives as long as the process
  return *instance;
}

AccountService::AccountService(std::shared_ptr<CoreHttpService> http)
    : guard_(std::make_shared<Guard>()),
      http_(http ? std::move(http) : CoreHttpService::Shared()),
      state_(std::make_shared<State>()) {
  // Set before Reload, and before any request can start, because continuations treat a null self
  // as a destroyed service.
  guard_->self = this;
  Reload();
}

AccountService::~AccountService() {
  // Waits for a continuation that holds the guard on another thread; those that come later find
  // null and do not touch the service.
  std::lock_guard lock(guard_->mutex);
  guard_->self = nullptr;
}

QString AccountService::DeviceName() {
  std::lock_guard lock(DeviceNameMutex());
  // Returns a copy made under the lock; DefaultDeviceName stands in until a name has been set.
  return DeviceNameSlot().trimmed().isEmpty() ? DefaultDeviceName : DeviceNameSlot();
}

void AccountService::SetDeviceName(const QString& name) {
  // A blank name is ignored and the earlier one stays. Others are trimmed and then cut to 100
  // characters.
  if (name.trimmed().isEmpty()) return;
  std::lock_guard lock(DeviceNameMutex());
  DeviceNameSlot() = name.trimmed().left(100);
}

QString AccountService::ServerAddress() const {
  return ServerAddress::OrDefault(CoreSettingsStore().Current().ServerAddress);
}

// Each getter below takes its own snapshot, so two getter calls in a row may see different
// sign-ins. Code that needs several fields together should hold one snapshot.
std::shared_ptr<const AccountService::State> AccountService::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<AccountProfile> AccountService::CurrentAccount() const { return Snapshot()->Account; }
QString AccountService::AccountPageAddress() const { return Snapshot()->PageAddress; }
bool AccountService::StatusFlag() const { return Snapshot()->StatusFlag; }

// Builds the state from the file and publishes it in one step. A missing file, a token that cannot
// be unsealed or a missing account object all end as signed out; none of these sets unreadable_.
void AccountService::Reload() {
  auto next = std::make_shared<State>();
  unreadable_ = false;
  unstored_ = false;
  try {
    std::lock_guard lock(storage::Lock());
    const QString path = CorePaths::FilePath(FileName);
    if (const auto o = storage::ReadObject(path, kTag)) {
      try {
        const auto sealed = json::OptionalString(*o, "protectedToken");
        const auto token = sealed ? SecretProtection::Unprotect(*sealed, kTokenPurpose) : std::nullopt;
        if (token && o->value("account").isObject()) {
          next->Server = json::String(*o, "server");
          next->Token = *token;
          next->Account = AccountProfile::FromJson(o->value("account"));
          next->StatusFlag = json::Bool(*o, "statusFlag", false);
          next->PageAddress = WebAddressOrEmpty(json::OptionalString(*o, "accountPageAddress").value_or(QString()));
        } else if (sealed) {
          log::Info(kTag, "the stored sign-in cannot be read back; signed out");
        }
      } catch (const JsonShapeError& e) {
        storage::MoveAside(path, kTag, e.what());
        // The exception may have come after some fields were filled, for instance Server and Token
        // before a malformed account, so the half-built state is thrown away.
        next = std::make_shared<State>();
      }
    }
  } catch (const std::exception& e) {
    // From here until the next Reload, Persist leaves the file alone, so a file that may still
    // hold a good sign-in is not overwritten.
    unreadable_ = true;
    unstored_ = true;
    log::Failure(
        kTag, "stored sign-in could not be read; the file is left as it is and a sign-in lasts for this run only", e);
  }
  {
    std::lock_guard lock(mutex_);
    state_ = next;
  }
  // Runs after the block above has given mutex_ back, since CheckServer takes it again through
  // Snapshot.
  CheckServer();
}

// Called by Replace with the storage lock held. Signed out, the object has neither protectedToken
// nor account, which Reload reads as signed out. Failures do not reach the caller; they are logged
// and recorded in unstored_.
void AccountService::Persist(const State& state) {
  QJsonObject o{{"server", state.Server}, {"statusFlag", state.StatusFlag}, {"accountPageAddress", state.PageAddress}};
  bool sealedWhole = true;
  if (state.Account && !state.Token.isEmpty()) {
    const auto sealed = SecretProtection::Protect(state.Token, kTokenPurpose);
    if (sealed) {
      o.insert("protectedToken", *sealed);
      o.insert("account", QJsonObject{{"email", state.Account->Email},
                                      {"displayName", state.Account->DisplayName},
                                      {"id", state.Account->Id}});
    } else {
      // The file is still written, without token and account, so an earlier sign-in does not
      // remain in it; unstored_ then tells that this one will not survive a restart.
      sealedWhole = false;
      log::Warn(kTag, "the sign-in could not be protected; it is not kept for the next start");
    }
  }
  if (unreadable_) {
    unstored_ = true;
    log::Warn(kTag, "the sign-in is kept for this run only: ", FileName, " cannot be read");
    return;
  }
  try {
    const QString path = CorePaths::FilePath(FileName);
    storage::FileLock fileLock(path);
    if (!fileLock.Held()) throw std::runtime_error("its lock file cannot be made");
    try {
      storage::WriteObject(path, o);
    } catch (const std::exception&) {
      // Signed out, the file keeps nothing worth having: no file says the same,
      // and a full disk still lets it go.
      if (state.Account || (QFile::exists(path) && !QFile::remove(path))) throw;
      log::Warn(kTag, "the sign-out is stored by removing ", FileName, ": it could not be written");
    }
    unstored_ = !sealedWhole;
  } catch (const std::exception& e) {
    unstored_ = true;
    log::Failure(kTag, "the account state could not be stored; it lasts for this run only", e);
  }
}

// The single way to change the state after loading. A non-null expected makes it a
// compare-and-swap: if another sign-in or a sign-out came first, nothing changes and the result is
// false. Null replaces whatever is there.
bool AccountService::Replace(const std::shared_ptr<const State>& expected, std::shared_ptr<const State> next) {
  bool visible = false;
  {
    std::lock_guard storageLock(storage::Lock());  // keeps the file in the order of the changes
    {
      std::lock_guard lock(mutex_);
      // Compares pointers, not contents: an equal State built separately does not match.
      if (expected && state_ != expected) return false;
      visible = !state_->SameVisible(*next);
      const bool tokenChanged = state_->Token != next->Token;
      state_ = next;
      // The new pointer is already in place here; only the file write and the signal are skipped
      // when nothing differs, as after a refresh that confirms the same account.
      if (!visible && !tokenChanged) return true;
    }
    // mutex_ is free again, so readers need not wait for the disk, while the storage lock still
    // keeps a later change from writing its file first.
    Persist(*next);
  }
  // Emitted after the storage lock and mutex_ are released, so a slot can call the getters or
  // start another change.
  if (visible) emit Changed();
  return true;
}

// Ties a sign-in to the server that issued it, so that its token is not sent to a newly configured
// one. Callers use the returned State, not an earlier snapshot.
std::shared_ptr<const AccountService::State> AccountService::CheckServer() {
  auto current = Snapshot();
  if (!current->Account) return current;
  const QString configured = ServerAddress();
  if (current->Server == configured) return current;
  log::Info(kTag, "the server address changed; the sign-in of the previous server is dropped");
  // Passing current protects a sign-in that completed since the snapshot; in that case Replace
  // does nothing and the fresh Snapshot returns the newer state.
  Replace(current, std::make_shared<State>());
  return Snapshot();
}

// Signs out only for an authentication error and only if used is still the current state, so a
// refusal of an old token cannot end a newer sign-in. Other errors, such as a timeout, keep the
// account.
void AccountService::ForgetIfRefused(const std::shared_ptr<const State>& used, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiRequestException& e) {
    if (e.IsAuthenticationError()) {
      log::Info(kTag, "the server refused the sign-in (", e.StatusCode(), "); signed out");
      Replace(used, std::make_shared<State>());
    }
  } catch (...) {
  }
}

Task<void> AccountService::SignInAsync(const QString& email, const QString& password, const CancellationToken& token) {
  // The email is trimmed but the password goes as typed, since spaces may belong to it.
  const QJsonObject body{{"email", email.trimmed()}, {"password", password}, {"deviceName", DeviceName()}};
  return StartSessionAsync("api/account/sign-in", body, token, "signed in");
}

Task<void> AccountService::CreateAccountAsync(const QString& email, const QString& password, const QString& displayName,
                                              const CancellationToken& token) {
  const QJsonObject body{{"email", email.trimmed()},
                         {"password", password},
                         {"displayName", displayName.trimmed()},
                         {"deviceName", DeviceName()}};
  return StartSessionAsync("api/account/create", body, token, "created and signed in");
}

// Shared by sign-in and account creation. The continuation keeps the done pointer until the answer
// arrives, so it must outlive the request; both callers pass string literals.
Task<void> AccountService::StartSessionAsync(const QString& path, const QJsonObject& body,
                                             const CancellationToken& token, const char* done) {
  const QString server = ServerAddress();
  // Checked before the request is built, so a refused password does not leave the device.
  if (auto refused = RefusedForPassword(server)) return FromException<void>(std::make_exception_ptr(*refused));
  return http_->SendJsonAsync<SessionAnswer>(HttpMethod::Post, server, path, std::nullopt, body, token)
      .then(QtFuture::Launch::Sync, Continued([guard = guard_, server, done](std::optional<SessionAnswer> answer) {
              Self self(guard);
              if (answer->Token.isEmpty()) throw CoreHttpService::InvalidAnswer(200);
              auto next = std::make_shared<State>();
              // Records the address the request went to, not the current setting: if the setting
              // changed meanwhile, the next CheckServer drops this sign-in.
              next->Server = server;
              next->Token = answer->Token;
              next->Account = answer->Account;
              next->StatusFlag = answer->StatusFlag;
              next->PageAddress = answer->PageAddress;
              self->Replace(nullptr, next);
              log::Info(kTag, "account ", answer->Account.Id, " ", done);
            }));
}

Task<void> AccountService::SignOutAsync(const CancellationToken& token) {
  const auto used = CheckServer();
  if (!used->Account) return CompletedTask();
  // Local state goes first: the user is signed out here whatever the server says.
  Replace(nullptr, std::make_shared<State>());
  // The request still has the token because used keeps the old State alive after Replace.
  auto send = http_->SendJsonAsync<AccountProfile>(HttpMethod::Post, used->Server, "api/account/sign-out", used->Token,
                                                   std::nullopt, token, true);
  // A server that did not hear it still honours the token: the caller learns so.
  // One that refuses the token has ended that sign-in already.
  return send.then(QtFuture::Launch::Sync, Continued([](QFuture<std::optional<AccountProfile>> done) {
                     try {
                       done.waitForFinished();
                       (void)done.result();
                     } catch (const ApiRequestException& e) {
                       if (e.IsAuthenticationError()) return;
                       log::Failure(kTag, "the server was not told of the sign-out", e);
                       throw;
                     } catch (const std::exception& e) {
                       log::Failure(kTag, "the server was not told of the sign-out", e);
                       throw;
                     }
                   }));
}

// Concurrent calls share one request: while refreshing_ is set, callers get the same future. It
// completes normally even when the refresh fails, so its end says nothing about success.
Task<void> AccountService::RefreshAsync() {
  const auto used = CheckServer();
  if (!used->Account) return CompletedTask();
  auto ready = std::make_shared<QPromise<void>>();
  {
    std::lock_guard lock(mutex_);
    if (refreshing_) return refresh_;
    refreshing_ = true;
    refresh_ = ready->future();
    ready->start();
  }
  // The limit is 20000 ms times the scale, so 2000 ms at a scale of 0.1. The continuation captures
  // it to keep the source alive until the answer.
  auto limit = std::make_shared<CancellationSource>(TimeLimits::RefreshInterval());
  // The chain may complete at once (a bad address): no lock is held here.
  http_
      ->SendJsonAsync<SessionAnswer>(HttpMethod::Get, used->Server, "api/account/me", used->Token, std::nullopt,
                                     limit->Token())
      .then(QtFuture::Launch::Sync,
            Continued([guard = guard_, used, limit, ready](QFuture<std::optional<SessionAnswer>> done) {
              // Self is not used here because it throws when the service is gone, and ready must
              // be finished in that case too or its waiters would hang.
              std::lock_guard hold(guard->mutex);
              AccountService* self = guard->self;
              if (!self) {
                brennix::Finish(*ready);
                return;
              }
              try {
                done.waitForFinished();
                const auto answer = done.result();
                // Starts from a copy of used to keep its server and token; passing used to Replace
                // discards the answer if the user signed out or in again meanwhile.
                auto next = std::make_shared<State>(*used);
                next->Account = answer->Account;
                next->StatusFlag = answer->StatusFlag;
                next->PageAddress = answer->PageAddress;
                self->Replace(used, next);
              } catch (const std::exception& e) {
                log::Failure(kTag, "account refresh failed", e);
                self->ForgetIfRefused(used, std::current_exception());
              }
              {
                // Cleared before ready is finished, so a waiter woken by it can start a new
                // refresh instead of being handed the finished one.
                std::lock_guard inner(self->mutex_);
                self->refreshing_ = false;
              }
              brennix::Finish(*ready);
            }));
  return ready->future();
}

// Waits for a running refresh, and completes at once if there is none. Running out of time is not
// an error: the result completes normally, and only cancellation through the token gives it an
// exception.
Task<void> AccountService::WaitUntilReadyAsync(std::chrono::milliseconds maxWait, const CancellationToken& token) {
  QFuture<void> pending;
  {
    std::lock_guard lock(mutex_);
    if (!refreshing_) return CompletedTask();
    pending = refresh_;
  }
  struct Shared {
    QPromise<void> promise;
    std::atomic<bool> done{false};
    CancellationRegistration registration;
    void Finish(std::exception_ptr error = nullptr) {
      // The timer, the token and the refresh may all get here, from different threads. The atomic
      // exchange lets the first one complete the promise and turns the others into no-ops.
      if (done.exchange(true)) return;
      if (error) promise.setException(error);
      // The qualified name is needed because the member Finish hides the namespace function.
      brennix::Finish(promise);
    }
  };
  auto shared = std::make_shared<Shared>();
  auto result = shared->promise.future();
  shared->promise.start();
  TimerQueue::Instance().Schedule(maxWait, [shared] { shared->Finish(); });
  std::weak_ptr<Shared> weak = shared;  // the token must not keep the wait alive
  shared->registration = token.Register([weak] {
    if (auto alive = weak.lock()) alive->Finish(std::make_exception_ptr(OperationCanceled()));
  });
  // The timer is left to run out (Finish is idempotent) rather than cancelled: a
  // cancel racing the timer thread's wait on that deadline reads a freed entry.
  pending.then(QtFuture::Launch::Sync, Continued([shared] { shared->Finish(); }));
  return result;
}

// Needs no sign-in and sends no token. The answer's content is dropped; a failure still reaches
// the caller through the returned future.
Task<void> AccountService::RequestPasswordResetAsync(const QString& email, const CancellationToken& token) {
  return http_
      ->SendJsonAsync<AccountProfile>(HttpMethod::Post, ServerAddress(), "api/account/password-reset", std::nullopt,
                                      QJsonObject{{"email", email.trimmed()}}, token, true)
      .then(QtFuture::Launch::Sync, Continued([](std::optional<AccountProfile>) {}));
}

Task<QString> AccountService::GetAccountLinkAsync(const CancellationToken& token) {
  const auto used = CheckServer();
  if (!used->Account) {
    // Made locally without a request, but with status 401, so callers can handle it like a refusal
    // by the server.
    return FromException<QString>(std::make_exception_ptr(
        ApiRequestException(401, QStringLiteral("not_signed_in"), QStringLiteral("Please sign in first."))));
  }
  return http_
      ->SendJsonAsync<LinkAnswer>(HttpMethod::Post, used->Server, "api/account/link", used->Token, std::nullopt, token)
      .then(QtFuture::Launch::Sync,
            Continued([guard = guard_, used](QFuture<std::optional<LinkAnswer>> done) -> QString {
              try {
                done.waitForFinished();
                return done.result()->Url;
              } catch (...) {
                // The temporary Self holds the guard for this one call. If the service is gone,
                // its OperationCanceled replaces the request's error.
                Self(guard)->ForgetIfRefused(used, std::current_exception());
                throw;
              }
            }));
}

// Runs in order: fetch, merge, send removals, push. A failure at any step skips the rest but keeps
// what was already merged. The task uses store through a plain pointer, so the store must outlive
// it.
Task<SavedEntrySyncResult> AccountService::SyncSavedEntriesAsync(SavedEntryStore& store,
                                                                 const CancellationToken& token) {
  const auto used = CheckServer();
  if (!used->Account) return FromResult(SavedEntrySyncResult{});
  auto http = http_;
  SavedEntryStore* target = &store;
  return RunAsync([guard = guard_, http, used, target, token]() -> SavedEntrySyncResult {
    try {
      const auto remote = Await(http->SendJsonAsync<EntriesAnswer>(HttpMethod::Get, used->Server, "api/entries",
                                                                   used->Token, std::nullopt, token));
      std::vector<AccountEntry> toPush;
      SavedEntrySyncResult result;
      result.Changed = target->MergeFromAccount(remote->Entries, toPush);
      // Counts the entries the server sent, not the pushed ones: 12 received and 3 to push give
      // 12.
      result.Count = static_cast<int>(remote->Entries.size());
      for (const auto& [code, removedAt] : target->PendingRemovals()) {
        Await(http->SendJsonAsync<AccountProfile>(HttpMethod::Delete, used->Server,
                                                  "api/entries/" + CoreHttpService::Segment(code), used->Token,
                                                  std::nullopt, token, true));
        // Forgotten only after the server accepted the deletion; if the request throws, the
        // removal stays pending for a later sync.
        target->ForgetRemoval(code, removedAt);
      }
      int pushed = 0;
      for (const AccountEntry& e : toPush) {
        if (++pushed > kMaxPushes) break;
        Await(http->SendJsonAsync<AccountProfile>(HttpMethod::Put, used->Server,
                                                  "api/entries/" + CoreHttpService::Segment(e.Code), used->Token,
                                                  ToJson(e), token, true));
      }
      return result;
    } catch (...) {
      Self(guard)->ForgetIfRefused(used, std::current_exception());
      throw;
    }
  });
}

Task<void> AccountService::PushSavedEntryAsync(SavedEntryStore& store, const QString& code, bool afterConnection,
                                               const CancellationToken& token) {
  (void)afterConnection;  // the entry's whole state goes up either way
  const auto used = CheckServer();
  if (!used->Account) return CompletedTask();
  // Read before the request starts, so the store is not needed afterwards. A code the store gives
  // no entry for completes without a request.
  const auto entry = store.ToAccountEntry(code);
  if (!entry) return CompletedTask();
  return http_
      ->SendJsonAsync<AccountProfile>(HttpMethod::Put, used->Server, "api/entries/" + CoreHttpService::Segment(code),
                                      used->Token, ToJson(*entry), token, true)
      .then(QtFuture::Launch::Sync, Continued([guard = guard_, used](QFuture<std::optional<AccountProfile>> done) {
              try {
                done.waitForFinished();
              } catch (...) {
                Self(guard)->ForgetIfRefused(used, std::current_exception());
                throw;
              }
            }));
}

// Turns an address into an absolute web address, resolving a relative path against the configured
// server. Other schemes give empty, and so does text starting with two slashes, which would name a
// different host.
QString AccountLinks::GetWebUrl(const QString& address) {
  const QString text = address.trimmed();
  if (text.isEmpty()) return {};
  const QString absolute = WebAddressOrEmpty(text);
  if (!absolute.isEmpty()) return absolute;
  const QUrl relative(text, QUrl::StrictMode);
  if (!relative.isValid() || !relative.scheme().isEmpty() || text.startsWith(QLatin1String("//"))) return {};
  const QUrl base(AccountService::Shared().ServerAddress());
  return WebAddressOrEmpty(base.resolved(relative).toString(QUrl::FullyEncoded));
}

// An address that normalizes to nothing counts as the default server.
bool AccountLinks::IsDefaultServer(const QString& serverAddress) {
  const QString normalized = ServerAddress::Normalize(serverAddress);
  return normalized.isEmpty() || normalized == ServerAddress::Normalize(ServerAddress::Default());
}

}  // namespace brennix::core
