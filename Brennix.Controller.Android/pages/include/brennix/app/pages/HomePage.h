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
#include "brennix/app/pages/HomeConnectFlow.h"
#include "brennix/app/pages/HomeContext.h"
#include "brennix/app/pages/HomeDirectory.h"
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

namespace brennix::app {

class ShellView;
class HomePage;
class PullToRefresh;

// The lists the filter choices offer, by their index.
struct EntryFilter {
  enum : int { Favorites = 0, Recent = 1, All = 2, Directory = 3 };
};

// The page's handler of the gamepad's confirm, menu and X buttons.
class HomeEntryButtonHandler : public IGamepadButtonHandler {
 public:
  explicit HomeEntryButtonHandler(HomePage* page) : page_(page) {}
  bool HasFocusedEntry(int kind);
  void HandleButton(int kind);
  bool CanHandle(int kind) override { return HasFocusedEntry(kind); }
  void Handle(int kind) override { HandleButton(kind); }

 private:
  QPointer<HomePage> page_;
};

class HomePage : public HomePageBase {
  Q_OBJECT
 public:
  static constexpr std::int64_t PageTimerIntervalMs = 30'000;

  // Forgets that the automatic connection was tried (tests: a new "process").
  static void ResetAutoConnectForTests();

  explicit HomePage(ShellView& shell);
  ~HomePage() override;

  // ---- what the shell calls ----
  void OnShown() override;
  QWidget* GetInitialFocusTarget() override;
  void ShowConnectPromptFor(const QString& code) override;
  void ShowConnectPromptFor(const QString& code, const QString& message) override;

  // ---- the parts ----
  HomeDirectory& Directory() { return directory_; }
  HomeConnectFlow& ConnectFlow() { return connectFlow_; }

  // The touch layout's pull-to-refresh: both refreshes, then the pull's indicator ends.
  void RefreshAllAsync();

  // ---- entry list ----
  QList<HomeEntry> GetOrderedEntries() const;
  HomeEntry MakeEntryRecord(const core::SavedEntry& entry) const;
  HomeEntry MakeDirectoryEntryRecord(const core::HostStatus& host) const;
  int GetSelectedFilter() const;
  void SetSelectedFilter(int index);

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
  void ShowEntryActions(const QString& code);
  void ShowUnsavedEntryActions(const QString& code);
  void ShowRemoveConfirm(const QString& code);
  void ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                       const std::optional<QString>& name);
  void ToggleSavedEntryFlag(const QString& code);
  std::optional<QString> GetFocusedEntryCode() const;
  void TryAutoConnectOnce();

  // ---- read-outs for tests and tools ----
  KitLabel* CountLabel() const { return countLabel_; }
  KitLabel* GreetingText() const { return greetingText_; }
  KitTextInput* SearchBox() const { return searchBox_; }
  QWidget* EntriesContent() const { return entriesContent_; }
  const std::vector<EntryCardView>& Cards() const { return cards_; }
  const EntryCardView* CardFor(const QString& code) const;
  const std::optional<std::map<QString, core::HostStatus>>& HostsByCode() const { return directory_.HostsByCode(); }
  bool IsTimerRunning() const { return pageTimer_ && pageTimer_->isActive(); }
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

  QWidget* BuildTouchLayout();
  QWidget* BuildTvLayout();
  QWidget* BuildEntryCard(const EntryCardView& card);
  QWidget* BuildEmptyState();
  KitButton* BuildAddressButton();
  void UpdateFilterChip();
  void SetEntriesContent(QWidget* content);
  void OnAccountChanged();
  HomeDirectory::Listener DirectoryListener();
  void OnHostsMerged(bool hadOnlineDirectoryHosts);
  void OpenTvCodeKeyboard();

  HomeContext context_;
  HomeDirectory directory_;
  HomeConnectFlow connectFlow_;
  SegmentedChoice filterChoice_;
  QGridLayout* entryGrid_ = nullptr;
  QWidget* entryGridPanel_ = nullptr;
  QVBoxLayout* entriesHost_ = nullptr;
  QWidget* entriesContent_ = nullptr;
  KitScrollArea* tvEntriesScroller_ = nullptr;
  PullToRefresh* pullToRefresh_ = nullptr;
  QWidget* filterChipHost_ = nullptr;
  QWidget* accountSlot_ = nullptr;
  KitLabel* syncStatusText_ = nullptr;
  std::vector<EntryCardView> cards_;  // in list order
  QString filterText_;
  std::shared_ptr<HomeEntryButtonHandler> buttonHandler_;
  HookToken buttonToken_ = 0;
  KitLabel* greetingText_ = nullptr;
  KitLabel* countLabel_ = nullptr;
  KitTextInput* searchBox_ = nullptr;
  std::unique_ptr<TvChoiceList<int>> tvFilterChoice_;
  QWidget* tvToolsGroup_ = nullptr;
  QWidget* tvCaptionGroup_ = nullptr;
  QGridLayout* tvHeaderGrid_ = nullptr;
  int gridColumns_ = 2;

  bool attached_ = false;
  QTimer* pageTimer_ = nullptr;
};

}  // namespace brennix::app
