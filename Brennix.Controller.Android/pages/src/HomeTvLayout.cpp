/*
 * Builds the TV form of the home page, worked by moving focus between buttons: fixed rows for
 * greeting, connecting and filters above an entry grid that scrolls alone. Build creates the
 * filter choice first, because the list header places it among its tools, and the update methods
 * work on widgets made there. Search has no inline field: an overlay takes the text, and a chip
 * beside the filters shows it and clears it when pressed. Width changes reach the header and the
 * grid through resize watchers.
 */
#include "brennix/app/pages/HomeTvLayout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "PageWidgets.h"
#include "ResizeWatch.h"
#include "brennix/app/shell/KitEnvironment.h"

namespace brennix::app::pages {

using pages::Row;

// The filter choice is not made here but in Build, so it is still null between the two.
HomeTvLayout::HomeTvLayout(HomeContext& context, Actions actions) : HomeLayout(context, std::move(actions), true) {}

QWidget* HomeTvLayout::Build(const ConnectWidgets& connect) {
  tvFilterChoice_ = std::make_unique<shell::TvChoiceList<int>>(
      shell::TvChoiceList<int>::Options{{EntryFilter::Favorites, texts::FilterFavorites},
                                        {EntryFilter::Recent, texts::FilterRecent},
                                        {EntryFilter::All, texts::FilterAll},
                                        {EntryFilter::Directory, texts::FilterDirectory}},
      EntryFilter::Favorites,
      [guard = QPointer<QObject>(context_.page), entriesChanged = actions_.entriesChanged](int) {
        if (guard) entriesChanged();
      });
  tvFilterChoice_->Control()->setContentsMargins(0, 0, 0, 0);
  for (shell::KitButton* button : tvFilterChoice_->Buttons()) shell::TvUiKit::MakeFocusable(button);

  auto* subtitle = shell::TvUiKit::SecondaryText(texts::Subtitle);
  subtitle->setContentsMargins(8, 4, 8, 0);
  greetingText_->setContentsMargins(8, 8, 8, 0);
  // The side margin of 8 is repeated on the greeting, the subtitle, the header rows and the grid
  // padding, which lines up their left edges.
  connect.statusLine->setContentsMargins(8, 6, 8, 0);

  auto* root = new QWidget;
  auto* rows = new QVBoxLayout(root);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(greetingText_);
  rows->addWidget(subtitle);
  rows->addWidget(BuildConnectRow(connect));
  rows->addWidget(connect.statusLine);
  rows->addWidget(BuildListHeader());
  auto* host = new QWidget;
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  SetEntriesHost(hostLayout);
  SetEntriesContent(BuildEntriesScroller());
  // The only row with a stretch factor, so the entries get the height the other rows leave and
  // scroll within it.
  rows->addWidget(host, 1);
  return root;
}

QWidget* HomeTvLayout::BuildConnectRow(const ConnectWidgets& connect) {
  auto* connectButton = new shell::KitButton;
  theme::style::AddClasses(connectButton, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-primary")});
  connectButton->SetContent(
      Row({shell::TvUiKit::Icon(icons::Connect, 22), shell::TvUiKit::BodyText(texts::ConnectText)}, 10));
  shell::TvUiKit::MakeFocusable(connectButton);
  // Tied to the page as context object, so the connection ends when the page is deleted.
  QObject::connect(connectButton, &QAbstractButton::clicked, context_.page, actions_.submitConnectBox);
  connectButton->setObjectName(QStringLiteral("connectButton"));

  auto* connectRow = new QWidget;
  auto* connectGrid = new QGridLayout(connectRow);
  connectGrid->setContentsMargins(8, 12, 8, 0);
  connectGrid->setHorizontalSpacing(14);
  connectGrid->addWidget(connect.connectBox, 0, 0);
  connectGrid->addWidget(connectButton, 0, 1);
  auto* address = shell::TvUiKit::MakeFocusable(
      shell::TvUiKit::IconButton(icons::Address, texts::AddressTitle, actions_.showAddressOverlay, 20));
  address->setObjectName(QStringLiteral("addressButton"));
  connectGrid->addWidget(address, 0, 2, Qt::AlignVCenter);
  // The code box takes the spare width; both buttons keep their natural size.
  connectGrid->setColumnStretch(0, 1);
  return connectRow;
}

QWidget* HomeTvLayout::BuildListHeader() {
  // An empty place kept in the tools row, so that the search chip can come and go without the row
  // being rebuilt.
  filterChipHost_ = new QWidget;
  auto* chipLayout = new QHBoxLayout(filterChipHost_);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  auto* search = shell::TvUiKit::MakeFocusable(shell::TvUiKit::IconButton(
      icons::Search, texts::SearchTitle, [this] { ShowTextEntryOverlay(); }, 19));
  search->setObjectName(QStringLiteral("searchButton"));
  auto* add =
      shell::TvUiKit::MakeFocusable(shell::TvUiKit::IconButton(icons::Add, texts::AddTooltip, actions_.addEntry, 20));
  add->setObjectName(QStringLiteral("addButton"));
  toolsGroup_ = Row({tvFilterChoice_->Control(), filterChipHost_, search, add}, 8);
  captionGroup_ = Row({shell::TvUiKit::SectionCaption(texts::ListCaption), countLabel_}, 12);

  auto* listHeader = new QWidget;
  headerGrid_ = new QGridLayout(listHeader);
  headerGrid_->setContentsMargins(8, 12, 8, 0);
  headerGrid_->setVerticalSpacing(10);
  headerGrid_->addWidget(captionGroup_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // Starts on the caption's row; UpdateHeader moves it below when the width is too small for both.
  headerGrid_->addWidget(toolsGroup_, 0, 2);
  headerGrid_->setColumnStretch(0, 1);
  new ResizeWatch(listHeader, [this](int width) { UpdateHeader(width); });
  return listHeader;
}

QWidget* HomeTvLayout::BuildEntriesScroller() {
  entryGrid_->setHorizontalSpacing(18);
  entryGrid_->setVerticalSpacing(18);
  // A starting value that holds until the watcher below reports the first width.
  SetGridColumns(4);
  tvEntriesScroller_ = new shell::KitScrollArea;
  // Turning the bars off only hides them; the area can still be scrolled from code.
  tvEntriesScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tvEntriesScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* padding = new shell::KitBorder;
  padding->SetPadding(8, 12, 8, 14);
  padding->SetChild(entryGridPanel_);
  tvEntriesScroller_->setWidget(padding);
  tvEntriesScroller_->setWidgetResizable(true);
  new ResizeWatch(tvEntriesScroller_, [this](int width) { UpdateGridColumns(width); });
  return tvEntriesScroller_;
}

void HomeTvLayout::SelectFilter(int index) {
  // A call before Build has made the filter choice is ignored.
  if (tvFilterChoice_) tvFilterChoice_->Select(index);
}

// 559 gives 2 columns, 560 and 779 give 3, and 780 gives 4. The steps lie higher than in the touch
// layout, where the gaps between cards are also smaller.
void HomeTvLayout::UpdateGridColumns(int width) { SetGridColumns(width < 560 ? 2 : width < 780 ? 3 : 4); }

void HomeTvLayout::UpdateHeader(int width) {
  if (!headerGrid_ || !toolsGroup_ || !captionGroup_) return;
  // Both groups at their preferred widths plus a gap of 24. With a caption of 200 and tools of 500
  // this is 724: at 723 the tools move to the second row, at 724 they stay beside the caption.
  const int needed = captionGroup_->sizeHint().width() + toolsGroup_->sizeHint().width() + 24;
  // Taken out first because the group may hold only one place in the grid. This removes the layout
  // item but leaves the widget alive for adding again.
  headerGrid_->removeWidget(toolsGroup_);
  if (width < needed) {
    // Spans all three columns, so the wide group doesn't force the caption's column to its own
    // width.
    headerGrid_->addWidget(toolsGroup_, 1, 0, 1, 3, Qt::AlignLeft);
  } else {
    headerGrid_->addWidget(toolsGroup_, 0, 2, 1, 1);
  }
}

void HomeTvLayout::ShowTextEntryOverlay() {
  if (!context_.shell) return;
  auto* input = shell::TvUiKit::TextInput(texts::SearchWatermark, 10);
  // Starts with the current search, so that it can be changed without typing it again.
  input->setText(FilterText());
  QPointer<shell::KitTextInput> guard(input);
  // The input is held by a guarded pointer. If it is gone, or clearing was asked for, the search
  // is applied with no text, which removes the filter.
  auto apply = [this, guard](bool clear) {
    const QString text = clear || !guard ? QString() : guard->text();
    ApplySearch(text);
  };
  // Enter and the apply button take the same path, so both give the same result.
  shell::TvUiKit::OnEnter(input, [apply] { apply(false); });
  auto* applyButton = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(
      texts::ApplyLabel, [apply] { apply(false); }, QStringLiteral("tv-primary"), icons::Search));
  auto* clearButton =
      shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ClearLabel, [apply] { apply(true); }));
  context_.shell->ShowOverlay(texts::SearchTitle, shell::TvUiKit::Stack(10, {input, applyButton, clearButton}));
}

