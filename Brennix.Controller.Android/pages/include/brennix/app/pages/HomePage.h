#pragma once
// Screen 0: saved entries, the directory and the local network's hosts as cards,
// the connect box and the connect flow that hands a configured session client to
// the shell. The page is the composition of its parts: the refreshes
// (HomeDirectory), the connect flow (HomeConnectFlow) and the layout of its form
// factor (HomeTouchLayout or HomeTvLayout). It keeps what joins them: the lifecycle
// (page timer, gamepad buttons, the automatic connection), the rules that choose
// the listed entries, and the entry actions and editor. Everything runs on the UI
// thread; server calls are tasks observed with the page as context, so no result
// lands on a destroyed page.
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QPointer>
#include <QTimer>

#include "brennix/app/pages/HomeConnectFlow.h"
#include "brennix/app/pages/HomeContext.h"
#include "brennix/app/pages/HomeDirectory.h"
#include "brennix/app/pages/HomeEntryRecord.h"
#include "brennix/app/pages/HomeLayout.h"
#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::pages {

class HomePage;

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
  // Forgets that the automatic connection was tried (tests: a new "process").
  static void ResetAutoConnectForTests();

  explicit HomePage(shell::ShellView& shell);
  ~HomePage() override;

  // ---- what the shell calls ----
  void OnShown() override;
  QWidget* GetInitialFocusTarget() override;
  void ShowConnectPromptFor(const QString& code) override;
  void ShowConnectPromptFor(const QString& code, const QString& message) override;

  // ---- the parts ----
  HomeDirectory& Directory() { return directory_; }
  HomeConnectFlow& ConnectFlow() { return connectFlow_; }
  HomeLayout& Layout() { return *layout_; }

  // ---- entry list ----
  QList<shell::HomeEntry> GetOrderedEntries() const;
  shell::HomeEntry MakeEntryRecord(const core::SavedEntry& entry) const;
  int GetSelectedFilter() const { return layout_->SelectedFilter(); }
  void SetSelectedFilter(int index) { layout_->SelectFilter(index); }
  void RebuildEntryCards();

  // ---- entry actions, editor ----
  void ShowEntryActions(const QString& code);
  // The sheet's remove action: at once (no question first), with a toast that says so.
  void RemoveEntry(const QString& code);
  void ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                       const std::optional<QString>& name);
  void ToggleSavedEntryFlag(const QString& code);

  // ---- the page's own state ----
  bool IsTimerRunning() const { return pageTimer_ && pageTimer_->isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void OnAttachedToVisualTree();
  void OnDetachedFromVisualTree();

 private:
  friend class HomeEntryButtonHandler;
  static constexpr std::int64_t PageTimerIntervalMs = 30'000;

  shell::HomeEntry MakeDirectoryEntryRecord(const core::HostStatus& host) const;
  void BuildAccountCard();
  void ShowUnsavedEntryActions(const QString& code);
  std::optional<QString> GetFocusedEntryCode() const;
  void TryAutoConnectOnce();

  HomeDirectory::Listener DirectoryListener();
  HomeLayout::Actions LayoutActions();
  void OnHostsMerged(bool hadOnlineDirectoryHosts);
  void OnAccountChanged();
  // The touch layout's pull-to-refresh: both refreshes, then `done`.
  void RefreshAllAsync(std::function<void()> done);

  HomeContext context_;
  HomeDirectory directory_;
  HomeConnectFlow connectFlow_;
  std::unique_ptr<HomeLayout> layout_;
  std::shared_ptr<HomeEntryButtonHandler> buttonHandler_;
  startup::HookToken buttonToken_ = 0;
  bool attached_ = false;
  QTimer* pageTimer_ = nullptr;
  // (code, sealed secret) -> whether it opens, for the cards' badges: one keystore
  // call per sealed text, not one per card on every rebuild (a keystore may be slow).
  mutable std::map<std::pair<QString, QString>, bool> secretOpens_;
};

}  // namespace brennix::app::pages
