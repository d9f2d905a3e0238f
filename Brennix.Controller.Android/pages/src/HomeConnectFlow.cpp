// The connect flow: the connect box, the connect prompt, the address overlay and
// probe, and the connect itself.
#include "brennix/app/pages/HomeConnectFlow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "PageWidgets.h"
#include "brennix/app/pages/HomeEntryRecord.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/startup/AppBootstrap.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/client/SessionClient.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/HostEndpoints.h"

namespace brennix::app::pages {
namespace {

// A direct address stays direct whatever its port: the client reads the fragment.
QString MarkDirect(const QString& address) {
  // A fragment already on the address is replaced. A fragment is not sent in an HTTP request, so
  // the mark stays within the client.
  QUrl url(address);
  url.setFragment(protocol::HostEndpoints::DirectFragment);
  return url.toString();
}

// Strict parsing refuses a malformed address instead of repairing it. A bare host name has no
// scheme and counts as relative; a host name followed by a colon and a port parses with the host
// as its scheme and fails the scheme test.
bool IsUsableServerAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && !url.isRelative() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// What one connect prompt knows, shared by its Enter handler, its button and its remember switch.
// The closures hold it through a shared pointer, so it lives as long as one of them does.
struct ConnectPromptState {
  QPointer<QObject> page;
  HomeConnectFlow* flow = nullptr;  // lives as long as `page`
  QPointer<shell::ShellView> shell;
  QString code;
  // Belongs to the overlay's content. Submit reads it before closing the overlay, after which the
  // pointer must not be used.
  shell::KitTextInput* secretInput = nullptr;
  shell::KitLabel* statusLine = nullptr;
  bool remember = false;
  bool submitted = false;

  void Submit() {
    // Enter and the button can both arrive here, and the second call is dropped. An empty secret
    // returns before the flag is set, so the user can type one and submit again.
    if (!page || submitted) return;
    const QString secret = secretInput ? secretInput->text() : QString();
    if (secret.isEmpty()) {
      HomeContext::SetStatusText(statusLine, texts::SecretMissing, true);
      return;
    }
    submitted = true;
    // Closing the overlay can destroy the widgets whose closures hold this state, and the state
    // with them. What the connect needs is therefore copied to locals first, and the flow is used
    // just while the page is alive.
    QPointer<QObject> alive = page;
    HomeConnectFlow* target = flow;
    const QString typedCode = code;
    // The first value says the secret was typed, the second whether to keep it; FinishConnect
    // decides from both what to store.
    const ConnectOptions options{true, remember};
    if (shell) shell->CloseOverlay();
    if (alive) target->ConnectAsync(typedCode, secret, options);
  }
};

// Enter and a press on the television code box open the soft keyboard; leaving it
// closes the keyboard; D-pad focus alone never raises it.
class TvCodeBoxFilter : public QObject {
 public:
  TvCodeBoxFilter(shell::KitTextInput* box, std::function<void()> submit)
      : QObject(box), box_(box), submit_(std::move(submit)) {
    box->installEventFilter(this);
  }
  // Events other than Enter are passed on with false, so a press still reaches the box and places
  // the cursor.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: Open(); break;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) break;
        key->accept();
        QString direct;
        const QString text = box_->text();
        // Enter has two meanings. With a full set of digits or a readable address it submits; with
        // less, say one digit short, it opens the keyboard so that typing can go on.
        if (DigitsOnly(text).size() == HomeConnectFlow::CodeLength ||
            protocol::HostEndpoints::TryParse(text.trimmed(), direct)) {
          submit_();
        } else {
          Open();
        }
        // Enter stops here. Passed on to the box, it could start a second action for the same key
        // press.
        return true;
      }
      case QEvent::FocusOut:
        // The attribute records that Open was called. Without this test, moving the D-pad focus
        // across the box would ask to hide a keyboard it had not opened.
        if (box_->testAttribute(Qt::WA_InputMethodEnabled)) {
          box_->setAttribute(Qt::WA_InputMethodEnabled, false);
          startup::MainActivity::HideSoftKeyboard();
        }
        break;
      default: break;
    }
    return false;
  }
  void Open() {
    // The box must accept input before the keyboard appears, so the attribute is set at once and
    // the keyboard is requested from the event loop, after the current event.
    box_->setAttribute(Qt::WA_InputMethodEnabled, true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { startup::MainActivity::ShowSoftKeyboard(true); }, Qt::QueuedConnection);
  }

 private:
  shell::KitTextInput* box_;
  std::function<void()> submit_;
};

