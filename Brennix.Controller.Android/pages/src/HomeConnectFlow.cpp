// The connect flow: a typed code or address, a card, a directory or local host
// becomes one configured SessionClient handed to the shell.
#include <QCheckBox>
#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>

#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/client/SessionClient.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/HostEndpoints.h"
#include "PageTexts.h"

namespace brennix::app::pages {
namespace {

// A direct address stays direct whatever its port: the client reads the fragment.
QString MarkDirect(const QString& address) {
  QUrl url(address);
  url.setFragment(protocol::HostEndpoints::DirectFragment);
  return url.toString();
}

bool IsUsableServerAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

struct ConnectPromptState {
  QPointer<HomePage> page;
  QPointer<shell::ShellView> shell;
  QString code;
  shell::KitTextInput* secretInput = nullptr;
  shell::KitLabel* statusLine = nullptr;
  bool remember = false;
  bool submitted = false;

  void Submit() {
    if (!page || submitted) return;
    const QString secret = secretInput ? secretInput->text() : QString();
    if (secret.isEmpty()) {
      HomePage::SetStatusText(statusLine, texts::SecretMissing, true);
      return;
    }
    submitted = true;
    QPointer<HomePage> target = page;
    const QString typedCode = code;
    const ConnectOptions options{true, remember};
    if (shell) shell->CloseOverlay();
    if (target) target->ConnectAsync(typedCode, secret, options);
  }
};

}  // namespace

void HomePage::SubmitConnectBox() {
  const QString text = connectBox_->text();
  QString direct;
  if (protocol::HostEndpoints::TryParse(text.trimmed(), direct)) {
    ProbeAddressAsync(text, statusLine_);
    return;
  }
  // Only a code is held to eleven characters (nine digits, two separators): a
  // longer text is refused whole, never read as the code hidden in it.
  const QString trimmed = text.trimmed();
  if (trimmed.size() > ConnectBoxMaxLength) {
    const bool addressLike = trimmed.contains(QLatin1Char('.')) || trimmed.contains(QLatin1Char(':'));
    SetStatusText(statusLine_, addressLike ? texts::AddressUnreadable
                                           : texts::DigitCountLead + QString::number(CodeLength) + texts::DigitCountEnd,
                  true);
    return;
  }
  const QString digits = DigitsOnly(text);
  if (digits.size() != CodeLength) {
    SetStatusText(statusLine_, texts::DigitCountLead + QString::number(CodeLength) + texts::DigitCountEnd, true);
    return;
  }
  SetStatusText(statusLine_, QString(), false);
  startup::MainActivity::HideSoftKeyboard();
  ConnectByCode(digits);
}

void HomePage::ConnectByCode(const QString& code) {
  const QString secret = core::SavedEntry::GetSecret(store_.Get(code));
  if (!secret.isEmpty()) {
    ConnectAsync(code, secret, ConnectOptions{false, false});
    return;
  }
  ShowConnectPrompt(code, std::nullopt);
}

void HomePage::ShowConnectPrompt(const QString& code, const std::optional<QString>& message) {
  if (!shell_) return;
  const bool tv = shell::KitMode::IsTv();
  auto state = std::make_shared<ConnectPromptState>();
  state->page = this;
  state->shell = shell_;
  state->code = code;
  const auto entry = store_.Get(code);
  state->secretInput = tv ? shell::TvUiKit::PasswordBox(texts::SecretWatermark) : shell::UiKit::PasswordInput(texts::SecretWatermark);
  state->remember = entry && entry->ProtectedSecret.has_value();
  QCheckBox* rememberBox = nullptr;
  if (!tv) {
    rememberBox = new QCheckBox(texts::RememberText);
    rememberBox->setChecked(state->remember);
    QObject::connect(rememberBox, &QCheckBox::stateChanged, rememberBox,
                     [state](int checked) { state->remember = checked == Qt::Checked; });
  }
  state->statusLine = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  SetStatusText(state->statusLine, message.value_or(QString()), true);
  // One Enter handler: the kit's.
  shell::TvUiKit::OnEnter(state->secretInput, [state] { state->Submit(); });

  const QString description = entry ? texts::PromptSavedLead + shell::UiKit::FormatGroupedCode(code) + texts::PromptSavedEnd
                                    : texts::PromptGeneral;
  QString title;
  if (entry) {
    title = EntryDisplayName(*entry);
  } else {
    title = LookupDisplayName(code).value_or(shell::UiKit::FormatGroupedCode(code));
  }

  QWidget* content = nullptr;
  if (tv) {
    auto* submit = shell::TvUiKit::MakeFocusable(
        shell::TvUiKit::ActionButton(texts::ConnectText, [state] { state->Submit(); }, QStringLiteral("tv-primary"), icons::Connect));
    content = shell::TvUiKit::Stack(10, {shell::TvUiKit::SecondaryText(description), state->secretInput,
                                  shell::TvUiKit::ToggleRow(texts::RememberText, state->remember, [state](bool on) { state->remember = on; }),
                                  state->statusLine, submit});
  } else {
    content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* text = shell::UiKit::Text(description, QStringLiteral("body"));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(state->secretInput);
    column->addWidget(rememberBox);
    column->addWidget(state->statusLine);
    column->addWidget(shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), [state] { state->Submit(); }));
  }
  content->setProperty("connectPrompt", code);
  shell_->ShowOverlay(title, content);
  QPointer<shell::KitTextInput> input = state->secretInput;
  Post(this, [input, tv] {
    if (!input) return;
    input->setFocus(Qt::OtherFocusReason);
    startup::MainActivity::ShowSoftKeyboard(tv);
  });
}

