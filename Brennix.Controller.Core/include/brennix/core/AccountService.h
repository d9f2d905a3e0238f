#pragma once
// The user's account on the server: sign-in, account creation, sign-out, the
// password-reset e-mail, the account's web link and the synchronisation of saved
// entries. One instance per process (Shared()). Members are read as whole values
// from any thread; Changed is emitted on the thread that made the change.
//
// The sign-in token belongs to the server that issued it: it is kept only in
// protected form (SecretProtection), never logged, and dropped (signed out
// locally) as soon as the configured server address differs from its server.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "brennix/core/CoreHttpService.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/runtime/Async.h"

namespace brennix::core {

struct AccountProfile {
  QString Email;
  QString DisplayName;  // may be empty or blank: show Email then
  int Id = 0;
  bool operator==(const AccountProfile&) const = default;
  static AccountProfile FromJson(const QJsonValue& value);
};

// Result of SyncSavedEntriesAsync: whether the store changed, and how many entries
// the account holds.
struct SavedEntrySyncResult {
  bool Changed = false;
  int Count = 0;
  explicit operator bool() const { return Changed; }
  bool operator==(const SavedEntrySyncResult&) const = default;
};

class AccountService : public QObject {
  Q_OBJECT
 public:
  static inline const QString FileName = QStringLiteral("account.json");
  static inline const QString DefaultDeviceName = QStringLiteral("Brennix Controller");

  static AccountService& Shared();
  // A service of its own (tests); the application uses Shared().
  explicit AccountService(std::shared_ptr<CoreHttpService> http = nullptr);
  ~AccountService() override;

  static QString DeviceName();
  // An empty name keeps the default.
  static void SetDeviceName(const QString& name);

  // The effective server address (core settings, else the default).
  QString ServerAddress() const;
  std::optional<AccountProfile> CurrentAccount() const;
  bool IsSignedIn() const { return CurrentAccount().has_value(); }
  // The account's web page (an absolute http/https address) or empty.
  QString AccountPageAddress() const;
  // True while the account keeps its saved entries on the server.
  bool StatusFlag() const;

  // Both send the password: over plain http only to a loopback address; any other
  // http server faults with ApiRequestException (InsecureServerCode, a message for
  // the user) and nothing is sent.
  Task<void> SignInAsync(const QString& email, const QString& password, const CancellationToken& token);
  Task<void> CreateAccountAsync(const QString& email, const QString& password, const QString& displayName,
                                const CancellationToken& token);
  // Clears the local sign-in in every outcome (also when the server cannot be
  // reached); the server is told when it can be. Faults with the request's error
  // when the server did not hear it (its token then stays valid there); a server
  // that refuses the token counts as told. SignInKeptForRunOnly then says whether
  // the sign-out reached the account file.
  Task<void> SignOutAsync(const CancellationToken& token);
  // Renews the account state from the server; never faults (reports through
  // the members and Changed). A refused token signs out locally.
  Task<void> RefreshAsync();
  // Completes when no refresh is running, or after maxWait, whichever is first.
  Task<void> WaitUntilReadyAsync(std::chrono::milliseconds maxWait, const CancellationToken& token = {});
  Task<void> RequestPasswordResetAsync(const QString& email, const CancellationToken& token);
  // A web link for the signed-in account (absolute http/https only).
  Task<QString> GetAccountLinkAsync(const CancellationToken& token);
  // Brings the store and the account up to date with each other; {false, 0} while
  // signed out. The store must outlive the task.
  Task<SavedEntrySyncResult> SyncSavedEntriesAsync(SavedEntryStore& store, const CancellationToken& token);
  // Sends one entry (never its secret) to the account; nothing while signed out.
  Task<void> PushSavedEntryAsync(SavedEntryStore& store, const QString& code, bool afterConnection,
                                 const CancellationToken& token = {});

  // Re-reads the stored sign-in (tests, after changing the data folder).
  void Reload();
  // True when the account state as it stands did not reach the account file: a
  // write failed, the token could not be protected, or the file exists and cannot
  // be read (another owner's), which is then never written over. After a sign-in:
  // the next start is signed out. After a sign-out: the stored sign-in is still
  // there and comes back at the next start.
  bool SignInKeptForRunOnly() const { return unstored_; }

 signals:
  void Changed();

 private:
  struct State;
  // Continuations reach the service only through this, so none runs on a
  // destroyed service (the destructor clears it and waits for one in progress).
  struct Guard {
    std::recursive_mutex mutex;
    AccountService* self = nullptr;
  };
  class Self;
  std::shared_ptr<const State> Snapshot() const;
  // Replaces the state when it is still `expected` (null: unconditionally), then
  // persists and emits Changed when anything visible changed.
  bool Replace(const std::shared_ptr<const State>& expected, std::shared_ptr<const State> next);
  // Drops a sign-in that belongs to another server than the configured one.
  std::shared_ptr<const State> CheckServer();
  void Persist(const State& state);
  void ForgetIfRefused(const std::shared_ptr<const State>& used, std::exception_ptr error);
  // Sign-in and account creation: posts `body` to `path` and signs in with the
  // session it answers; `done` names what happened in the log.
  Task<void> StartSessionAsync(const QString& path, const QJsonObject& body, const CancellationToken& token,
                               const char* done);

  std::shared_ptr<Guard> guard_;
  std::shared_ptr<CoreHttpService> http_;
  mutable std::mutex mutex_;
  std::shared_ptr<const State> state_;
  QFuture<void> refresh_;
  bool refreshing_ = false;
  std::atomic<bool> unreadable_{false};  // the account file cannot be read: never written this run
  std::atomic<bool> unstored_{false};
};

// Helpers over server addresses for the account page.
class AccountLinks {
 public:
  // The web address to open for a server-side address: absolute http/https as it
  // is, a relative one resolved against the server address; empty otherwise.
  static QString GetWebUrl(const QString& address);
  static bool IsDefaultServer(const QString& serverAddress);
};

}  // namespace brennix::core
