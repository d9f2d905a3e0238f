// The card grid both layouts share: its cards, count, empty state and focus.
#include "brennix/app/pages/HomeLayout.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>

#include "PageTexts.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"

namespace brennix::app::pages {
namespace {

// Takes the items out, then places them row by row: index 5 with three columns lands at row 1,
// column 2. The column count is a divisor and must be above zero.
void Relayout(QGridLayout* grid, const std::vector<QWidget*>& items, int columns) {
  for (QWidget* item : items) grid->removeWidget(item);
  // A grid layout keeps its column count after shrinking; stretch left on columns 2 and 3 would
  // still reserve width there when going from four columns to two.
  for (int column = 0; column < grid->columnCount(); ++column) grid->setColumnStretch(column, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    grid->addWidget(items[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
}

// Reads the widgets back in visual order, by row and then column. With 64 per row, row 1 column 0
// (64) sorts after row 0 column 3 (3); this holds while there are at most 64 columns.
std::vector<QWidget*> GridItems(QGridLayout* grid) {
  std::vector<std::pair<int, QWidget*>> items;
  for (int i = 0; i < grid->count(); ++i) {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    if (QWidget* widget = grid->itemAt(i)->widget()) items.emplace_back(row * 64 + column, widget);
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QWidget*> widgets;
  for (auto& item : items) widgets.push_back(item.second);
  return widgets;
}

}  // namespace

HomeLayout::HomeLayout(HomeContext& context, Actions actions, bool tv)
    : context_(context), actions_(std::move(actions)), tv_(tv) {
  greetingText_ = shell::UiKit::TrimWithEllipsis(tv ? shell::TvUiKit::HeadingText(QString())
                                                    : shell::UiKit::Text(QString(), QStringLiteral("hero")));
  countLabel_ = tv ? shell::TvUiKit::SecondaryText(QString()) : shell::UiKit::Text(QString(), QStringLiteral("note"));
  // The panel owns the grid layout and has no parent itself until a layout or SetEntriesContent
  // places it.
  entryGridPanel_ = new QWidget;
  entryGrid_ = new QGridLayout(entryGridPanel_);
  entryGrid_->setContentsMargins(0, 0, 0, 0);
  entryGrid_->setAlignment(Qt::AlignTop);
}

void HomeLayout::ShowAccount(const std::optional<shell::AccountProfileView>& account) {
  greetingText_->setText(shell::TvUiKit::Greeting(account));
}

// The pointer leads into cards_ and is valid until the next ShowEntries, which empties that list.
const shell::EntryCardView* HomeLayout::CardFor(const QString& code) const {
  for (const auto& card : cards_) {
    if (card.Entry().Code == code) return &card;
  }
  return nullptr;
}

// Moves the existing card widgets to the new column count instead of rebuilding them; an unchanged
// count returns at once.
void HomeLayout::SetGridColumns(int columns) {
  if (columns == gridColumns_) return;
  gridColumns_ = columns;
  Relayout(entryGrid_, GridItems(entryGrid_), columns);
}

void HomeLayout::SetFilterText(const QString& text) { filterText_ = text.trimmed(); }

void HomeLayout::ApplySearch(const QString& text) {
  filterText_ = text.trimmed();
  if (context_.shell) context_.shell->CloseOverlay();
  // A search covers the saved entries as a whole, so the filter is moved to All before the list is
  // rebuilt.
  if (!filterText_.isEmpty() && SelectedFilter() != EntryFilter::All) SelectFilter(EntryFilter::All);
  actions_.entriesChanged();
}

void HomeLayout::ClearSearch() {
  filterText_.clear();
  actions_.entriesChanged();
}

// Swaps what the entries area shows: the grid or an empty state. Without a host nothing happens,
// so the host must be set first.
void HomeLayout::SetEntriesContent(QWidget* content) {
  if (!entriesHost_) return;
  if (entriesContent_ == content) return;
  if (entriesContent_) {
    entriesHost_->removeWidget(entriesContent_);
    entriesContent_->hide();
    // The grid's container comes back; an empty state is made anew each time.
    if (entriesContent_ != entryGridPanel_ && entriesContent_ != EntriesView()) entriesContent_->deleteLater();
  }
  entriesContent_ = content;
  entriesHost_->addWidget(content);
  content->show();
}

// Updates the dots in place without rebuilding the cards. A code the map does not hold is shown as
// offline.
void HomeLayout::ShowOnline(const std::map<QString, core::HostStatus>& hosts) {
  for (auto& card : cards_) {
    auto found = hosts.find(card.Entry().Code);
    shell::EntryCardView::SetDotState(card, true, found != hosts.end() && found->second.Online());
  }
}

// Rebuilds the grid from the list. Focus is noted before the old cards are hidden, since hiding a
// focused widget takes its focus away, and is given back at the end.
void HomeLayout::ShowEntries(const QList<shell::HomeEntry>& list, bool hostsKnown) {
  // BuildEmptyState reads this below to tell "no host online" from "no list loaded".
  hostsKnown_ = hostsKnown;
  bool focusInGrid = false;
  QString focusedCode;
  if (tv_) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && entryGridPanel_->isAncestorOf(focused)) {
      focusInGrid = true;
      if (qobject_cast<QAbstractButton*>(focused)) focusedCode = focused->property("tag").toString();
    }
  }
  // The layout item is handed over by takeAt, but its widget is released separately. It goes
  // through deleteLater, so a handler of that widget that is still running can return first.
  while (QLayoutItem* item = entryGrid_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  cards_.clear();
  countLabel_->setText(list.isEmpty()     ? QString()
                       : list.size() == 1 ? texts::OneEntry
                                          : QString::number(list.size()) + texts::EntriesWord);
  UpdateFilterChip();
  std::vector<QWidget*> items;
  for (const shell::HomeEntry& entry : list) {
    shell::EntryCardView card = shell::EntryCardView::Build(entry, tv_);
    const QString code = entry.Code;
    // The handler holds copies of the action and the code, so it does not depend on the entry or
    // the card view.
    QObject::connect(card.Root(), &QAbstractButton::clicked, context_.page,
                     [connect = actions_.connect, code] { connect(code); });
    cards_.push_back(card);
    items.push_back(BuildEntryCard(card));
  }
  Relayout(entryGrid_, items, gridColumns_);
  SetEntriesContent(list.isEmpty() ? BuildEmptyState() : EntriesView());
  if (focusInGrid) RestoreFocus(focusedCode, !list.isEmpty());
}

void HomeLayout::RestoreFocus(const QString& focusedCode, bool anyCards) {
  // After the rebuild's deletions: the card of the same code, else the first card,
  // else the page's first focusable control.
  if (!anyCards) {
    Post(context_.page, [page = context_.page] {
      if (QWidget* target = shell::UiKit::FindFocusableDescendant(page)) target->setFocus(Qt::OtherFocusReason);
    });
    return;
  }
  Post(context_.page, [this, focusedCode] {
    const shell::EntryCardView* card = CardFor(focusedCode);
    if (!card && !cards_.empty()) card = &cards_.front();
    if (card && card->Root()) card->Root()->setFocus(Qt::OtherFocusReason);
  });
}

QWidget* HomeLayout::BuildEmptyState() {
  const int filter = SelectedFilter();
  QString title, message;
  bool withAdd = false;
  // Search text is tested first, as the list was then searched across filters and a filter's own
  // message would mislead.
  if (!filterText_.isEmpty()) {
    title = texts::NoMatchTitle;
    message = texts::NoMatchLead + filterText_ + texts::NoMatchEnd;
  } else if (filter == EntryFilter::Favorites) {
    title = texts::NoFavoritesTitle;
    message = texts::NoFavoritesText;
  } else if (filter == EntryFilter::Recent) {
    title = texts::NoRecentTitle;
    message = tv_ ? texts::NoRecentTv : texts::NoRecentTouch;
  } else if (filter == EntryFilter::Directory && hostsKnown_) {
    title = texts::NoOnlineTitle;
    message = texts::NoOnlineText;
  } else if (filter == EntryFilter::Directory) {
    title = texts::NotLoadedTitle;
    message = texts::NotLoadedText;
  } else {
    title = texts::NoEntriesTitle;
    message = texts::NoEntriesText;
    withAdd = true;
  }
  QWidget* state =
      EmptyState(title, message, filter == EntryFilter::Directory ? icons::Address : icons::Empty, withAdd);
  state->setProperty("emptyTitle", title);
  state->setProperty("emptyMessage", message);
  return state;
}

}  // namespace brennix::app::pages