// Cancels when its overlay content closes (hidden by the shell, replaced or
// deleted), so that work started from it ends with it.
class StopOnClose : public QObject {
 public:
  // Shares the source with the work it stops, so either side may end first.
  StopOnClose(QWidget* content, std::shared_ptr<CancellationSource> stop) : QObject(content), stop_(std::move(stop)) {
    content->installEventFilter(this);
  }
  // Covers content deleted without a hide event. After an ordinary close this follows the cancel
  // from the event filter, so the source may be cancelled twice.
  ~StopOnClose() override { stop_->Cancel(); }
  bool eventFilter(QObject*, QEvent* event) override {
    // A spontaneous hide comes from the window system, for instance when the app's window is
    // minimised. The overlay is still open then, so the work goes on.
    if (event->type() == QEvent::Hide && !event->spontaneous()) stop_->Cancel();
    return false;
  }

 private:
  std::shared_ptr<CancellationSource> stop_;
};

// Cancels the connect box's probe when the user moves on before its answer: an
// overlay opens over the page, or the page is left (another screen, a session).
class StopWhenMovedOn : public QObject {
 public:
  StopWhenMovedOn(QWidget* page, QWidget* overlayPanel, std::function<void()> stop)
      : QObject(page), page_(page), overlayPanel_(overlayPanel), stop_(std::move(stop)) {
    page->installEventFilter(this);
    // Without a shell there is no overlay panel, and leaving the page remains as the one trigger.
    if (overlayPanel) overlayPanel->installEventFilter(this);
  }
  // Tells the flow whether this watch still fits. A panel that was deleted reads as null, so it
  // does not match a new panel and the watch is rebuilt.
  bool Watches(QWidget* overlayPanel) const { return overlayPanel_ == overlayPanel; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // One filter serves two widgets, so the sender is checked with the event type: it is the
    // panel's showing and the page's hiding that stop the probe, not the reverse.
    const bool overlayShown = watched == overlayPanel_ && event->type() == QEvent::Show;
    const bool pageLeft = watched == page_ && event->type() == QEvent::Hide && !event->spontaneous();
    if (overlayShown || pageLeft) stop_();
    return false;
  }

 private:
  // A plain pointer is enough, since the watch is the page's child and goes with it.
  QWidget* page_;
  QPointer<QWidget> overlayPanel_;
  std::function<void()> stop_;
};

}  // namespace

// Creates the connect box and its status line for the kind of device. On the television
// BuildTvCodeBox installs its own Enter handling, so OnEnter is attached in the touch branch
// alone; both together could submit one key press twice.
HomeConnectFlow::HomeConnectFlow(HomeContext& context, HomeDirectory& directory)
    : context_(context), directory_(directory) {
  const bool tv = shell::KitMode::IsTv();
  statusLine_ = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  if (tv) {
    connectBox_ = BuildTvCodeBox();
  } else {
    connectBox_ = shell::UiKit::TextInput(texts::CodeWatermark, 2);
    theme::style::AddClasses(connectBox_, {QStringLiteral("code-input"), QStringLiteral("code")});
    shell::TvUiKit::OnEnter(connectBox_, [this] { SubmitConnectBox(); });
  }
  // No length limit: an address must arrive whole; only a code is held to a length.
}

// The watch is the page's child but calls into this flow: it goes first.
HomeConnectFlow::~HomeConnectFlow() { delete boxProbeWatch_.data(); }

