// The home page itself: construction, show and attach hooks, the page timer, the
// gamepad button handler, the automatic connection and the favourite toggle.
#include "brennix/app/pages/HomePage.h"

#include <QApplication>
#include <QShowEvent>
#include <QVBoxLayout>

#include "brennix/app/startup/AppLog.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/shell/ShellServices.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "PageTexts.h"

namespace brennix::app::pages {
namespace {

bool g_autoConnectTried = false;

HomePage::LocalSearch& LocalSearchSlot() {
  static HomePage::LocalSearch search = [](const CancellationToken& token) { return core::DirectoryProbe::RunAsync(token); };
  return search;
}

}  // namespace

void HomePage::SetLocalSearch(LocalSearch search) {
  LocalSearchSlot() = search ? std::move(search)
                             : LocalSearch([](const CancellationToken& token) { return core::DirectoryProbe::RunAsync(token); });
}

void HomePage::ResetAutoConnectForTests() { g_autoConnectTried = false; }

// Used by the directory refresh (HomeDirectory.cpp).
Task<QList<core::LocalHost>> RunLocalSearch(const CancellationToken& token) { return LocalSearchSlot()(token); }

HomePage::HomePage(shell::ShellView& shell)
    : account_(&core::AccountService::Shared()),
      filterChoice_(QStringList{texts::FilterFavorites, texts::FilterRecent, texts::FilterAll, texts::FilterDirectory}) {
  const bool tv = shell::KitMode::IsTv();
  statusLine_ = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  entryGridPanel_ = new QWidget;
  entryGrid_ = new QGridLayout(entryGridPanel_);
  entryGrid_->setContentsMargins(0, 0, 0, 0);
  entryGrid_->setAlignment(Qt::AlignTop);
  filterChipHost_ = new QWidget;
  auto* chipLayout = new QHBoxLayout(filterChipHost_);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  accountSlot_ = new QWidget;
  auto* slotLayout = new QHBoxLayout(accountSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  syncStatusText_ = tv ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));
  syncStatusText_->hide();

  shell_ = &shell;
  buttonHandler_ = std::make_shared<HomeEntryButtonHandler>(this);
  greetingText_ = tv ? shell::TvUiKit::HeadingText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("hero"));
  countLabel_ = tv ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));

  if (tv) {
    connectBox_ = BuildTvCodeBox();
  } else {
    connectBox_ = shell::UiKit::TextInput(texts::CodeWatermark, 2);
    theme::style::AddClasses(connectBox_, {QStringLiteral("code-input"), QStringLiteral("code")});
    shell::TvUiKit::OnEnter(connectBox_, [this] { SubmitConnectBox(); });
  }
  // No length limit: an address must arrive whole. The submit holds only a code to
  // its eleven characters.

  filterChoice_.add_Changed([guard = QPointer<HomePage>(this)](int) {
    if (guard) guard->RebuildEntryCards();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tv ? BuildTvLayout() : BuildTouchLayout());

  // Bound to the page: the connection goes with it when a rebuild deletes it.
  connect(account_, &core::AccountService::Changed, this, [this] { OnAccountChanged(); }, Qt::QueuedConnection);

  if (store_.GetFavorites().isEmpty() && !store_.GetAll().isEmpty()) SetSelectedFilter(All);
  BuildAccountCard();
  RebuildEntryCards();
  RefreshStatusAsync();
}

HomePage::~HomePage() { OnDetachedFromVisualTree(); }

std::int64_t HomePage::NowMs() const { return shell::ShellServices::Current().clock->NowMs(); }

void HomePage::OnShown() {
  BuildAccountCard();
  RebuildEntryCards();
  RefreshDirectoryAsync();
}

void HomePage::showEvent(QShowEvent* event) {
  HomePageBase::showEvent(event);
  if (!event->spontaneous()) OnAttachedToVisualTree();
}

void HomePage::hideEvent(QHideEvent* event) {
  HomePageBase::hideEvent(event);
  if (!event->spontaneous()) OnDetachedFromVisualTree();
}

void HomePage::OnAttachedToVisualTree() {
  if (attached_) return;
  attached_ = true;
  if (pageTimer_) {
    pageTimer_->stop();
    pageTimer_->deleteLater();
  }
  pageTimer_ = new QTimer(this);
  pageTimer_->setInterval(static_cast<int>(PageTimerIntervalMs));
  connect(pageTimer_, &QTimer::timeout, this, [this] { RefreshDirectoryAsync(); });
  pageTimer_->start();
  buttonToken_ = startup::MainActivity::ButtonHandler.Set(buttonHandler_);
  TryAutoConnectOnce();
}