void HomePage::ConnectAsync(const QString& code, const QString& secret, ConnectOptions options) {
  // One connect at a time: a second tap while one is being set up, or while a
  // session is shown, opens nothing.
  if (connectInFlight_ || (shell_ && shell_->IsSessionShown())) {
    startup::AppLog::Info("Connect to ", code, " ignored: another one is in progress");
    if (connectInFlight_ && shell_ && !shell_->IsSessionShown()) shell_->ShowToast(texts::ConnectBusy, false);
    return;
  }
  connectInFlight_ = true;
  Observe(
      account_->WaitUntilReadyAsync(core::TimeLimits::ConnectWait()), this,
      [this, code, secret, options] {
        connectInFlight_ = false;
        FinishConnect(code, secret, options);
      },
      [this](std::exception_ptr error) {
        connectInFlight_ = false;
        ReportFailure(texts::ConnectFailed, error);
      });
}

void HomePage::FinishConnect(const QString& code, const QString& secret, ConnectOptions options) {
  if (!shell_ || shell_->IsSessionShown()) return;
  std::optional<QString> direct = GetDirectAddress(code);
  const QString address = direct ? *direct : shell::ShellView::GetDefaultServerAddress();
  if (!IsUsableServerAddress(address)) {
    shell_->ShowToast(texts::InvalidServerAddress, true);
    return;
  }
  const auto entry = store_.Get(code);
  std::optional<QString> name;
  if (entry && !entry->DisplayName.isEmpty()) name = entry->DisplayName;
  if (!name) name = LookupDisplayName(code);

  bool storeWritten = false;
  if (options.RememberValue) {
    if (!store_.Save(code, name.value_or(code), secret, true)) shell_->ShowToast(texts::SecretNotRemembered, true);
    storeWritten = true;
  } else if (options.ValueTyped && entry && entry->ProtectedSecret.has_value()) {
    if (!store_.Save(code, entry->DisplayName, std::nullopt, false)) shell_->ShowToast(texts::SecretNotForgotten, true);
    storeWritten = true;
  }
  const core::SavedEntry record = store_.MarkUsed(code, name.value_or(QString()));
  const core::CoreSettings settings = settings_.Current();
  const startup::LocalPreferences preferences = startup::LocalPreferences::Load();
  if (direct) startup::AppLog::Info("Connecting to ", code, " directly at ", QUrl(address).host());

  auto client = std::make_shared<client::SessionClient>(direct ? MarkDirect(address) : address, code,
                                                        client::SecretHolder{secret}, startup::AppBootstrap::GetDeviceModelName(),
                                                        direct ? std::nullopt : record.HostValue);
  client->SetConnectionOption(settings.SessionFlag);
  client->SetInitialHostMode(preferences.HostMode());
  const std::uint8_t rate = startup::AppBootstrap::GetRoundedRefreshRate();
  client->SetDisplayRefreshRate(rate);
  if (rate > 0) {
    startup::AppLog::Info("Display refresh rate ", static_cast<int>(rate), " Hz");
  } else {
    startup::AppLog::Info("Display refresh rate unknown");
  }
  // One codec preference: the one the session page keeps.
  (void)client->SetOptionCode(startup::LocalPreferences::NormalizeClientOptionCode(preferences.ClientOptionCode));

  // The store serialises its own access; the handler runs on the client's thread.
  client->EntryValueReceived.Add([code](const QString& value) { core::SavedEntryStore().SetReceivedValue(code, value); });
  // A probed address is remembered only once the host has proved it knows the
  // secret (the session got past authentication).
  if (direct) {
    auto probe = pendingProbes_.find(code);
    if (probe != pendingProbes_.end()) {
      const PendingProbe pending = probe->second;
      pendingProbes_.erase(probe);
      QPointer<HomePage> guard(this);
      auto remembered = std::make_shared<std::atomic<bool>>(false);
      client->ConnectionStateChanged.Add([guard, code, pending, remembered](std::int32_t state) {
        if (state != client::SessionClient::StateWaitingForVideo && state != client::SessionClient::StateStreaming) return;
        if (remembered->exchange(true)) return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, code, pending] {
          if (guard) guard->RememberProvenHost(code, pending);
        }, Qt::QueuedConnection);
      });
    }
  }
  connectBox_->clear();
  shell_->OpenSession(client, EntryDisplayName(record));
  if (storeWritten) {
    UpdateEntryAsync(code);
  } else {
    RefreshStatusAsync();
  }
}