// Reads the box as an address first and as a code second. An address is full of digits, and
// stripping it to them first could leave a number of the right length that the user never meant as
// a code.
void HomeConnectFlow::SubmitConnectBox() {
  const QString text = connectBox_->text();
  QString direct;
  if (protocol::HostEndpoints::TryParse(text.trimmed(), direct)) {
    // The empty callback is for closing an overlay, which this path does not have. The token ends
    // the probe once the user submits again or moves on.
    ProbeAddressAsync(text, statusLine_, {}, StopBoxProbeWhenMovedOn());
    return;
  }
  // A text longer than a grouped code is refused whole, never read as the code
  // hidden in it.
  const QString trimmed = text.trimmed();
  if (trimmed.size() > ConnectBoxMaxLength) {
    // A dot or a colon suggests that an address was meant, so the message speaks of the address;
    // otherwise it names the number of digits a code needs.
    const bool addressLike = trimmed.contains(QLatin1Char('.')) || trimmed.contains(QLatin1Char(':'));
    HomeContext::SetStatusText(statusLine_,
                               addressLike ? texts::AddressUnreadable
                                           : texts::DigitCountLead + QString::number(CodeLength) + texts::DigitCountEnd,
                               true);
    return;
  }
  const QString digits = DigitsOnly(text);
  // Counted after DigitsOnly, so a code typed in groups passes if the digits alone make up the
  // length.
  if (digits.size() != CodeLength) {
    HomeContext::SetStatusText(statusLine_, texts::DigitCountLead + QString::number(CodeLength) + texts::DigitCountEnd,
                               true);
    return;
  }
  HomeContext::SetStatusText(statusLine_, QString(), false);
  startup::MainActivity::HideSoftKeyboard();
  ConnectByCode(digits);
}

// Returns the token for a new probe from the connect box. A cancelled source cannot be used again,
// so each probe gets its own.
CancellationToken HomeConnectFlow::StopBoxProbeWhenMovedOn() {
  // A new submit supersedes the probe before it.
  if (boxProbeStop_) boxProbeStop_->Cancel();
  boxProbeStop_ = std::make_shared<CancellationSource>();
  QWidget* overlayPanel = context_.shell ? context_.shell->OverlayPanel() : nullptr;
  // The watch is kept from probe to probe and rebuilt when it is gone or the shell has a different
  // overlay panel.
  if (!boxProbeWatch_ || !static_cast<StopWhenMovedOn*>(boxProbeWatch_.data())->Watches(overlayPanel)) {
    delete boxProbeWatch_.data();
    // Looks up the member when it fires rather than capturing the current source, so one watch
    // also stops the probes that come later.
    boxProbeWatch_ = new StopWhenMovedOn(context_.page, overlayPanel, [this] {
      if (boxProbeStop_) boxProbeStop_->Cancel();
    });
  }
  return boxProbeStop_->Token();
}

// Connects at once with a stored secret and otherwise asks for one. A stored secret goes in with
// both options false, neither typed nor to be remembered, so FinishConnect leaves the saved copy
// as it is.
void HomeConnectFlow::ConnectByCode(const QString& code) {
  const auto entry = context_.store.Get(code);
  const QString secret = core::SavedEntry::GetSecret(entry);
  if (!secret.isEmpty()) {
    ConnectAsync(code, secret, ConnectOptions{false, false});
    return;
  }
  // A remembered secret that cannot be read back is asked for again, saying why.
  const bool unreadable = entry && entry->ProtectedSecret.has_value();
  ShowConnectPrompt(code, unreadable ? std::optional<QString>(texts::SecretUnreadable) : std::nullopt);
}

