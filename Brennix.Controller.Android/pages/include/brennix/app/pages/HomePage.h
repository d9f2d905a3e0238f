#pragma once
// Screen 0: saved entries, the directory and the local network's hosts as cards,
// the connect box and the connect flow that hands a configured session client to
// the shell. Everything runs on the UI thread; server calls are tasks observed
// with the page as context, so no result lands on a destroyed page.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QGridLayout>
#include <QList>
#include <QPointer>
#include <QVBoxLayout>
#include <QTimer>

#include "brennix/app/shell/EntryCardView.h"
#include "brennix/app/pages/HomeEntryRecord.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/core/AccountService.h"
#include "brennix/core/CoreSettingsStore.h"
#include "brennix/core/HostDirectory.h"
#include "brennix/core/SavedEntryStore.h"
#include "brennix/runtime/Async.h"

namespace brennix::app::shell {
class ShellView;
}

namespace brennix::app::pages {

class HomePage;
class PullToRefresh;

// How the connect flow updates the saved entry.
struct ConnectOptions {
  bool ValueTyped = false;     // the secret was typed in the connect prompt just now
  bool RememberValue = false;  // store the secret in the saved entry
};

// The page's handler of the gamepad's confirm, menu and X buttons.
class HomeEntryButtonHandler : public startup::IGamepadButtonHandler {
 public:
  explicit HomeEntryButtonHandler(HomePage* page) : page_(page) {}
  bool HasFocusedEntry(int kind);
  void HandleButton(int kind);
  bool CanHandle(int kind) override { return HasFocusedEntry(kind); }
  void Handle(int kind) override { HandleButton(kind); }

 private:
  QPointer<HomePage> page_;
};

class HomePage : public shell::HomePageBase {
  Q_OBJECT
 public:
  static constexpr std::int64_t PageTimerIntervalMs = 30'000;
  static constexpr std::int64_t LocalHostsFreshnessMs = 90'000;
  static constexpr std::int64_t DirectAddressValidityMs = 15 * 60'000;  // minutes, not seconds
  static constexpr int CodeLength = 9;
  static constexpr int ConnectBoxMaxLength = 11;  // the longest text read as a code

  enum EntryFilter { Favorites = 0, Recent = 1, All = 2, Directory = 3 };

  // The local-network search (DirectoryProbe.RunAsync by default); tests point it
  // at their own host.
  using LocalSearch = std::function<Task<QList<core::LocalHost>>(const CancellationToken&)>;
  static void SetLocalSearch(LocalSearch search);
  // Forgets that the automatic connection was tried (tests: a new "process").
  static void ResetAutoConnectForTests();

  explicit HomePage(shell::ShellView& shell);
  ~HomePage() override;

  // ---- what the shell calls ----
  void OnShown() override;
  QWidget* GetInitialFocusTarget() override;
  void ShowConnectPromptFor(const QString& code) override;
  void ShowConnectPromptFor(const QString& code, const QString& message) override;

  // ---- connect flow ----
  void SubmitConnectBox();
  void ConnectByCode(const QString& code);
  void ShowConnectPrompt(const QString& code, const std::optional<QString>& message);
  void ConnectAsync(const QString& code, const QString& secret, ConnectOptions options);
  // Resolves a typed address to a host and connects; the result tells whether a host answered.
  // `stop` ends the probe when whoever asked is gone; its answer is then dropped.
  Task<bool> ProbeAddressAsync(const QString& text, shell::KitLabel* statusLine, std::function<void()> onSuccess = {},
                               const CancellationToken& stop = {});
  std::optional<QString> GetDirectAddress(const QString& code) const;

  // ---- directory and status refresh ----
  Task<void> RefreshDirectoryAsync();
  Task<void> RefreshStatusAsync();
  Task<void> UpdateEntryAsync(const QString& code);
  Task<void> PushSavedEntry(const QString& code, bool secretChanged);
  QList<core::LocalHost> FreshDirectoryResults() const;
  // The touch layout's pull-to-refresh: both refreshes, then the pull's indicator ends.
  void RefreshAllAsync();

  // ---- entry list ----
  QList<shell::HomeEntry> GetOrderedEntries() const;
  shell::HomeEntry MakeEntryRecord(const core::SavedEntry& entry) const;
  shell::HomeEntry MakeDirectoryEntryRecord(const core::HostStatus& host) const;
  int GetSelectedFilter() const;
  void SetSelectedFilter(int index);
  bool HasFilterText() const { return !filterText_.isEmpty(); }
  std::optional<QString> LookupDisplayName(const QString& code) const;
  static bool HasCustomName(const core::SavedEntry& entry);
  static QString EntryDisplayName(const core::SavedEntry& entry);
  static QString DigitsOnly(const QString& text);

  // ---- layouts and grid ----
  void RebuildEntryCards();
  void UpdateGridColumns(int width);
  void UpdateTvGridColumns(int width);
  void UpdateTvHeader(int width);
  void ShowTextEntryOverlay();
  void ApplySearch(const QString& text);
  void ClearSearch();

  // ---- account card, address overlay, entry actions, editor ----
  void BuildAccountCard();
  void ShowAddressOverlay();
  void ShowEntryActions(const QString& code);
  void ShowUnsavedEntryActions(const QString& code);
  void ShowRemoveConfirm(const QString& code);
  void ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                       const std::optional<QString>& name);
  void ToggleSavedEntryFlag(const QString& code);
  std::optional<QString> GetFocusedEntryCode() const;
  void TryAutoConnectOnce();
  static void SetStatusText(shell::KitLabel* status, const QString& text, bool error);

