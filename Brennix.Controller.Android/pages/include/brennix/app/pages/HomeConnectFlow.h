#pragma once
// The home page's connect flow: a typed code or address, a card, a directory or
// local host, the gamepad's confirm or the automatic connection becomes one
// configured SessionClient handed to the shell. It owns the connect box and the
// page's status line (the layouts place them), the addresses that probes found
// and whether a connect or a probe is under way.
#include <functional>
#include <map>
#include <optional>

#include <QPointer>
#include <QString>

#include "brennix/app/pages/HomeContext.h"
#include "brennix/app/pages/HomeDirectory.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::pages {

// How the connect flow updates the saved entry.
struct ConnectOptions {
  bool ValueTyped = false;     // the secret was typed in the connect prompt just now
  bool RememberValue = false;  // store the secret in the saved entry
};

class HomeConnectFlow {
 public:
  static constexpr std::int64_t DirectAddressValidityMs = 15 * 60'000;  // minutes, not seconds
  static constexpr int CodeLength = 9;
  static constexpr int ConnectBoxMaxLength = 11;  // the longest text read as a code

  HomeConnectFlow(HomeContext& context, HomeDirectory& directory);
  ~HomeConnectFlow();
  HomeConnectFlow(const HomeConnectFlow&) = delete;
  HomeConnectFlow& operator=(const HomeConnectFlow&) = delete;

  shell::KitTextInput* ConnectBox() const { return connectBox_; }
  shell::KitLabel* StatusLine() const { return statusLine_; }

  void SubmitConnectBox();
  void ConnectByCode(const QString& code);
  void ShowConnectPrompt(const QString& code, const std::optional<QString>& message);
  void ConnectAsync(const QString& code, const QString& secret, ConnectOptions options);
  // The overlay in which an address is typed; its submit probes the address.
  void ShowAddressOverlay();
  // Resolves a typed address to a host and connects; the result tells whether a host answered.
  // `stop` ends the probe when whoever asked is gone; its answer is then dropped.
  Task<bool> ProbeAddressAsync(const QString& text, shell::KitLabel* statusLine, std::function<void()> onSuccess = {},
                               const CancellationToken& stop = {});
  std::optional<QString> GetDirectAddress(const QString& code) const;
  // A host's name from the directory or from a probe, when it has one of its own.
  std::optional<QString> LookupDisplayName(const QString& code) const;

  bool IsConnecting() const { return connectInFlight_; }
  bool IsProbing() const { return probesInFlight_ > 0; }

 private:
  struct KnownAddress {
    QString directAddress;
    QString displayName;
    std::int64_t storedAtMs = 0;
  };

  shell::KitTextInput* BuildTvCodeBox();
  // The stop of a probe started from the connect box: cancelled by the next one, by an
  // overlay opening and by leaving the page.
  CancellationToken StopBoxProbeWhenMovedOn();
  void FinishConnect(const QString& code, const QString& secret, ConnectOptions options);
  void RememberProvenHost(const QString& code, const KnownAddress& probe);

  HomeContext& context_;
  HomeDirectory& directory_;
  shell::KitLabel* statusLine_ = nullptr;
  shell::KitTextInput* connectBox_ = nullptr;
  std::map<QString, KnownAddress> directAddressCache_;
  std::map<QString, KnownAddress> pendingProbes_;
  bool connectInFlight_ = false;
  int probesInFlight_ = 0;
  std::shared_ptr<CancellationSource> boxProbeStop_;
  QPointer<QObject> boxProbeWatch_;
};

}  // namespace brennix::app::pages