void HomePage::RememberProvenHost(const QString& code, const PendingProbe& probe) {
  directAddressCache_[code] = DirectCacheEntry{probe.directAddress, probe.displayName, NowMs()};
}

Task<bool> HomePage::ProbeAddressAsync(const QString& text, shell::KitLabel* statusLine, std::function<void()> onSuccess,
                                       const CancellationToken& stop) {
  const QString trimmed = text.trimmed();
  QString directAddress;
  if (!protocol::HostEndpoints::TryParse(trimmed, directAddress)) {
    SetStatusText(statusLine, texts::AddressUnreadable, true);
    return FromResult(false);
  }
  SetStatusText(statusLine, texts::ProbingLead + trimmed + texts::ProbingEnd, false);
  auto limit = std::make_shared<CancellationSource>(CancellationSource::Linked(stop));
  limit->CancelAfter(core::TimeLimits::Probe());
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  ++probesInFlight_;
  auto finish = [this, promise](bool found) {
    if (promise->future().isFinished()) return;  // a failing connect after the answer reports here again
    --probesInFlight_;
    promise->addResult(found);
    promise->finish();
  };
  QPointer<shell::KitLabel> status = statusLine;
  Observe(
      directory_.ProbeAsync(directAddress, limit->Token()), this,
      [this, limit, finish, status, trimmed, directAddress, onSuccess, stop](const std::optional<core::HostStatus>& host) {
        // Whoever asked is gone (the address overlay closed): an answer now would
        // act on whatever is on screen instead.
        if (stop.IsCancellationRequested()) {
          finish(false);
          return;
        }
        if (!host) {
          SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
          finish(false);
          return;
        }
        // Used for this one connect; kept for later ones only once the host proved itself.
        pendingProbes_[host->Code] = PendingProbe{directAddress, host->DisplayName, NowMs()};
        SetStatusText(status, QString(), false);
        startup::MainActivity::HideSoftKeyboard();
        if (onSuccess) onSuccess();
        finish(true);
        ConnectByCode(host->Code);
      },
      [this, limit, finish, status, trimmed, stop](std::exception_ptr error) {
        if (stop.IsCancellationRequested()) {
          finish(false);
          return;
        }
        // A probe that runs out of time must not leave "looking for" on screen.
        try {
          if (error) std::rethrow_exception(error);
        } catch (const OperationCanceled&) {
          SetStatusText(status, texts::ProbeFailedLead + trimmed + texts::ProbeFailedEnd, true);
        } catch (const std::exception& e) {
          startup::AppLog::Failure("Address probe failed", e);
          SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
        } catch (...) {
          SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
        }
        finish(false);
      });
  return promise->future();
}

std::optional<QString> HomePage::GetDirectAddress(const QString& code) const {
  // A probed address waiting for its connect ages like a proven one.
  auto pending = pendingProbes_.find(code);
  if (pending != pendingProbes_.end() && NowMs() - pending->second.storedAtMs <= DirectAddressValidityMs) {
    return pending->second.directAddress;
  }
  auto cached = directAddressCache_.find(code);
  if (cached != directAddressCache_.end() && NowMs() - cached->second.storedAtMs <= DirectAddressValidityMs) {
    return cached->second.directAddress;
  }
  const QList<core::LocalHost> fresh = FreshDirectoryResults();
  const core::LocalHost* local = nullptr;
  for (const auto& host : fresh) {
    if (host.Code == code) {
      local = &host;
      break;
    }
  }
  if (!local) return std::nullopt;
  // The server path wins, but only by what its latest answer says.
  if (serverHosts_ && serverHostsCurrent_) {
    for (const auto& host : *serverHosts_) {
      if (host.Code == code && host.Online()) return std::nullopt;
    }
  }
  const QString url = protocol::HostEndpoints::BuildDirectUrl(local->Address, protocol::HostEndpoints::DirectPort);
  if (url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace brennix::app::pages
