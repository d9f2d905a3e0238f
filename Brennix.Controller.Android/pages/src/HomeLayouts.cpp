// The home page's two layouts, the television code box and search, and the card
// grid with its empty state and focus handling.
#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/pages/PullToRefresh.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/protocol/HostEndpoints.h"
#include "PageTexts.h"
#include "PageWidgets.h"
#include "ResizeWatch.h"

namespace brennix::app::pages {
namespace {

using pages::Row;

// Enter and a press on the television code box open the soft keyboard; leaving it
// closes the keyboard; D-pad focus alone never raises it.
class TvCodeBoxFilter : public QObject {
 public:
  // Being a child of the box, the filter is deleted with it. The page is held weakly, as a key may
  // arrive after it has gone.
  TvCodeBoxFilter(shell::KitTextInput* box, HomePage* page) : QObject(box), box_(box), page_(page) { box->installEventFilter(this); }
  // Sees the box's events ahead of the box itself. Returning false lets the box handle them as
  // usual; only Enter and Return are swallowed.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        Open();
        break;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) break;
        key->accept();
        QString direct;
        const QString text = box_->text();
        // A full code, or a text that parses as a host address, is ready to connect. Anything
        // else, such as a code one digit short, opens the keyboard to go on typing.
        if (HomePage::DigitsOnly(text).size() == HomePage::CodeLength ||
            protocol::HostEndpoints::TryParse(text.trimmed(), direct)) {
          if (page_) page_->SubmitConnectBox();
        } else {
          Open();
        }
        // Swallowed, so that the box does not react to the same key a second time.
        return true;
      }
      case QEvent::FocusOut:
        // The attribute doubles as the mark that Open ran; a box that was merely passed over with
        // the D-pad leaves the keyboard alone.
        if (box_->testAttribute(Qt::WA_InputMethodEnabled)) {
          box_->setAttribute(Qt::WA_InputMethodEnabled, false);
          startup::MainActivity::HideSoftKeyboard();
        }
        break;
      default:
        break;
    }
    return false;
  }
  void Open() {
    box_->setAttribute(Qt::WA_InputMethodEnabled, true);
    // Queued, so the keyboard is asked for after the current event is done, with the input method
    // attribute already set.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { startup::MainActivity::ShowSoftKeyboard(true); }, Qt::QueuedConnection);
  }

 private:
  shell::KitTextInput* box_;
  QPointer<HomePage> page_;
};

}  // namespace

shell::KitTextInput* HomePage::BuildTvCodeBox() {
  auto* box = new shell::KitTextInput;
  box->setPlaceholderText(texts::CodeWatermark);
  box->setInputMethodHints(Qt::ImhDigitsOnly);
  box->setProperty("contentType", 2);
  theme::style::AddClasses(box, {QStringLiteral("tv"), QStringLiteral("tv-input"), QStringLiteral("tv-code")});
  box->setFocusPolicy(Qt::StrongFocus);
  shell::TvUiKit::AttachVerticalArrowNavigation(box);
  // Starts without an input method, so that moving focus here does not raise the keyboard; the
  // filter installed next switches it on.
  box->setAttribute(Qt::WA_InputMethodEnabled, false);
  new TvCodeBoxFilter(box, this);
  return box;
}