// Builds the prompt for a code's secret; the message, if given, says why it appears. Submitting
// closes the prompt and goes on to ConnectAsync.
void HomeConnectFlow::ShowConnectPrompt(const QString& code, const std::optional<QString>& message) {
  if (!context_.shell) return;
  const bool tv = shell::KitMode::IsTv();
  auto state = std::make_shared<ConnectPromptState>();
  state->page = context_.page;
  state->flow = this;
  state->shell = context_.shell;
  state->code = code;
  const auto entry = context_.store.Get(code);
  state->secretInput =
      tv ? shell::TvUiKit::PasswordBox(texts::SecretWatermark) : shell::UiKit::PasswordInput(texts::SecretWatermark);
  // The switch starts on when a secret was stored before, even one that can no longer be read.
  // Turning it off matters: FinishConnect then drops the stored one.
  state->remember = entry && entry->ProtectedSecret.has_value();
  QCheckBox* rememberBox = nullptr;
  if (!tv) {
    rememberBox = new QCheckBox(texts::RememberText);
    rememberBox->setChecked(state->remember);
    // The box is also the connection's context, so the connection ends with it. The closure shares
    // the state, which keeps the choice readable in Submit.
    QObject::connect(rememberBox, &QCheckBox::stateChanged, rememberBox,
                     [state](int checked) { state->remember = checked == Qt::Checked; });
  }
  state->statusLine = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  HomeContext::SetStatusText(state->statusLine, message.value_or(QString()), true);
  // One Enter handler: the kit's.
  shell::TvUiKit::OnEnter(state->secretInput, [state] { state->Submit(); });

  const QString description =
      entry ? texts::PromptSavedLead + shell::UiKit::FormatGroupedCode(code) + texts::PromptSavedEnd
            : texts::PromptGeneral;
  // The saved entry's name comes first, then a name learnt from the host list or a probe, and the
  // grouped code if neither is known.
  QString title;
  if (entry) {
    title = EntryDisplayName(*entry);
  } else {
    title = LookupDisplayName(code).value_or(shell::UiKit::FormatGroupedCode(code));
  }

  QWidget* content = nullptr;
  if (tv) {
    auto* submit = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(
        texts::ConnectText, [state] { state->Submit(); }, QStringLiteral("tv-primary"), icons::Connect));
    content = shell::TvUiKit::Stack(10, {shell::TvUiKit::SecondaryText(description), state->secretInput,
                                         shell::TvUiKit::ToggleRow(texts::RememberText, state->remember,
                                                                   [state](bool on) { state->remember = on; }),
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
    column->addWidget(
        shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), [state] { state->Submit(); }));
  }
  content->setProperty("connectPrompt", code);
  context_.shell->ShowOverlay(title, content);
  // The focus is set from a posted call, once the overlay is up. The prompt may have been closed
  // by then, hence the guarded pointer.
  QPointer<shell::KitTextInput> input = state->secretInput;
  Post(context_.page, [input, tv] {
    if (!input) return;
    input->setFocus(Qt::OtherFocusReason);
    startup::MainActivity::ShowSoftKeyboard(tv);
  });
}

// Asks for an address and probes it. The overlay stays open while the probe runs, so a failure
// appears in its status line and the user can correct the text.
void HomeConnectFlow::ShowAddressOverlay() {
  if (!context_.shell) return;
  const bool tv = shell::KitMode::IsTv();
  struct AddressOverlayState {
    QPointer<QObject> page;
    HomeConnectFlow* flow = nullptr;  // lives as long as `page`
    QPointer<shell::KitTextInput> input;
    QPointer<shell::KitLabel> status;
    bool busy = false;
    // Shared with StopOnClose: closing the overlay cancels this source, and an answer that comes
    // in later starts no connect.
    std::shared_ptr<CancellationSource> stop = std::make_shared<CancellationSource>();
  };
  auto state = std::make_shared<AddressOverlayState>();
  state->page = context_.page;
  state->flow = this;
  // No length limit here: any address fits.
  auto* input =
      tv ? shell::TvUiKit::TextInput(texts::AddressWatermark, 6) : shell::UiKit::TextInput(texts::AddressWatermark, 6);
  auto* status = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  state->input = input;
  state->status = status;
  QPointer<shell::ShellView> shell = context_.shell;
  auto submit = [state, shell] {
    // Ignores a second submit while a probe runs, and a submit that comes after the page or the
    // input has gone.
    if (state->busy || !state->page || !state->input) return;
    // Must be set before the probe starts. For unreadable text the returned task is already
    // finished, so the continuation below clears the flag at once; set afterwards, it would stay
    // true and block further submits.
    state->busy = true;
    auto probe = state->flow->ProbeAddressAsync(
        state->input->text(), state->status,
        [shell] {
          if (shell) shell->CloseOverlay();
        },
        state->stop->Token());
    // Clears the flag after a result and after a failure alike, so the next submit is accepted.
    probe.then(QtFuture::Launch::Sync, Continued([state](bool) { state->busy = false; })).onFailed(Continued([state] {
      state->busy = false;
    }));
  };
  shell::TvUiKit::OnEnter(input, submit);
  QWidget* content = nullptr;
  if (tv) {
    auto* button = shell::TvUiKit::MakeFocusable(
        shell::TvUiKit::ActionButton(texts::ConnectText, submit, QStringLiteral("tv-primary"), icons::Connect));
    content =
        shell::TvUiKit::Stack(10, {shell::TvUiKit::SecondaryText(texts::AddressExplanation), input, status, button});
  } else {
    content = pages::Column(12, {pages::Note(texts::AddressExplanation), input, status,
                                 shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), submit)});
  }
  content->setProperty("addressOverlay", true);
  // Attached before the overlay is shown, so the content is watched from the start. It belongs to
  // the content and needs no other owner.
  new StopOnClose(content, state->stop);
  context_.shell->ShowOverlay(texts::AddressTitle, content);
  QPointer<shell::KitTextInput> focus = input;
  Post(context_.page, [focus, tv] {
    if (!focus) return;
    focus->setFocus(Qt::OtherFocusReason);
    startup::MainActivity::ShowSoftKeyboard(tv);
  });
}

