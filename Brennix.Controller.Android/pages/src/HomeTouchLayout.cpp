/*
 * Builds the touch form of the home page: one scrolling column inside a pull-to-refresh wrapper,
 * with the greeting, the connect card, the filters, an inline search field and the entry grid.
 * Build creates the widgets, and ShowAccount and ShowSyncNote later fill the places it left, so it
 * must run first. Taps and typing go out through the actions_ callbacks, and a change of filter or
 * search text asks the page to rebuild the entries. The greeting, the count label and the grid are
 * shared with the base class.
 */
#include "brennix/app/pages/HomeTouchLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "PageWidgets.h"
#include "ResizeWatch.h"
#include "brennix/app/pages/PullToRefresh.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::pages {

using pages::Row;

HomeTouchLayout::HomeTouchLayout(HomeContext& context, Actions actions)
    : HomeLayout(context, std::move(actions), false),
      filterChoice_(
          QStringList{texts::FilterFavorites, texts::FilterRecent, texts::FilterAll, texts::FilterDirectory}) {
  // The callback holds its own copy of the action and a guarded pointer to the page, so a change
  // reported after the page is gone is dropped.
  filterChoice_.add_Changed([guard = QPointer<QObject>(context_.page), entriesChanged = actions_.entriesChanged](int) {
    if (guard) entriesChanged();
  });
}

QWidget* HomeTouchLayout::Build(const ConnectWidgets& connect) {
  auto* scroll = new shell::KitScrollArea;
  auto* column = new QWidget;
  // Keeps lines and cards from stretching on wide screens; the wrapper below centres the column in
  // the space left over.
  column->setMaximumWidth(960);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(18, 20, 18, 28);
  layout->setSpacing(14);
  layout->addWidget(BuildHeader());
  layout->addWidget(BuildConnectCard(connect));
  layout->addWidget(BuildListHeader());
  layout->addWidget(filterChoice_.Frame());

  searchBox_ = shell::UiKit::TextInput(texts::SearchWatermark, 10);
  auto* searchIcon = new shell::KitBorder;
  searchIcon->setObjectName(QStringLiteral("searchIcon"));
  searchIcon->SetPadding(12, 0, 0, 0);
  searchIcon->SetChild(
      shell::UiKit::Icon(icons::Search, shell::UiKit::Brush(theme::AppPalette::TextSecondaryBrush), 18));
  searchBox_->SetInnerLeft(searchIcon);
  // Runs at each change of the text. The filter text must be stored before the rebuild is asked
  // for, or the list would be built from the previous text.
  QObject::connect(searchBox_, &QLineEdit::textChanged, context_.page, [this](const QString& text) {
    SetFilterText(text);
    actions_.entriesChanged();
  });
  shell::TvUiKit::OnEnter(searchBox_, nullptr);
  layout->addWidget(searchBox_);
  syncStatusText_ = shell::UiKit::Text(QString(), QStringLiteral("note"));
  // Stays hidden, and takes no room in the column, until ShowSyncNote gets a note.
  syncStatusText_->hide();
  layout->addWidget(syncStatusText_);

  auto* host = new QWidget;
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  // The host must be set before any content is handed over, because it is the place the content
  // goes into.
  SetEntriesHost(hostLayout);
  entryGrid_->setHorizontalSpacing(12);
  entryGrid_->setVerticalSpacing(12);
  SetEntriesContent(entryGridPanel_);
  layout->addWidget(host);
  // Takes up the spare height, so that a short list stays at the top instead of spreading down the
  // page.
  layout->addStretch();

  // Watches the column and not the window, so the column count follows the width the cards really
  // have, which stops growing at 960.
  new ResizeWatch(column, [this](int width) { UpdateGridColumns(width); });
  auto* centre = new QWidget;
  auto* centreLayout = new QHBoxLayout(centre);
  centreLayout->setContentsMargins(0, 0, 0, 0);
  // A widget narrower than its layout cell is centred in it. In a 1200 pixel view the 960 pixel
  // column gets 120 pixels on each side.
  centreLayout->addWidget(column);
  scroll->setWidget(centre);
  scroll->setWidgetResizable(true);
  pullToRefresh_ = new PullToRefresh(scroll);
  QObject::connect(pullToRefresh_, &PullToRefresh::RefreshRequested, context_.page, [this] {
    // The wrapper is held by a guarded pointer because the refreshes may end after it has been
    // deleted. Complete is called once both have finished, also when they failed.
    actions_.refreshAll([pull = QPointer<PullToRefresh>(pullToRefresh_)] {
      if (pull) pull->Complete();
    });
  });
  return pullToRefresh_;
}