// Assembles the touch page from top to bottom: header, connect card, list header, filter, search
// box and entries. The shared widgets it places, such as greetingText_, connectBox_ and
// statusLine_, must already exist. What it returns is the pull-to-refresh wrapper around the
// scroll area, not the column itself.
QWidget* HomePage::BuildTouchLayout() {
  auto* scroll = new shell::KitScrollArea;
  auto* column = new QWidget;
  touchContentColumn_ = column;
  column->setMaximumWidth(960);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(18, 20, 18, 28);
  layout->setSpacing(14);

  // Header: greeting and subtitle, account slot on the right.
  auto* header = new QWidget;
  auto* headerGrid = new QGridLayout(header);
  headerGrid->setContentsMargins(0, 0, 0, 0);
  headerGrid->setHorizontalSpacing(12);
  auto* titles = new QWidget;
  auto* titleColumn = new QVBoxLayout(titles);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(3);
  titleColumn->addWidget(greetingText_);
  auto* subtitle = shell::UiKit::Text(texts::Subtitle, QStringLiteral("note"));
  subtitle->setWordWrap(true);
  titleColumn->addWidget(subtitle);
  headerGrid->addWidget(titles, 0, 0);
  headerGrid->addWidget(accountSlot_, 0, 1, Qt::AlignVCenter);
  headerGrid->setColumnStretch(0, 1);
  layout->addWidget(header);

  // Connect card.
  auto* card = new shell::KitBorder;
  card->SetBackground(shell::UiKit::Brush(theme::AppPalette::CardBrush));
  card->SetBorder(shell::UiKit::Brush(theme::AppPalette::BorderBrush), 1);
  card->SetCornerRadius(18);
  card->SetPadding(14);
  auto* cardBody = new QWidget;
  auto* cardColumn = new QVBoxLayout(cardBody);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(10);
  cardColumn->addWidget(shell::UiKit::Text(texts::CodeLabel, QStringLiteral("note")));
  auto* connectRow = new QWidget;
  auto* connectGrid = new QGridLayout(connectRow);
  connectGrid->setContentsMargins(0, 0, 0, 0);
  connectGrid->setHorizontalSpacing(10);
  connectBox_->setMinimumHeight(54);
  connectGrid->addWidget(connectBox_, 0, 0);
  auto* connectButton = shell::UiKit::Button(QString(), QStringLiteral("primary"), [this] { SubmitConnectBox(); });
  connectButton->SetContent(shell::UiKit::Icon(icons::Connect, shell::UiKit::InitialsBrush(), 24));
  connectButton->setFixedSize(54, 54);
  connectButton->setToolTip(texts::ConnectText);
  connectButton->setObjectName(QStringLiteral("connectButton"));
  connectButton->setStyleSheet(QStringLiteral("#connectButton { padding: 0px; }"));  // the icon fills the square
  connectGrid->addWidget(connectButton, 0, 1);
  connectGrid->setColumnStretch(0, 1);
  cardColumn->addWidget(connectRow);
  cardColumn->addWidget(statusLine_);
  cardColumn->addWidget(BuildAddressButton(), 0, Qt::AlignLeft);
  card->SetChild(cardBody);
  layout->addWidget(card);

  // List header.
  auto* listHeader = new QWidget;
  auto* listGrid = new QGridLayout(listHeader);
  listGrid->setContentsMargins(0, 6, 0, 0);
  auto* caption = shell::UiKit::Text(texts::ListCaption, QStringLiteral("section-title"));
  listGrid->addWidget(Row({caption, countLabel_}, 10), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* add = shell::UiKit::IconButton(icons::Add, texts::AddTooltip, [this] { ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt); }, 22);
  add->setObjectName(QStringLiteral("addButton"));
  listGrid->addWidget(add, 0, 1);
  listGrid->setColumnStretch(0, 1);
  layout->addWidget(listHeader);

  layout->addWidget(filterChoice_.Frame());

  searchBox_ = shell::UiKit::TextInput(texts::SearchWatermark, 10);
  // Each change of the text rebuilds the cards at once; unlike ApplySearch, this leaves the filter
  // choice as it is.
  connect(searchBox_, &QLineEdit::textChanged, this, [this](const QString& text) {
    filterText_ = text.trimmed();
    RebuildEntryCards();
  });
  shell::TvUiKit::OnEnter(searchBox_, nullptr);
  layout->addWidget(searchBox_);
  layout->addWidget(syncStatusText_);

  auto* host = new QWidget;
  // Must be set before SetEntriesContent, which returns without doing anything while there is no
  // host.
  entriesHost_ = new QVBoxLayout(host);
  entriesHost_->setContentsMargins(0, 0, 0, 0);
  entryGrid_->setHorizontalSpacing(12);
  entryGrid_->setVerticalSpacing(12);
  SetEntriesContent(entryGridPanel_);
  layout->addWidget(host);
  layout->addStretch();

  // Watches the column, not the screen: its width is capped at 960, so on a screen 1200 wide
  // UpdateGridColumns gets at most 960, which still gives four columns.
  new ResizeWatch(column, [this](int width) { UpdateGridColumns(width); });
  auto* centre = new QWidget;
  auto* centreLayout = new QHBoxLayout(centre);
  centreLayout->setContentsMargins(0, 0, 0, 0);
  centreLayout->addWidget(column);
  scroll->setWidget(centre);
  scroll->setWidgetResizable(true);
  pullToRefresh_ = new PullToRefresh(scroll);
  connect(pullToRefresh_, &PullToRefresh::RefreshRequested, this, [this] { RefreshAllAsync(); });
  return pullToRefresh_;
}