void HomePage::OnDetachedFromVisualTree() {
  if (!attached_) return;
  attached_ = false;
  if (pageTimer_) {
    pageTimer_->stop();
    pageTimer_->deleteLater();
    pageTimer_ = nullptr;
  }
  startup::MainActivity::ButtonHandler.ClearIfOwner(buttonToken_);
  buttonToken_ = 0;
}

void HomePage::ShowConnectPromptFor(const QString& code) { ShowConnectPrompt(code, texts::SessionEndedMessage); }

void HomePage::ShowConnectPromptFor(const QString& code, const QString& message) {
  ShowConnectPrompt(code, message.isEmpty() ? texts::SessionEndedMessage : texts::SessionEndedMessage + QLatin1Char('\n') + message);
}

void HomePage::TryAutoConnectOnce() {
  if (g_autoConnectTried) return;
  g_autoConnectTried = true;
  const startup::LocalPreferences preferences = startup::LocalPreferences::Load();
  if (!preferences.AutoConnect) return;
  const QString code = preferences.LastSessionCode;
  if (code.isNull()) return;
  if (core::SavedEntry::GetSecret(store_.Get(code)).isEmpty()) return;
  startup::AppLog::Info("Automatic connection to ", code.toStdString());
  Post(this, [this, code] { ConnectByCode(code); });
}

QWidget* HomePage::GetInitialFocusTarget() {
  // The first card in the list's order, not in any map's order.
  if (!cards_.empty()) {
    shell::KitButton* root = cards_.front().Root();
    if (root && root->isVisibleTo(window())) return root;
  }
  return shell::UiKit::FindFirstFocusable(this);
}

const shell::EntryCardView* HomePage::CardFor(const QString& code) const {
  for (const auto& card : cards_) {
    if (card.Entry().Code == code) return &card;
  }
  return nullptr;
}

std::optional<QString> HomePage::GetFocusedEntryCode() const {
  if (!shell_ || shell_->IsOverlayOpen() || shell_->IsSessionShown()) return std::nullopt;
  QWidget* focused = QApplication::focusWidget();
  auto* button = qobject_cast<shell::KitButton*>(focused);
  if (!button || button->window() != window()) return std::nullopt;
  const QVariant tag = button->property("tag");
  if (!tag.isValid()) return std::nullopt;
  const QString code = tag.toString();
  if (!CardFor(code)) return std::nullopt;
  return code;
}

bool HomeEntryButtonHandler::HasFocusedEntry(int) { return page_ && page_->GetFocusedEntryCode().has_value(); }

void HomeEntryButtonHandler::HandleButton(int kind) {
  if (!page_) return;
  const auto code = page_->GetFocusedEntryCode();
  if (!code) return;
  if (kind == startup::ButtonKind::Confirm) {
    page_->ConnectByCode(*code);
  } else if (kind == startup::ButtonKind::X) {
    page_->ToggleSavedEntryFlag(*code);
  } else {
    page_->ShowEntryActions(*code);
  }
}

void HomePage::ToggleSavedEntryFlag(const QString& code) {
  if (!store_.Get(code)) store_.Save(code, LookupDisplayName(code).value_or(code), std::nullopt, false);
  const auto entry = store_.Get(code);
  const QString name = entry ? EntryDisplayName(*entry) : shell::UiKit::FormatGroupedCode(code);
  bool written = false;
  const bool on = store_.ToggleFavorite(code, &written);
  PushSavedEntry(code, false);
  RebuildEntryCards();
  if (!shell_) return;
  if (written) shell_->ShowToast(texts::FavoriteLead + name + (on ? texts::FavoriteOn : texts::FavoriteOff), false);
  else shell_->ShowToast(texts::FavoriteNotSaved, true);
}

void HomePage::SetStatusText(shell::KitLabel* status, const QString& text, bool error) {
  if (!status) return;
  if (shell::KitMode::IsTv()) {
    shell::TvUiKit::SetStatus(status, text, error);
  } else {
    shell::UiKit::SetStatus(status, text, error);
  }
}

void HomePage::ReportFailure(const QString& lead, std::exception_ptr error, shell::KitLabel* status) {
  QString detail;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    startup::AppLog::Failure(lead.toStdString(), e);
    detail = texts::FailureText(e);
  } catch (...) {
    startup::AppLog::Error(lead.toStdString(), ": unknown failure");
  }
  const QString text = detail.isEmpty() ? lead : lead + texts::DetailSeparator + detail;
  if (status) {
    SetStatusText(status, text, true);
  } else if (shell_ && shell_->IsSessionShown()) {
    // Nothing of the home page covers a running session: the log keeps it, and the
    // next refresh tries again.
    startup::AppLog::Info("Not shown during the session: ", text.toStdString());
  } else if (shell_) {
    shell_->ShowToast(text, true);
  }
}

}  // namespace brennix::app::pages