// The greeting and subtitle, the account slot on the right.
QWidget* HomeTouchLayout::BuildHeader() {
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
  // Left empty here; ShowAccount puts the button in, and needs this slot to exist.
  accountSlot_ = new QWidget;
  auto* slotLayout = new QHBoxLayout(accountSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  headerGrid->addWidget(accountSlot_, 0, 1, Qt::AlignVCenter);
  // The titles take all the spare width, which keeps the account slot at its own size on the
  // right.
  headerGrid->setColumnStretch(0, 1);
  return header;
}

// Only places the code box and the status line it is given. Their content and behaviour stay with
// the connect flow that supplied them.
QWidget* HomeTouchLayout::BuildConnectCard(const ConnectWidgets& connect) {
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
  // Matches the 54 pixel square button beside it, so both have the same height in the row.
  connect.connectBox->setMinimumHeight(54);
  connectGrid->addWidget(connect.connectBox, 0, 0);
  // Created without text because the icon replaces it; the tooltip below carries the wording.
  auto* connectButton = shell::UiKit::Button(QString(), QStringLiteral("primary"), actions_.submitConnectBox);
  connectButton->SetContent(shell::UiKit::Icon(icons::Connect, shell::UiKit::InitialsBrush(), 24));
  connectButton->setFixedSize(54, 54);
  connectButton->setToolTip(texts::ConnectText);
  connectButton->setObjectName(QStringLiteral("connectButton"));
  connectButton->setStyleSheet(QStringLiteral("#connectButton { padding: 0px; }"));  // the icon fills the square
  connectGrid->addWidget(connectButton, 0, 1);
  connectGrid->setColumnStretch(0, 1);
  cardColumn->addWidget(connectRow);
  cardColumn->addWidget(connect.statusLine);
  auto* address = shell::UiKit::Button(texts::AddressButton, QStringLiteral("secondary"), actions_.showAddressOverlay);
  address->setObjectName(QStringLiteral("addressButton"));
  // Left alignment keeps the button at its natural width; without it the button would fill the
  // card.
  cardColumn->addWidget(address, 0, Qt::AlignLeft);
  card->SetChild(cardBody);
  return card;
}

QWidget* HomeTouchLayout::BuildListHeader() {
  auto* listHeader = new QWidget;
  auto* listGrid = new QGridLayout(listHeader);
  listGrid->setContentsMargins(0, 6, 0, 0);
  auto* caption = shell::UiKit::Text(texts::ListCaption, QStringLiteral("section-title"));
  listGrid->addWidget(Row({caption, countLabel_}, 10), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* add = shell::UiKit::IconButton(icons::Add, texts::AddTooltip, actions_.addEntry, 22,
                                       shell::UiKit::Brush(theme::AppPalette::AccentLightBrush));
  add->setObjectName(QStringLiteral("addButton"));
  listGrid->addWidget(add, 0, 1);
  // The caption's column stretches and pushes the add button to the right edge.
  listGrid->setColumnStretch(0, 1);
  return listHeader;
}

void HomeTouchLayout::ShowAccount(const std::optional<shell::AccountProfileView>& account) {
  HomeLayout::ShowAccount(account);
  QLayout* layout = accountSlot_->layout();
  // takeAt gives up the layout item, so it is deleted here, while the widget is a separate object
  // and needs its own removal.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater acts only after control is back in the event loop, so the old button is hidden
      // now to keep it from showing beside the new one. Deleting it at once would break if this
      // call came from its own click.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QPointer<shell::ShellView> shell = context_.shell;
  // Captures a guarded pointer and not this, so a click after the shell is gone does nothing.
  auto open = [shell] {
    if (shell) shell->ShowScreen(1);
  };
  shell::KitButton* button = nullptr;
  if (!account) {
    button = shell::UiKit::Button(texts::SignInLabel, QStringLiteral("secondary"), open);
  } else {
    button = new shell::KitButton;
    theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("icon")});
    // The 42 pixel avatar leaves a margin of 2 pixels on each side of the 46 pixel button.
    button->setFixedSize(46, 46);
    button->SetContent(shell::UiKit::Avatar(shell::UiKit::Initials(shell::TvUiKit::PickByMatch(*account)),
                                            shell::UiKit::Brush(theme::AppPalette::AccentBrush), 42));
    shell::UiKit::MakeTvFocusable(button);
    button->setToolTip(QStringLiteral("Your account"));
    QObject::connect(button, &QAbstractButton::clicked, button, open);
  }
  button->setObjectName(QStringLiteral("accountButton"));
  layout->addWidget(button);
}