// Needs the chip host from BuildListHeader, so it may run only after Build.
void HomeTvLayout::UpdateFilterChip() {
  QLayout* layout = filterChipHost_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden at once because deleteLater waits for the event loop, and the old chip would
      // otherwise show beside the new one.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // Without a search the host stays empty.
  if (FilterText().isEmpty()) return;
  QPointer<QObject> guard(context_.page);
  // The clearing is queued on the application object and not on the chip, so it still runs after
  // the chip is deleted. The page owns this layout, so the guard on the page is tested before this
  // is used.
  auto* chip = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ChoiceButton(
      texts::ChipLead + FilterText() + texts::ChipEnd,
      [this, guard] {
        // The chip goes with the rebuild: clear after its click handler has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, guard] {
              if (guard) ClearSearch();
            },
            Qt::QueuedConnection);
      },
      true));
  layout->addWidget(chip);
}

QWidget* HomeTvLayout::EmptyState(const QString& title, const QString& message, const QString& icon, bool withAdd) {
  // Without the add button a null is passed on, and the empty state has only its icon and texts.
  QWidget* add = withAdd ? shell::TvUiKit::MakeFocusable(
                               shell::TvUiKit::ActionButton(texts::AddLabel, actions_.addEntry, {}, icons::Add))
                         : nullptr;
  return shell::TvUiKit::EmptyState(title, message, add, icon);
}

}  // namespace brennix::app::pages