// Assembles the television page. The rows above the entries stay fixed while the card grid scrolls
// inside tvEntriesScroller_. As in the touch layout, the shared widgets must exist before. The
// filter choice starts on Favorites.
QWidget* HomePage::BuildTvLayout() {
  tvFilterChoice_ = std::make_unique<shell::TvChoiceList<int>>(
      shell::TvChoiceList<int>::Options{{Favorites, texts::FilterFavorites}, {Recent, texts::FilterRecent}, {All, texts::FilterAll},
                                 {Directory, texts::FilterDirectory}},
      Favorites, [guard = QPointer<HomePage>(this)](int) {
        if (guard) guard->RebuildEntryCards();
      });
  tvFilterChoice_->Control()->setContentsMargins(0, 0, 0, 0);
  for (shell::KitButton* button : tvFilterChoice_->Buttons()) shell::TvUiKit::MakeFocusable(button);

  auto* subtitle = shell::TvUiKit::SecondaryText(texts::Subtitle);
  subtitle->setContentsMargins(8, 4, 8, 0);
  greetingText_->setContentsMargins(8, 8, 8, 0);

  auto* connectButton = new shell::KitButton;
  theme::style::AddClasses(connectButton, {QStringLiteral("btn"), QStringLiteral("tv"), QStringLiteral("tv-primary")});
  connectButton->SetContent(Row({shell::TvUiKit::Icon(icons::Connect, 22), shell::TvUiKit::BodyText(texts::ConnectText)}, 10));
  shell::TvUiKit::MakeFocusable(connectButton);
  connect(connectButton, &QAbstractButton::clicked, this, [this] { SubmitConnectBox(); });
  connectButton->setObjectName(QStringLiteral("connectButton"));

  auto* connectRow = new QWidget;
  auto* connectGrid = new QGridLayout(connectRow);
  connectGrid->setContentsMargins(8, 12, 8, 0);
  connectGrid->setHorizontalSpacing(14);
  connectGrid->addWidget(connectBox_, 0, 0);
  connectGrid->addWidget(connectButton, 0, 1);
  auto* address = shell::TvUiKit::MakeFocusable(shell::TvUiKit::IconButton(icons::Address, texts::AddressTitle, [this] { ShowAddressOverlay(); }, 20));
  address->setObjectName(QStringLiteral("addressButton"));
  connectGrid->addWidget(address, 0, 2, Qt::AlignVCenter);
  connectGrid->setColumnStretch(0, 1);
  statusLine_->setContentsMargins(8, 6, 8, 0);

  auto* search = shell::TvUiKit::MakeFocusable(shell::TvUiKit::IconButton(icons::Search, texts::SearchTitle, [this] { ShowTextEntryOverlay(); }, 19));
  search->setObjectName(QStringLiteral("searchButton"));
  auto* add = shell::TvUiKit::MakeFocusable(
      shell::TvUiKit::IconButton(icons::Add, texts::AddTooltip, [this] { ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt); }, 20));
  add->setObjectName(QStringLiteral("addButton"));
  // The tools are grouped so that UpdateTvHeader can move them between rows as one widget.
  tvToolsGroup_ = Row({tvFilterChoice_->Control(), filterChipHost_, search, add}, 8);
  tvCaptionGroup_ = Row({shell::TvUiKit::SectionCaption(texts::ListCaption), countLabel_}, 12);

  auto* listHeader = new QWidget;
  tvHeaderGrid_ = new QGridLayout(listHeader);
  tvHeaderGrid_->setContentsMargins(8, 12, 8, 0);
  tvHeaderGrid_->setVerticalSpacing(10);
  tvHeaderGrid_->addWidget(tvCaptionGroup_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  tvHeaderGrid_->addWidget(tvToolsGroup_, 0, 2);
  tvHeaderGrid_->setColumnStretch(0, 1);
  new ResizeWatch(listHeader, [this](int width) { UpdateTvHeader(width); });

  entryGrid_->setHorizontalSpacing(18);
  entryGrid_->setVerticalSpacing(18);
  // Four columns hold until the first width arrives. UpdateTvGridColumns compares with this value,
  // so a wide screen then needs no second layout.
  gridColumns_ = 4;
  tvEntriesScroller_ = new shell::KitScrollArea;
  tvEntriesScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tvEntriesScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* padding = new shell::KitBorder;
  padding->SetPadding(8, 12, 8, 14);
  padding->SetChild(entryGridPanel_);
  tvEntriesScroller_->setWidget(padding);
  tvEntriesScroller_->setWidgetResizable(true);
  new ResizeWatch(tvEntriesScroller_, [this](int width) { UpdateTvGridColumns(width); });

  auto* root = new QWidget;
  auto* rows = new QVBoxLayout(root);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addWidget(greetingText_);
  rows->addWidget(subtitle);
  rows->addWidget(connectRow);
  rows->addWidget(statusLine_);
  rows->addWidget(listHeader);
  auto* host = new QWidget;
  entriesHost_ = new QVBoxLayout(host);
  entriesHost_->setContentsMargins(0, 0, 0, 0);
  SetEntriesContent(tvEntriesScroller_);
  rows->addWidget(host, 1);
  // This layout gives the sync line no place, so it is hidden rather than left as a widget outside
  // the rows.
  syncStatusText_->hide();
  return root;
}