// Waits, within a limit, for the account to be ready and then hands over to FinishConnect. Several
// routes lead here, from the prompt to a stored secret, so the test for a connect already under
// way sits at this point.
void HomeConnectFlow::ConnectAsync(const QString& code, const QString& secret, ConnectOptions options) {
  // One connect at a time: a second tap while one is being set up, or while a
  // session is shown, opens nothing.
  if (connectInFlight_ || (context_.shell && context_.shell->IsSessionShown())) {
    startup::AppLog::Info("Connect to ", code, " ignored: another one is in progress");
    if (connectInFlight_ && context_.shell && !context_.shell->IsSessionShown())
      context_.shell->ShowToast(texts::ConnectBusy, false);
    return;
  }
  // Cleared first in both callbacks, before further work. An early return in FinishConnect or a
  // failed wait therefore cannot leave later connects locked out.
  connectInFlight_ = true;
  Observe(
      context_.account->WaitUntilReadyAsync(core::TimeLimits::ConnectWait()), context_.page,
      [this, code, secret, options] {
        connectInFlight_ = false;
        FinishConnect(code, secret, options);
      },
      [this](std::exception_ptr error) {
        connectInFlight_ = false;
        context_.ReportFailure(texts::ConnectFailed, error);
      });
}

// Settles the address, stores what the user chose about the secret, sets up the client and opens
// the session. The shell and the session are tested again because both may have changed during the
// wait.
void HomeConnectFlow::FinishConnect(const QString& code, const QString& secret, ConnectOptions options) {
  if (!context_.shell || context_.shell->IsSessionShown()) return;
  // Read once and kept, so the address, the log line, the client and the proof handling further
  // down agree even if the cached one expires meanwhile.
  std::optional<QString> direct = GetDirectAddress(code);
  const QString address = direct ? *direct : shell::ShellView::GetDefaultServerAddress();
  if (!IsUsableServerAddress(address)) {
    context_.shell->ShowToast(texts::InvalidServerAddress, true);
    return;
  }
  const auto entry = context_.store.Get(code);
  // The saved name wins over one that was looked up. With neither, the entry is saved under its
  // code.
  std::optional<QString> name;
  if (entry && !entry->DisplayName.isEmpty()) name = entry->DisplayName;
  if (!name) name = LookupDisplayName(code);

  // The session about to open hides toasts: what the user must learn about the
  // secret is shown when it ends; that the entry itself could not be kept, over the
  // session it opens.
  bool storeWritten = false;
  QStringList notKept;
  if (options.RememberValue) {
    bool sealed = true;
    // Two things can go wrong: the secret could not be protected, or the entry could not be
    // written. Either way the secret will be missing next time, so one message covers both.
    const bool written = context_.store.Save(code, name.value_or(code), secret, true, &sealed);
    if (!sealed || !written) context_.shell->ShowToastAfterSession(texts::SecretNotRemembered, true);
    storeWritten = true;
  } else if (options.ValueTyped && entry && entry->ProtectedSecret.has_value()) {
    if (!context_.store.Save(code, entry->DisplayName, std::nullopt, false)) {
      context_.shell->ShowToastAfterSession(texts::SecretNotForgotten, true);
    }
    storeWritten = true;
  }
  bool usedWritten = true;
  const core::SavedEntry record = context_.store.MarkUsed(code, name.value_or(QString()), &usedWritten);
  // entry was read before MarkUsed, so an empty one means the host is new.
  if (!usedWritten && !entry) {
    notKept.append(texts::NewEntryNotSaved);  // a new host: gone at the next start
  } else if (!usedWritten && notKept.isEmpty()) {
    notKept.append(texts::UseNotSaved);
  }
  const core::CoreSettings settings = context_.settings.Current();
  const startup::LocalPreferences preferences = startup::LocalPreferences::Load();
  if (direct) startup::AppLog::Info("Connecting to ", code, " directly at ", QUrl(address).host());

  // A direct connection gets the marked address and no stored host value; that value goes along
  // when the connection runs through the server.
  auto client = std::make_shared<client::SessionClient>(
      direct ? MarkDirect(address) : address, code, client::SecretHolder{secret},
      startup::AppBootstrap::GetDeviceModelName(), direct ? std::nullopt : record.HostValue);
  client->SetConnectionOption(settings.SessionFlag);
  client->SetInitialHostMode(preferences.HostMode());
  const std::uint8_t rate = startup::AppBootstrap::GetRoundedRefreshRate();
  client->SetDisplayRefreshRate(rate);
  // Zero means the rate could not be determined. The cast in the log makes the byte appear as a
  // number and not as a character.
  if (rate > 0) {
    startup::AppLog::Info("Display refresh rate ", static_cast<int>(rate), " Hz");
  } else {
    startup::AppLog::Info("Display refresh rate unknown");
  }
  // One codec preference: the one the session page keeps.
  (void)client->SetOptionCode(startup::LocalPreferences::NormalizeClientOptionCode(preferences.ClientOptionCode));

  // The store serialises its own access; the handler runs on the client's thread.
  client->EntryValueReceived.Add(
      [code](const QString& value) { core::SavedEntryStore().SetReceivedValue(code, value); });
  // A probed address is remembered for good only once the host has proved it knows
  // the secret (the session got past authentication); until then it stays pending
  // for its 15 minutes, so that a retry with another secret goes there too.
  if (direct) {
    // There is an entry here when the address comes from a probe not yet proved. An address from
    // the proven cache or from local discovery has none, and nothing is left to confirm.
    auto probe = pendingProbes_.find(code);
    if (probe != pendingProbes_.end()) {
      // A copy, since the map may change before the session reports its state.
      const KnownAddress pending = probe->second;
      QPointer<QObject> guard(context_.page);
      // Both accepted states can occur in one session, first waiting for video and then streaming,
      // and they are reported on another thread. The atomic exchange lets the first through and
      // drops the second.
      auto remembered = std::make_shared<std::atomic<bool>>(false);
      client->ConnectionStateChanged.Add([this, guard, code, pending, remembered](std::int32_t state) {
        if (state != client::SessionClient::StateWaitingForVideo && state != client::SessionClient::StateStreaming)
          return;
        if (remembered->exchange(true)) return;
        // The address maps have no lock, so the change is posted to the application's thread. The
        // page is tested there, because it may go between the post and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, guard, code, pending] {
              if (guard) RememberProvenHost(code, pending);
            },
            Qt::QueuedConnection);
      });
    }
  }
  connectBox_->clear();
  context_.shell->OpenSession(client, EntryDisplayName(record));
  // Comes after OpenSession, as the message lies over the session it opened.
  if (!notKept.isEmpty()) context_.shell->ShowErrorOverSession(notKept.join(QStringLiteral(". ")));
  if (storeWritten) {
    directory_.UpdateEntryAsync(code);
  } else {
    directory_.RefreshStatusAsync();
  }
}

