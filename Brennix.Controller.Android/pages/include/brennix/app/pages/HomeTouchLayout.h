#pragma once
// The home page on a phone or tablet: a scrolling column with the greeting and
// account button, the connect card, the filter chips, the search box, the sync
// note and the card grid, pulled down to refresh.
#include "brennix/app/pages/HomeLayout.h"
#include "brennix/app/shell/UiKit.h"

namespace brennix::app::pages {

class PullToRefresh;

class HomeTouchLayout : public HomeLayout {
 public:
  HomeTouchLayout(HomeContext& context, Actions actions);

  QWidget* Build(const ConnectWidgets& connect) override;
  int SelectedFilter() const override { return filterChoice_.SelectedIndex(); }
  void SelectFilter(int index) override { filterChoice_.Select(index, false); }
  void ShowAccount(const std::optional<shell::AccountProfileView>& account) override;
  void ShowSyncNote(const std::optional<QString>& note) override;
  void UpdateGridColumns(int width) override;

  shell::KitTextInput* SearchBox() const { return searchBox_; }
  PullToRefresh* PullRefresh() const { return pullToRefresh_; }

 protected:
  QWidget* BuildEntryCard(const shell::EntryCardView& card) override;
  QWidget* EntriesView() override { return entryGridPanel_; }
  QWidget* EmptyState(const QString& title, const QString& message, const QString& icon, bool withAdd) override;

 private:
  QWidget* BuildHeader();
  QWidget* BuildConnectCard(const ConnectWidgets& connect);
  QWidget* BuildListHeader();

  shell::SegmentedChoice filterChoice_;
  shell::KitTextInput* searchBox_ = nullptr;
  QWidget* accountSlot_ = nullptr;
  shell::KitLabel* syncStatusText_ = nullptr;
  PullToRefresh* pullToRefresh_ = nullptr;
};

}  // namespace brennix::app::pages