// Puts the tools beside the caption if both fit, otherwise on a row of their own. With size hints
// of 200 and 500, the need is 200 + 500 + 24 = 724: at 723 the tools go below, at 724 they stay.
// The need comes from size hints and so does not depend on the row they are in now.
void HomePage::UpdateTvHeader(int width) {
  if (!tvHeaderGrid_ || !tvToolsGroup_ || !tvCaptionGroup_) return;
  const int needed = tvCaptionGroup_->sizeHint().width() + tvToolsGroup_->sizeHint().width() + 24;
  tvHeaderGrid_->removeWidget(tvToolsGroup_);
  if (width < needed) {
    tvHeaderGrid_->addWidget(tvToolsGroup_, 1, 0, 1, 3, Qt::AlignLeft);
  } else {
    tvHeaderGrid_->addWidget(tvToolsGroup_, 0, 2, 1, 1);
  }
}

// Fills the grid row by row: with three columns, index 4 goes to row 1, column 1. The column count
// is a divisor and must be at least 1. Items not yet in the grid may be passed too, as
// RebuildEntryCards does; removing those has no effect.
static void Relayout(QGridLayout* grid, const std::vector<shell::EntryCardView>& cards, std::vector<QWidget*> items, int columns) {
  (void)cards;
  for (QWidget* item : items) grid->removeWidget(item);
  // The old columns are reset first, since a grid keeps its column count when it shrinks and an
  // empty column with stretch would still take width.
  for (int column = 0; column < grid->columnCount(); ++column) grid->setColumnStretch(column, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    grid->addWidget(items[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
}

// Recovers the card order from the cells, since the grid's own item order need not follow it. The
// sort key is row * 64 + column, so row 2, column 1 gives 129; it is unique while there are no
// more than 64 columns.
static std::vector<QWidget*> GridItems(QGridLayout* grid) {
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

// Picks the column count from the width: 519 gives two, 520 gives three, 760 gives four. A resize
// within the same step returns before any card is moved.
void HomePage::UpdateGridColumns(int width) {
  const int columns = width < 520 ? 2 : width < 760 ? 3 : 4;
  if (columns == gridColumns_) return;
  gridColumns_ = columns;
  Relayout(entryGrid_, cards_, GridItems(entryGrid_), columns);
}

// Same scheme with television limits: two columns below 560, three below 780, four from there on.
void HomePage::UpdateTvGridColumns(int width) {
  const int columns = width < 560 ? 2 : width < 780 ? 3 : 4;
  if (columns == gridColumns_) return;
  gridColumns_ = columns;
  Relayout(entryGrid_, cards_, GridItems(entryGrid_), columns);
}

// Shows one widget at a time in the entries area. The grid panel and the television scroller are
// kept hidden for reuse, while an empty state is deleted after it leaves, so a caller must build a
// new one.
void HomePage::SetEntriesContent(QWidget* content) {
  if (!entriesHost_) return;
  if (entriesContent_ == content) return;
  if (entriesContent_) {
    entriesHost_->removeWidget(entriesContent_);
    if (entriesContent_ == entryGridPanel_ || entriesContent_ == tvEntriesScroller_) {
      entriesContent_->hide();
    } else {
      entriesContent_->hide();
      entriesContent_->deleteLater();
    }
  }
  entriesContent_ = content;
  entriesHost_->addWidget(content);
  content->show();
}

void HomePage::ShowTextEntryOverlay() {
  if (!shell_) return;
  auto* input = shell::TvUiKit::TextInput(texts::SearchWatermark, 10);
  input->setText(filterText_);
  // The input may be destroyed with the overlay, so it is held weakly; an input already gone is
  // treated like Clear.
  QPointer<shell::KitTextInput> guard(input);
  auto apply = [this, guard](bool clear) {
    // Copied out before ApplySearch closes the overlay that holds the input.
    const QString text = clear || !guard ? QString() : guard->text();
    ApplySearch(text);
  };
  shell::TvUiKit::OnEnter(input, [apply] { apply(false); });
  auto* applyButton = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ApplyLabel, [apply] { apply(false); }, QStringLiteral("tv-primary"), icons::Search));
  auto* clearButton = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ClearLabel, [apply] { apply(true); }));
  shell_->ShowOverlay(texts::SearchTitle, shell::TvUiKit::Stack(10, {input, applyButton, clearButton}));
}