// Moves a probed address to the proven ones. The time is taken anew, so its validity counts from
// the proof and not from the probe.
void HomeConnectFlow::RememberProvenHost(const QString& code, const KnownAddress& probe) {
  directAddressCache_[code] = KnownAddress{probe.directAddress, probe.displayName, context_.NowMs()};
  auto pending = pendingProbes_.find(code);
  // The pending entry goes if it still holds this address. A newer probe may have found the same
  // code elsewhere, and that one still waits for its own proof.
  if (pending != pendingProbes_.end() && pending->second.directAddress == probe.directAddress)
    pendingProbes_.erase(pending);
}

// Asks the host at an address for its code and, when it answers, connects by that code. The task
// yields true once a host was found, before it is known whether the connect succeeds, and false
// for unreadable text, no answer or a stop.
Task<bool> HomeConnectFlow::ProbeAddressAsync(const QString& text, shell::KitLabel* statusLine,
                                              std::function<void()> onSuccess, const CancellationToken& stop) {
  const QString trimmed = text.trimmed();
  QString directAddress;
  if (!protocol::HostEndpoints::TryParse(trimmed, directAddress)) {
    HomeContext::SetStatusText(statusLine, texts::AddressUnreadable, true);
    return FromResult(false);
  }
  HomeContext::SetStatusText(statusLine, texts::ProbingLead + trimmed + texts::ProbingEnd, false);
  // Ends on whichever comes first, the caller's stop or the time limit. The callbacks test stop
  // itself to tell them apart: a stop clears the status line quietly, while a timeout gets a
  // message.
  auto limit = std::make_shared<CancellationSource>(CancellationSource::Linked(stop));
  limit->CancelAfter(core::TimeLimits::Probe());
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  // Raised for a probe that really starts and lowered once in finish, where the test for a
  // finished task prevents a second decrement.
  ++probesInFlight_;
  auto finish = [this, promise](bool found) {
    if (promise->future().isFinished()) return;  // a failing connect after the answer reports here again
    --probesInFlight_;
    promise->addResult(found);
    Finish(*promise);
  };
  // The label may belong to an overlay that closes before the answer arrives.
  QPointer<shell::KitLabel> status = statusLine;
  Observe(
      context_.directory.ProbeAsync(directAddress, limit->Token()), context_.page,
      [this, limit, finish, status, trimmed, directAddress, onSuccess,
       stop](const std::optional<core::HostStatus>& host) {
        // Whoever asked is gone (the address overlay closed, the user moved on): an
        // answer now would act on whatever is on screen instead.
        if (stop.IsCancellationRequested()) {
          HomeContext::SetStatusText(status, QString(), false);
          finish(false);
          return;
        }
        if (!host) {
          HomeContext::SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
          finish(false);
          return;
        }
        // Used for this one connect; kept for later ones only once the host proved itself.
        pendingProbes_[host->Code] = KnownAddress{directAddress, host->DisplayName, context_.NowMs()};
        HomeContext::SetStatusText(status, QString(), false);
        startup::MainActivity::HideSoftKeyboard();
        // From the address overlay this closes the overlay, which cancels stop. The token was
        // tested above and is not tested again, so the connect still goes ahead. It must also run
        // before ConnectByCode, which may open a prompt in the same overlay.
        if (onSuccess) onSuccess();
        finish(true);
        ConnectByCode(host->Code);
      },
      [this, limit, finish, status, trimmed, stop](std::exception_ptr error) {
        if (stop.IsCancellationRequested()) {
          HomeContext::SetStatusText(status, QString(), false);
          finish(false);
          return;
        }
        // A probe that runs out of time must not leave "looking for" on screen.
        try {
          // Rethrown to separate the time limit, which arrives as a cancellation and has its own
          // text, from other failures, which read as no host found.
          if (error) std::rethrow_exception(error);
        } catch (const OperationCanceled&) {
          HomeContext::SetStatusText(status, texts::ProbeFailedLead + trimmed + texts::ProbeFailedEnd, true);
        } catch (const std::exception& e) {
          startup::AppLog::Failure("Address probe failed", e);
          HomeContext::SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
        } catch (...) {
          HomeContext::SetStatusText(status, texts::NoHostLead + trimmed + texts::NoHostEnd, true);
        }
        finish(false);
      });
  return promise->future();
}