void HomeTouchLayout::ShowSyncNote(const std::optional<QString>& note) {
  // Without a note the line is hidden and its old text stays unseen until the next note replaces
  // it.
  if (!note) {
    syncStatusText_->hide();
    return;
  }
  syncStatusText_->setText(*note);
  syncStatusText_->show();
}

// The lower bound belongs to the larger count: 519 gives 2 columns, 520 and 759 give 3, and 760
// gives 4. The width includes the column's side margins of 18 each.
void HomeTouchLayout::UpdateGridColumns(int width) { SetGridColumns(width < 520 ? 2 : width < 760 ? 3 : 4); }

QWidget* HomeTouchLayout::BuildEntryCard(const shell::EntryCardView& card) {
  auto* panel = new QWidget;
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  // The card and its menu button share one grid cell, which lays the button over the card's top
  // right corner.
  grid->addWidget(card.Root(), 0, 0);
  // Copied so that the click handler doesn't depend on the card view, which may be replaced by a
  // rebuild.
  const QString code = card.Entry().Code;
  auto* more = new shell::KitButton;
  theme::style::AddClasses(more, {QStringLiteral("btn"), QStringLiteral("icon")});
  more->SetContent(shell::UiKit::Icon(icons::More, std::nullopt, 20));
  // Tooltips render rich text: a host's name is shown as typed, never as markup.
  more->setToolTip((texts::MoreText + card.Entry().DisplayName).toHtmlEscaped());
  // Tapping the menu button leaves the focus where it was, and focus movement passes it by.
  more->setFocusPolicy(Qt::NoFocus);
  more->setObjectName(QStringLiteral("moreButton"));
  QObject::connect(more, &QAbstractButton::clicked, context_.page,
                   [show = actions_.showEntryActions, code] { show(code); });
  grid->addWidget(more, 0, 0, Qt::AlignRight | Qt::AlignTop);
  // A tap goes to the topmost widget, so the button must lie above the card or the card would take
  // it.
  more->raise();
  return panel;
}

QWidget* HomeTouchLayout::EmptyState(const QString& title, const QString& message, const QString& icon, bool withAdd) {
  auto* state = new QWidget;
  auto* column = new QVBoxLayout(state);
  column->setContentsMargins(12, 22, 12, 22);
  column->setSpacing(8);
  // Each piece is centred on its own; the column keeps the full width, so that a
  // wrapped message is laid out at the width it is shown at.
  column->setAlignment(Qt::AlignTop);
  auto* badge = new shell::KitBorder;
  badge->setFixedSize(56, 56);
  // Half of 56, which makes the badge a circle. The padding of 15 on both sides leaves 26 pixels,
  // just the size of the icon.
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
  // Long messages wrap at this width instead of running across the whole column.
  messageText->setMaximumWidth(340);
  messageText->setAlignment(Qt::AlignHCenter);
  column->addWidget(CentredWrapped(messageText));
  if (withAdd) {
    auto* add = shell::UiKit::Button(texts::AddLabel, QStringLiteral("secondary"), actions_.addEntry);
    add->setContentsMargins(0, 6, 0, 0);
    column->addWidget(add, 0, Qt::AlignHCenter);
  }
  return state;
}

}  // namespace brennix::app::pages
