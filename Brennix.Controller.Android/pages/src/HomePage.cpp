// The home page itself: the composition of its parts, the show and attach hooks, the
// page timer, the gamepad button handler, the automatic connection and the favourite toggle.
#include "brennix/app/pages/HomePage.h"

#include <QApplication>
#include <QShowEvent>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "brennix/app/pages/HomeTouchLayout.h"
#include "brennix/app/pages/HomeTvLayout.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/core/AccountService.h"

namespace brennix::app::pages {
namespace {

// Process-wide, not kept per page, so a home page built again later in the same process doesn't
// start the automatic connection a second time.
bool g_autoConnectTried = false;

}  // namespace

void HomePage::ResetAutoConnectForTests() { g_autoConnectTried = false; }

// The directory and the connect flow work on the one context_ held here. The callbacks handed out
// only capture this and reach layout_ when they run, so none may fire before the body has set
// layout_.
HomePage::HomePage(shell::ShellView& shell)
    : context_{this, &shell, {}, {}, &core::AccountService::Shared(), core::HostDirectoryService()},
      directory_(context_, DirectoryListener()),
      connectFlow_(context_, directory_) {
  buttonHandler_ = std::make_shared<HomeEntryButtonHandler>(this);
  if (shell::KitMode::IsTv()) {
    layout_ = std::make_unique<HomeTvLayout>(context_, LayoutActions());
  } else {
    layout_ = std::make_unique<HomeTouchLayout>(context_, LayoutActions());
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Build has to run before the account card and the entries are filled below, because it creates
  // the widgets they are put into.
  layout->addWidget(layout_->Build({connectFlow_.ConnectBox(), connectFlow_.StatusLine()}));

  // Bound to the page: the connection goes with it when a rebuild deletes it.
  connect(
      context_.account, &core::AccountService::Changed, this, [this] { OnAccountChanged(); }, Qt::QueuedConnection);

  // With entries saved but none marked, say 3 entries and 0 favourites, the favourites list would
  // open empty, so the page starts on all entries. With nothing saved the filter stays as it is.
  if (context_.store.GetFavorites().isEmpty() && !context_.store.GetAll().isEmpty())
    SetSelectedFilter(EntryFilter::All);
  BuildAccountCard();
  RebuildEntryCards();
  directory_.RefreshStatusAsync();
}

HomeDirectory::Listener HomePage::DirectoryListener() {
  HomeDirectory::Listener listener;
  listener.hostsMerged = [this](bool hadOnlineDirectoryHosts) { OnHostsMerged(hadOnlineDirectoryHosts); };
  listener.syncNoteChanged = [this](const std::optional<QString>& note) { layout_->ShowSyncNote(note); };
  listener.entriesSynced = [this](bool accountChanged, int count) {
    // The filter moves only when the account changed, entries arrived and none is a favourite. An
    // ordinary sync leaves the user's choice alone and just redraws the cards.
    if (accountChanged && count > 0 && context_.store.GetFavorites().isEmpty()) SetSelectedFilter(EntryFilter::All);
    RebuildEntryCards();
  };
  return listener;
}

HomeLayout::Actions HomePage::LayoutActions() {
  HomeLayout::Actions actions;
  actions.submitConnectBox = [this] { connectFlow_.SubmitConnectBox(); };
  actions.showAddressOverlay = [this] { connectFlow_.ShowAddressOverlay(); };
  actions.addEntry = [this] { ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt); };
  actions.connect = [this](const QString& code) { connectFlow_.ConnectByCode(code); };
  actions.showEntryActions = [this](const QString& code) { ShowEntryActions(code); };
  actions.entriesChanged = [this] { RebuildEntryCards(); };
  actions.refreshAll = [this](std::function<void()> done) { RefreshAllAsync(std::move(done)); };
  return actions;
}

// The second argument tells the layout whether a host map exists yet, which is different from a
// map that is there but empty.
void HomePage::RebuildEntryCards() { layout_->ShowEntries(GetOrderedEntries(), directory_.HostsByCode().has_value()); }

// Dereferences the host map without a test, so it may be called only once the map is set.
void HomePage::OnHostsMerged(bool hadOnlineDirectoryHosts) {
  const auto& hosts = *directory_.HostsByCode();
  // Under the directory filter the hosts themselves decide which cards exist, so the list is
  // rebuilt. Under the other filters the cards stay and only their online state is updated.
  if (GetSelectedFilter() == EntryFilter::Directory) {
    RebuildEntryCards();
    return;
  }
  layout_->ShowOnline(hosts);
  // Switches to the directory only when online hosts appear where there were none, and only if the
  // current list is empty without a search. A user who leaves the directory filter is therefore
  // not pulled back at each refresh while hosts stay online.
  if (!hadOnlineDirectoryHosts && layout_->Cards().empty() && layout_->FilterText().isEmpty() &&
      HomeDirectory::ListsOnlineDirectoryHost(hosts)) {
    SetSelectedFilter(EntryFilter::Directory);
    RebuildEntryCards();
  }
}

void HomePage::RefreshAllAsync(std::function<void()> done) {
  // The indicator ends once both refreshes have, however they ended.
  auto remaining = std::make_shared<int>(2);
  // The callback is copied into four handlers, but the copies share one counter through the
  // pointer. It goes from 2 to 1 after the first refresh and to 0 after the second, which calls
  // done once.
  auto one = [remaining, done = std::move(done)] {
    if (--*remaining == 0) done();
  };
  Observe(directory_.RefreshStatusAsync(), this, one, [one](std::exception_ptr) { one(); });
  Observe(directory_.RefreshDirectoryAsync(), this, one, [one](std::exception_ptr) { one(); });
}

// Does nothing if the page was already hidden, since the attached_ flag is cleared by then.
HomePage::~HomePage() { OnDetachedFromVisualTree(); }

void HomePage::OnShown() {
  BuildAccountCard();
  RebuildEntryCards();
  directory_.RefreshDirectoryAsync();
}

void HomePage::showEvent(QShowEvent* event) {
  shell::HomePageBase::showEvent(event);
  // Spontaneous events come from the window system, such as minimising or restoring the window.
  // Ignoring them here and in hideEvent leaves the timer and button handler in place meanwhile.
  if (!event->spontaneous()) OnAttachedToVisualTree();
}

void HomePage::hideEvent(QHideEvent* event) {
  shell::HomePageBase::hideEvent(event);
  if (!event->spontaneous()) OnDetachedFromVisualTree();
}

void HomePage::OnAttachedToVisualTree() {
  if (attached_) return;
  attached_ = true;
  if (pageTimer_) {
    pageTimer_->stop();
    pageTimer_->deleteLater();
  }
  // The timer repeats, so the directory is refreshed at this interval until the page is detached.
  pageTimer_ = new QTimer(this);
  pageTimer_->setInterval(static_cast<int>(PageTimerIntervalMs));
  connect(pageTimer_, &QTimer::timeout, this, [this] { directory_.RefreshDirectoryAsync(); });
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
  // The token from Set goes back with the call, so that only this page's own registration is given
  // up and not one made by another page since.
  startup::MainActivity::ButtonHandler.ClearIfOwner(buttonToken_);
  buttonToken_ = 0;
}

void HomePage::ShowConnectPromptFor(const QString& code) {
  connectFlow_.ShowConnectPrompt(code, texts::SessionEndedMessage);
}

void HomePage::ShowConnectPromptFor(const QString& code, const QString& message) {
  // An empty message gives the session-ended text alone; otherwise the message follows on a second
  // line.
  connectFlow_.ShowConnectPrompt(
      code, message.isEmpty() ? texts::SessionEndedMessage : texts::SessionEndedMessage + QLatin1Char('\n') + message);
}

void HomePage::TryAutoConnectOnce() {
  if (g_autoConnectTried) return;
  // Set before the preferences are read, so a switched-off preference or a missing code uses up
  // the one try as well.
  g_autoConnectTried = true;
  const startup::LocalPreferences preferences = startup::LocalPreferences::Load();
  if (!preferences.AutoConnect) return;
  const QString code = preferences.LastSessionCode;
  if (code.isNull()) return;
  const auto entry = context_.store.Get(code);
  // An empty result covers both no stored secret and one that can't be read. Only the second,
  // where ProtectedSecret is present, gets a message; the first ends silently.
  if (core::SavedEntry::GetSecret(entry).isEmpty()) {
    // Without a word the user would wait for a connection that never comes.
    if (entry && entry->ProtectedSecret && context_.shell) {
      context_.shell->ShowToast(
          texts::AutoConnectUnreadableLead + EntryDisplayName(*entry) + texts::AutoConnectUnreadableEnd, true);
    }
    return;
  }
  startup::AppLog::Info("Automatic connection to ", code.toStdString());
  // Posted instead of called, because this runs inside the page's show handling.
  Post(this, [this, code] { connectFlow_.ConnectByCode(code); });
}

QWidget* HomePage::GetInitialFocusTarget() {
  // The first card in the list's order, not in any map's order.
  if (!layout_->Cards().empty()) {
    shell::KitButton* root = layout_->Cards().front().Root();
    if (root && root->isVisibleTo(window())) return root;
  }
  return shell::UiKit::FindFirstFocusable(this);
}

std::optional<QString> HomePage::GetFocusedEntryCode() const {
  if (!context_.shell || context_.shell->IsOverlayOpen() || context_.shell->IsSessionShown()) return std::nullopt;
  QWidget* focused = QApplication::focusWidget();
  auto* button = qobject_cast<shell::KitButton*>(focused);
  if (!button || button->window() != window()) return std::nullopt;
  const QVariant tag = button->property("tag");
  if (!tag.isValid()) return std::nullopt;
  const QString code = tag.toString();
  // A tag alone is not enough, as it must also belong to a card in the current list.
  if (!layout_->CardFor(code)) return std::nullopt;
  return code;
}

bool HomeEntryButtonHandler::HasFocusedEntry(int) { return page_ && page_->GetFocusedEntryCode().has_value(); }

void HomeEntryButtonHandler::HandleButton(int kind) {
  if (!page_) return;
  // Focus is read again here, since it may have moved since HasFocusedEntry was asked.
  const auto code = page_->GetFocusedEntryCode();
  if (!code) return;
  if (kind == startup::ButtonKind::Confirm) {
    page_->connectFlow_.ConnectByCode(*code);
  } else if (kind == startup::ButtonKind::X) {
    page_->ToggleSavedEntryFlag(*code);
  } else {
    page_->ShowEntryActions(*code);
  }
}

void HomePage::ToggleSavedEntryFlag(const QString& code) {
  // A host known only from the directory has no saved entry to mark, so it is saved first, under
  // its looked-up name or else its code. The entry is then read again to pick up that name.
  if (!context_.store.Get(code))
    context_.store.Save(code, connectFlow_.LookupDisplayName(code).value_or(code), std::nullopt, false);
  const auto entry = context_.store.Get(code);
  const QString name = entry ? EntryDisplayName(*entry) : shell::UiKit::FormatGroupedCode(code);
  bool written = false;
  // The push and the redraw follow whether or not the write succeeded; written only decides which
  // message is shown.
  const bool on = context_.store.ToggleFavorite(code, &written);
  directory_.PushSavedEntry(code, false);
  RebuildEntryCards();
  if (!context_.shell) return;
  if (written)
    context_.shell->ShowToast(texts::FavoriteLead + name + (on ? texts::FavoriteOn : texts::FavoriteOff), false);
  else context_.shell->ShowToast(texts::FavoriteNotSaved, true);
}

}  // namespace brennix::app::pages