// Looks in the host list, then among the proven addresses, then among the pending probes, and
// takes the first usable name. Age plays no part: a cached name still serves after its address has
// expired.
std::optional<QString> HomeConnectFlow::LookupDisplayName(const QString& code) const {
  if (const auto& hosts = directory_.HostsByCode()) {
    auto found = hosts->find(code);
    if (found != hosts->end()) {
      const QString name = found->second.DisplayName.trimmed();
      // A host listed under its own code has no name worth showing, so the search goes on.
      if (!name.isEmpty() && found->second.DisplayName != code) return name;
    }
  }
  auto cached = directAddressCache_.find(code);
  if (cached != directAddressCache_.end() && !cached->second.displayName.trimmed().isEmpty()) {
    return cached->second.displayName.trimmed();
  }
  auto pending = pendingProbes_.find(code);
  if (pending != pendingProbes_.end() && !pending->second.displayName.trimmed().isEmpty()) {
    return pending->second.displayName.trimmed();
  }
  return std::nullopt;
}

shell::KitTextInput* HomeConnectFlow::BuildTvCodeBox() {
  auto* box = new shell::KitTextInput;
  box->setPlaceholderText(texts::CodeWatermark);
  box->setInputMethodHints(Qt::ImhDigitsOnly);
  box->setProperty("contentType", 2);
  theme::style::AddClasses(box, {QStringLiteral("tv"), QStringLiteral("tv-input"), QStringLiteral("tv-code")});
  box->setFocusPolicy(Qt::StrongFocus);
  shell::TvUiKit::AttachVerticalArrowNavigation(box);
  // Starts off, so that moving the D-pad onto the box raises no keyboard; TvCodeBoxFilter turns it
  // on when the user asks to type.
  box->setAttribute(Qt::WA_InputMethodEnabled, false);
  new TvCodeBoxFilter(box, [this] { SubmitConnectBox(); });
  return box;
}

