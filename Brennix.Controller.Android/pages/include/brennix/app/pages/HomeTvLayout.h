#pragma once
// The home page on a television: the greeting, the connect row, a list header
// with the filter choice, the search chip and the tools, and the card grid in a
// scroller the D-pad moves. No account button and no sync note: the account page
// is a screen of its own there.
#include <memory>

#include "brennix/app/pages/HomeLayout.h"
#include "brennix/app/shell/TvUiKit.h"

namespace brennix::app::pages {

class HomeTvLayout : public HomeLayout {
 public:
  HomeTvLayout(HomeContext& context, Actions actions);

  QWidget* Build(const ConnectWidgets& connect) override;
  int SelectedFilter() const override { return tvFilterChoice_ ? tvFilterChoice_->Selected() : EntryFilter::Favorites; }
  void SelectFilter(int index) override;
  void UpdateGridColumns(int width) override;

  QWidget* FilterChipHost() const { return filterChipHost_; }

 protected:
  QWidget* BuildEntryCard(const shell::EntryCardView& card) override { return card.Root(); }
  QWidget* EntriesView() override { return tvEntriesScroller_; }
  QWidget* EmptyState(const QString& title, const QString& message, const QString& icon, bool withAdd) override;
  void UpdateFilterChip() override;

 private:
  QWidget* BuildConnectRow(const ConnectWidgets& connect);
  QWidget* BuildListHeader();
  QWidget* BuildEntriesScroller();
  // The list header on one row, or the tools below the caption when it is too narrow.
  void UpdateHeader(int width);
  // The overlay in which the search text is typed.
  void ShowTextEntryOverlay();

  std::unique_ptr<shell::TvChoiceList<int>> tvFilterChoice_;
  QWidget* filterChipHost_ = nullptr;
  QWidget* toolsGroup_ = nullptr;
  QWidget* captionGroup_ = nullptr;
  QGridLayout* headerGrid_ = nullptr;
  shell::KitScrollArea* tvEntriesScroller_ = nullptr;
};

}  // namespace brennix::app::pages