// Closes the overlay, moves to All if there is text, then rebuilds. The filter must change before
// the rebuild, which reads it for the list and for the empty state.
void HomePage::ApplySearch(const QString& text) {
  filterText_ = text.trimmed();
  if (shell_) shell_->CloseOverlay();
  if (!filterText_.isEmpty() && GetSelectedFilter() != All) SetSelectedFilter(All);
  RebuildEntryCards();
}

// Only the text is cleared: the filter stays on All if ApplySearch moved it there.
void HomePage::ClearSearch() {
  filterText_.clear();
  RebuildEntryCards();
}

void HomePage::UpdateFilterChip() {
  // The chip is for television alone; the touch layout has its search box to show the text.
  if (!shell::KitMode::IsTv()) return;
  QLayout* layout = filterChipHost_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (filterText_.isEmpty()) return;
  QPointer<HomePage> guard(this);
  auto* chip = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ChoiceButton(texts::ChipLead + filterText_ + texts::ChipEnd, [guard] {
    // The chip goes with the rebuild: clear after its click handler has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [guard] {
      if (guard) guard->ClearSearch();
    }, Qt::QueuedConnection);
  }, true));
  layout->addWidget(chip);
}

// Rebuilds the whole list: remembers focus, fetches the entries, drops the old cards, builds and
// places the new ones, then shows the grid or an empty state.
void HomePage::RebuildEntryCards() {
  const bool tv = shell::KitMode::IsTv();
  bool focusInGrid = false;
  QString focusedCode;
  if (tv) {
    // Asked before the old cards are hidden, as hiding a focused widget moves focus elsewhere.
    QWidget* focused = QApplication::focusWidget();
    if (focused && entryGridPanel_->isAncestorOf(focused)) {
      focusInGrid = true;
      // The card's tag is taken as its code, which CardFor uses later to find the card that
      // replaces it.
      if (qobject_cast<QAbstractButton*>(focused)) focusedCode = focused->property("tag").toString();
    }
  }
  const QList<shell::HomeEntry> list = GetOrderedEntries();
  while (QLayoutItem* item = entryGrid_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden now and deleted once control is back in the event loop, so an event handler of a
      // card that led here can still finish.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // These views refer to the widgets just released, so they go at the same time.
  cards_.clear();
  countLabel_->setText(list.isEmpty() ? QString() : list.size() == 1 ? texts::OneEntry : QString::number(list.size()) + texts::EntriesWord);
  UpdateFilterChip();
  std::vector<QWidget*> items;
  for (const shell::HomeEntry& entry : list) {
    shell::EntryCardView card = shell::EntryCardView::Build(entry, tv);
    const QString code = entry.Code;
    connect(card.Root(), &QAbstractButton::clicked, this, [this, code] { ConnectByCode(code); });
    cards_.push_back(card);
    // A television card stands in the grid itself; a touch card gets a panel that adds the button
    // for more actions.
    items.push_back(tv ? static_cast<QWidget*>(card.Root()) : BuildEntryCard(card));
  }
  Relayout(entryGrid_, cards_, items, gridColumns_);
  QPointer<HomePage> guard(this);
  if (!list.isEmpty()) {
    SetEntriesContent(tv ? static_cast<QWidget*>(tvEntriesScroller_) : entryGridPanel_);
    if (focusInGrid) {
      // Posted, so that focus is set after the rebuild has finished. If the remembered entry is no
      // longer listed, for example after a filter change, the first card gets it.
      Post(this, [this, focusedCode] {
        const shell::EntryCardView* card = CardFor(focusedCode);
        if (!card && !cards_.empty()) card = &cards_.front();
        if (card && card->Root()) card->Root()->setFocus(Qt::OtherFocusReason);
      });
    }
  } else {
    SetEntriesContent(BuildEmptyState());
    if (focusInGrid) {
      // With no card left, focus goes to a focusable control found on the page, so the D-pad still
      // has a place to start from.
      Post(this, [this] {
        if (QWidget* target = shell::UiKit::FindFocusableDescendant(this)) target->setFocus(Qt::OtherFocusReason);
      });
    }
  }
}

// Card and button share cell 0,0, with the button aligned to the top right corner, so it lies over
// the card without taking width from it.
QWidget* HomePage::BuildEntryCard(const shell::EntryCardView& card) {
  auto* panel = new QWidget;
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(card.Root(), 0, 0);
  const QString code = card.Entry().Code;
  auto* more = new shell::KitButton;
  theme::style::AddClasses(more, {QStringLiteral("btn"), QStringLiteral("icon")});
  more->SetContent(shell::UiKit::Icon(icons::More, std::nullopt, 20));
  // Tooltips render rich text: a host's name is shown as typed, never as markup.
  more->setToolTip((texts::MoreText + card.Entry().DisplayName).toHtmlEscaped());
  more->setFocusPolicy(Qt::NoFocus);
  more->setObjectName(QStringLiteral("moreButton"));
  connect(more, &QAbstractButton::clicked, this, [this, code] { ShowEntryActions(code); });
  grid->addWidget(more, 0, 0, Qt::AlignRight | Qt::AlignTop);
  // Keeps the button on top of the card, so a press on that corner reaches it and not the card.
  more->raise();
  grid->setContentsMargins(0, 0, 0, 0);
  return panel;
}

QWidget* HomePage::BuildEmptyState() {
  const int filter = GetSelectedFilter();
  const bool tv = shell::KitMode::IsTv();
  QString title, message;
  bool withAdd = false;
  // Search text decides first: an empty Favorites list with a search reports no match, not missing
  // favourites. Only the last branch, reached without search text or a narrower filter, offers an
  // add button.
  if (!filterText_.isEmpty()) {
    title = texts::NoMatchTitle;
    message = texts::NoMatchLead + filterText_ + texts::NoMatchEnd;
  } else if (filter == Favorites) {
    title = texts::NoFavoritesTitle;
    message = texts::NoFavoritesText;
  } else if (filter == Recent) {
    title = texts::NoRecentTitle;
    message = tv ? texts::NoRecentTv : texts::NoRecentTouch;
  } else if (filter == Directory && hostsByCode_) {
    // A known host list with nothing to show means no host is online; without one, the next branch
    // says it has not been loaded.
    title = texts::NoOnlineTitle;
    message = texts::NoOnlineText;
  } else if (filter == Directory) {
    title = texts::NotLoadedTitle;
    message = texts::NotLoadedText;
  } else {
    title = texts::NoEntriesTitle;
    message = texts::NoEntriesText;
    withAdd = true;
  }
  const QString icon = filter == Directory ? icons::Address : icons::Empty;
  auto openEditor = [this] { ShowEntryEditor(std::nullopt, std::nullopt, std::nullopt); };
  QWidget* add = nullptr;
  if (withAdd) {
    add = tv ? static_cast<QWidget*>(shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::AddLabel, openEditor, {}, icons::Add)))
             : static_cast<QWidget*>(shell::UiKit::Button(texts::AddLabel, QStringLiteral("secondary"), openEditor));
  }
  QWidget* state = nullptr;
  if (tv) {
    state = shell::TvUiKit::EmptyState(title, message, add, icon);
  } else {
    state = new QWidget;
    auto* column = new QVBoxLayout(state);
    column->setContentsMargins(12, 22, 12, 22);
    column->setSpacing(8);
    // Each piece is centred on its own; the column keeps the full width, so that a
    // wrapped message is laid out at the width it is shown at.
    column->setAlignment(Qt::AlignTop);
    auto* badge = new shell::KitBorder;
    badge->setFixedSize(56, 56);
    // Half of the 56 side, which makes the badge a circle.
    badge->SetCornerRadius(28);
    badge->SetBackground(shell::UiKit::Brush(theme::AppPalette::CardBrush));
    badge->SetPadding(15);
    badge->SetChild(shell::UiKit::Icon(icon, shell::UiKit::Brush(theme::AppPalette::TextSecondaryBrush), 26));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* titleText = shell::UiKit::Text(title, QStringLiteral("title"));
    titleText->setAlignment(Qt::AlignHCenter);
    column->addWidget(titleText, 0, Qt::AlignHCenter);
    auto* messageText = shell::UiKit::Text(message, QStringLiteral("note"));
    messageText->setWordWrap(true);
    messageText->setMaximumWidth(340);
    messageText->setAlignment(Qt::AlignHCenter);
    column->addWidget(CentredWrapped(messageText));
    if (add) {
      add->setContentsMargins(0, 6, 0, 0);
      column->addWidget(add, 0, Qt::AlignHCenter);
    }
  }
  // The shown texts are also kept as properties, readable without searching the child widgets.
  state->setProperty("emptyTitle", title);
  state->setProperty("emptyMessage", message);
  return state;
}

}  // namespace brennix::app::pages