// Chooses between a direct connection and the server; an empty result means the server. A probed
// address comes first, then a proven one, then a host found on the local network.
std::optional<QString> HomeConnectFlow::GetDirectAddress(const QString& code) const {
  // A probed address waiting for its connect ages like a proven one.
  auto pending = pendingProbes_.find(code);
  // The limit itself still counts as valid: with a limit of 500 ms, an address stored at 1000 is
  // used at 1500 and no longer at 1501. An expired one is skipped, and the search goes on with the
  // proven addresses.
  if (pending != pendingProbes_.end() && context_.NowMs() - pending->second.storedAtMs <= DirectAddressValidityMs) {
    return pending->second.directAddress;
  }
  auto cached = directAddressCache_.find(code);
  if (cached != directAddressCache_.end() && context_.NowMs() - cached->second.storedAtMs <= DirectAddressValidityMs) {
    return cached->second.directAddress;
  }
  const QList<core::LocalHost> fresh = directory_.FreshDirectoryResults();
  const core::LocalHost* local = nullptr;
  for (const auto& host : fresh) {
    if (host.Code == code) {
      local = &host;
      break;
    }
  }
  // This test and the next apply to discovered hosts alone. A probed or proven address has already
  // been returned above, even if the server lists the host as online.
  if (!local) return std::nullopt;
  // The server path wins, but only by what its latest answer says.
  if (directory_.ServerListsOnline(code)) return std::nullopt;
  const QString url = protocol::HostEndpoints::BuildDirectUrl(local->Address, protocol::HostEndpoints::DirectPort);
  // No direct address could be built from what was discovered, so the connect goes through the
  // server.
  if (url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace brennix::app::pages