  // ---- read-outs for tests and tools ----
  shell::KitTextInput* ConnectBox() const { return connectBox_; }
  shell::KitLabel* StatusLine() const { return statusLine_; }
  shell::ShellView* Shell() const { return shell_; }
  shell::KitLabel* SyncStatusText() const { return syncStatusText_; }
  shell::KitLabel* CountLabel() const { return countLabel_; }
  shell::KitLabel* GreetingText() const { return greetingText_; }
  QWidget* AccountSlotContent() const { return accountSlotContent_; }
  shell::KitTextInput* SearchBox() const { return searchBox_; }
  QGridLayout* EntryGrid() const { return entryGrid_; }
  QWidget* EntriesContent() const { return entriesContent_; }
  const std::vector<shell::EntryCardView>& Cards() const { return cards_; }
  const shell::EntryCardView* CardFor(const QString& code) const;
  const std::optional<std::map<QString, core::HostStatus>>& HostsByCode() const { return hostsByCode_; }
  bool IsTimerRunning() const { return pageTimer_ && pageTimer_->isActive(); }
  bool IsConnecting() const { return connectInFlight_; }
  bool IsProbing() const { return probesInFlight_ > 0; }
  bool IsDirectoryRefreshBusy() const { return directoryRefreshBusy_; }
  bool IsStatusRefreshBusy() const { return statusRefreshBusy_; }
  const shell::SegmentedChoice& FilterChoice() const { return filterChoice_; }
  QWidget* TvFilterControl() const { return tvFilterChoice_ ? tvFilterChoice_->Control() : nullptr; }
  QWidget* TvToolsGroup() const { return tvToolsGroup_; }
  QWidget* FilterChipHost() const { return filterChipHost_; }
  PullToRefresh* PullRefresh() const { return pullToRefresh_; }
  int GridColumns() const { return gridColumns_; }
  static inline const QString RemovedText = QStringLiteral(" was removed");

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void OnAttachedToVisualTree();
  void OnDetachedFromVisualTree();

 private:
  friend class HomeEntryButtonHandler;
  struct PendingProbe {
    QString directAddress;
    QString displayName;
    std::int64_t storedAtMs = 0;
  };
  struct DirectCacheEntry {
    QString directAddress;
    QString displayName;
    std::int64_t storedAtMs = 0;
  };

  QWidget* BuildTouchLayout();
  QWidget* BuildTvLayout();
  shell::KitTextInput* BuildTvCodeBox();
  QWidget* BuildEntryCard(const shell::EntryCardView& card);
  QWidget* BuildEmptyState();
  shell::KitButton* BuildAddressButton();
  void UpdateFilterChip();
  void SetEntriesContent(QWidget* content);
  void OnAccountChanged();
  void FinishConnect(const QString& code, const QString& secret, ConnectOptions options);
  void RememberProvenHost(const QString& code, const PendingProbe& probe);
  void ReportFailure(const QString& lead, std::exception_ptr error, shell::KitLabel* status = nullptr);
  std::int64_t NowMs() const;
  void ApplyStatusSync(const core::SavedEntrySyncResult& result);
  void ApplyDirectory(bool reachable);
  std::vector<core::HostStatus> CountedServerHosts() const;
  void OpenTvCodeKeyboard();

  core::SavedEntryStore store_;
  core::CoreSettingsStore settings_;
  core::AccountService* account_ = nullptr;
  core::HostDirectoryService directory_;
  shell::KitLabel* statusLine_ = nullptr;
  shell::SegmentedChoice filterChoice_;
  QGridLayout* entryGrid_ = nullptr;
  QWidget* entryGridPanel_ = nullptr;
  QVBoxLayout* entriesHost_ = nullptr;
  QWidget* entriesContent_ = nullptr;
  shell::KitScrollArea* tvEntriesScroller_ = nullptr;
  QWidget* touchContentColumn_ = nullptr;
  PullToRefresh* pullToRefresh_ = nullptr;
  QWidget* filterChipHost_ = nullptr;
  QWidget* accountSlot_ = nullptr;
  QWidget* accountSlotContent_ = nullptr;
  shell::KitLabel* syncStatusText_ = nullptr;
  std::vector<shell::EntryCardView> cards_;  // in list order
  QString filterText_;
  QList<core::LocalHost> localHosts_;
  std::int64_t localHostsFetchedAtMs_ = std::numeric_limits<std::int64_t>::min();
  std::map<QString, DirectCacheEntry> directAddressCache_;
  std::map<QString, PendingProbe> pendingProbes_;
  QPointer<shell::ShellView> shell_;
  std::shared_ptr<HomeEntryButtonHandler> buttonHandler_;
  startup::HookToken buttonToken_ = 0;
  shell::KitLabel* greetingText_ = nullptr;
  shell::KitLabel* countLabel_ = nullptr;
  shell::KitTextInput* connectBox_ = nullptr;
  shell::KitTextInput* searchBox_ = nullptr;
  std::unique_ptr<shell::TvChoiceList<int>> tvFilterChoice_;
  QWidget* tvToolsGroup_ = nullptr;
  QWidget* tvCaptionGroup_ = nullptr;
  QGridLayout* tvHeaderGrid_ = nullptr;
  int gridColumns_ = 2;

  std::optional<QList<core::HostStatus>> serverHosts_;
  bool serverHostsCurrent_ = false;  // the latest lookup succeeded
  std::optional<std::map<QString, core::HostStatus>> hostsByCode_;
  bool directoryRefreshBusy_ = false;
  bool directoryRefreshQueued_ = false;
  bool statusRefreshBusy_ = false;
  bool statusRefreshQueued_ = false;
  std::optional<int> lastAccountCount_;
  bool connectInFlight_ = false;
  int probesInFlight_ = 0;
  bool attached_ = false;
  QTimer* pageTimer_ = nullptr;
};

}  // namespace brennix::app::pages
