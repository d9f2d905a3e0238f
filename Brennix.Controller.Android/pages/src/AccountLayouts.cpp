// What the account page shows: its roots and the signed-out and signed-in layouts.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>

#include "AccountTexts.h"
#include "PageTexts.h"
#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::pages {
namespace {

// The panel must already have a layout, as it is used without a check; adding the child also makes
// the panel its parent, which then owns it.
void Add(QWidget* panel, QWidget* child) { panel->layout()->addWidget(child); }

shell::KitLabel* Wrapped(shell::KitLabel* label) {
  label->setWordWrap(true);
  return label;
}

// Puts the avatar in column 0 and the name above the second line in column 1. Only column 1
// stretches, so spare width goes to the text and not to a gap beside the avatar.
QWidget* ProfileGrid(QWidget* avatar, QWidget* name, QWidget* second, int spacing) {
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(spacing);
  layout->addWidget(avatar, 0, 0);
  auto* text = new QWidget;
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(name);
  column->addWidget(second);
  layout->addWidget(text, 0, 1, Qt::AlignVCenter);
  layout->setColumnStretch(1, 1);
  return grid;
}

}  // namespace

// The scroll area resizes `centre` to its viewport, so the wrapped labels in `contentPanel_`
// follow the screen's width and the page grows downwards.
QWidget* AccountPage::BuildTouchPageRoot() {
  auto* scroll = new shell::KitScrollArea;
  auto* centre = new QWidget;
  auto* row = new QHBoxLayout(centre);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(contentPanel_);
  scroll->setWidget(centre);
  scroll->setWidgetResizable(true);
  return scroll;
}

// Profile panel on the left; on the right the scrolled `mainPanel_` above `actionPanel_`. The
// actions sit outside the scroll area, so they stay in place while the text scrolls.
QWidget* AccountPage::BuildTvPageRoot() {
  auto* inner = new QWidget;
  auto* rows = new QGridLayout(inner);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setVerticalSpacing(12);
  auto* scroll = new shell::KitScrollArea;
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(mainPanel_);
  scroll->setWidgetResizable(true);
  rows->addWidget(scroll, 0, 0);
  rows->addWidget(actionPanel_, 1, 0);
  // Both parts as tall as their content, from the top beside the profile card; the
  // scrolled part gives way first when the screen is short.
  rows->setRowStretch(2, 1);
  auto* outer = new QWidget;
  auto* columns = new QGridLayout(outer);
  columns->setContentsMargins(44, 2, 44, 0);
  columns->setHorizontalSpacing(14);
  // This maximum and the column's minimum below hold the profile column at 268, and the rest goes
  // to the right column. With both columns side by side in a width of 960: 960 - 88 margins - 14
  // spacing - 268 leaves 590.
  sidePanel_->setMaximumWidth(268);
  columns->addWidget(sidePanel_, 0, 0);
  columns->addWidget(inner, 0, 1);
  columns->setColumnMinimumWidth(0, 268);
  columns->setColumnStretch(1, 1);
  shell::TvUiKit::ResponsiveColumns(outer, sidePanel_, inner, 760);
  return outer;
}

// The caller passes its own wording for the default server, as touch and television differ; any
// other server is named by its host between the two fixed texts.
QString AccountPage::ServerLine(const QString& defaultText) const {
  const QString server = service_->ServerAddress();
  if (core::AccountLinks::IsDefaultServer(server)) return defaultText;
  return account::ServerLead + shell::UiKit::UriHostOrSelf(server) + account::ServerEnd;
}

// Empties all four panels and builds the layout for the current form factor and sign-in state. The
// builders only append, so they rely on the panels being empty when called.
void AccountPage::Refresh() {
  const auto current = service_->CurrentAccount();
  const bool signedIn = current.has_value();
  // The form's message goes only when the sign-in state flips or a reset was asked for; a refresh
  // in the same state keeps it readable.
  if (signedIn != lastSignedIn_ || statusResetPending_) SetStatus(formStatus_, QString(), false);
  lastSignedIn_ = signedIn;
  statusResetPending_ = false;
  // The form's own controls are kept (reparented below); only the containers' other
  // children go.
  for (QWidget* panel : {contentPanel_, sidePanel_, mainPanel_, actionPanel_}) {
    while (QLayoutItem* item = panel->layout()->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        if (widget == formCard_) {
          widget->hide();
          // The page becomes the form's parent, so the form no longer depends on a panel and keeps
          // what was typed until a layout places it again.
          widget->setParent(this);
        } else {
          widget->hide();
          // Deletion waits for the event loop, because a refresh may be started from the click of
          // a button being removed here. Hiding it first takes it off the screen at once.
          widget->deleteLater();
        }
      }
      // `takeAt` hands over the item, and deleting it leaves its widget alone. Stretches have no
      // widget and end here; otherwise each refresh would add one more.
      delete item;
    }
  }
  const bool tv = shell::KitMode::IsTv();
  if (!current) {
    tv ? BuildTvSignedOutLayout() : BuildSignedOutLayout();
  } else {
    tv ? BuildTvSignedInLayout(*current) : BuildSignedInLayout(*current);
  }
  // An empty scrolled part takes no room: the actions start level with the profile.
  if (auto* scroll = qobject_cast<shell::KitScrollArea*>(
          mainPanel_->parentWidget() ? mainPanel_->parentWidget()->parentWidget() : nullptr)) {
    // A scroll area's widget is a child of its viewport, hence the two parent steps. On television
    // the signed-out layout puts the closing note here (count 1, shown); the signed-in one adds
    // nothing (count 0, hidden).
    scroll->setVisible(mainPanel_->layout()->count() > 0);
  }
}

void AccountPage::BuildSignedOutLayout() {
  Add(contentPanel_, shell::UiKit::Text(account::SignedOutTitle, QStringLiteral("page-title")));
  Add(contentPanel_, Wrapped(shell::UiKit::Text(ServerLine(account::DefaultServerText), QStringLiteral("note"))));
  ApplyAuthFormMode(false);
  Add(contentPanel_, formCard_);
  // Needed because `Refresh` hid the form when it emptied the panels.
  formCard_->show();
  Add(contentPanel_, Wrapped(shell::UiKit::Text(account::ClosingNote, QStringLiteral("note"))));
  // The stretch takes the spare height, so the items stay together at the top.
  static_cast<QVBoxLayout*>(contentPanel_->layout())->addStretch();
}

// The form is not placed here; the two buttons open it through `OpenAuthForm`, each in its own
// mode.
void AccountPage::BuildTvSignedOutLayout() {
  auto* signIn = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(
      account::SignInLabel, [this] { OpenAuthForm(SignIn); }, QStringLiteral("tv-primary")));
  signIn->setObjectName(QStringLiteral("openSignIn"));
  auto* create = shell::TvUiKit::MakeFocusable(
      shell::TvUiKit::ActionButton(account::CreateLabel, [this] { OpenAuthForm(CreateAccount); }));
  Add(sidePanel_,
      shell::TvUiKit::Card(shell::TvUiKit::Stack(
          12, {shell::TvUiKit::TitleText(account::TvSignedOutTitle),
               Wrapped(shell::TvUiKit::SecondaryText(ServerLine(account::TvDefaultServerText))), signIn, create})));
  // The side panel's layout outlives a refresh and keeps its alignment, so both television layouts
  // must set their own.
  static_cast<QVBoxLayout*>(sidePanel_->layout())->setAlignment(Qt::AlignVCenter);
  Add(mainPanel_, Wrapped(shell::TvUiKit::SecondaryText(account::ClosingNote)));
}

void AccountPage::BuildSignedInLayout(const core::AccountProfile& profile) {
  const shell::AccountProfileView view{profile.DisplayName, profile.Email};
  const QString name = shell::TvUiKit::PickByMatch(view);
  const QString address = service_->AccountPageAddress();
  // A display name that is empty or only spaces gives the account page's host as the second line;
  // otherwise it is the email.
  const QString second = profile.DisplayName.trimmed().isEmpty()
                             ? account::AccountPageLead + shell::UiKit::UriHostOrSelf(address)
                             : profile.Email;
  Add(contentPanel_, shell::UiKit::Text(account::SignedInTitle, QStringLiteral("page-title")));
  auto* nameText = shell::UiKit::TrimWithEllipsis(shell::UiKit::Text(name, QStringLiteral("title")));
  nameText->setObjectName(QStringLiteral("accountName"));
  Add(contentPanel_,
      shell::UiKit::Card(ProfileGrid(
          shell::UiKit::Avatar(shell::UiKit::Initials(name), shell::UiKit::Brush(theme::AppPalette::AccentBrush), 56),
          nameText, shell::UiKit::TrimWithEllipsis(shell::UiKit::Text(second, QStringLiteral("note"))), 14)));
  Add(contentPanel_, shell::UiKit::Text(account::WebCaption, QStringLiteral("section-title")));
  auto* web = new QWidget;
  auto* webColumn = new QVBoxLayout(web);
  webColumn->setContentsMargins(0, 0, 0, 0);
  webColumn->setSpacing(10);
  // The flag is read while building, so a later change shows only after the next `Refresh`.
  webColumn->addWidget(Wrapped(
      shell::UiKit::Text(service_->StatusFlag() ? account::FlagOnText : account::FlagOffText, QStringLiteral("note"))));
  webColumn->addWidget(shell::UiKit::Button(account::WebLabel, QStringLiteral("secondary"),
                                            [this, address] { OpenAccountLinkAsync(address); }));
  webColumn->addWidget(shell::UiKit::Text(account::WebNote, QStringLiteral("note")));
  Add(contentPanel_, shell::UiKit::Card(web));
  auto* signOut =
      shell::UiKit::Button(account::SignOutLabel, QStringLiteral("danger"), [this] { ShowSignOutConfirm(); });
  signOut->setObjectName(QStringLiteral("signOut"));
  Add(contentPanel_, signOut);
  static_cast<QVBoxLayout*>(contentPanel_->layout())->addStretch();
}

// Fills the side and action panels and leaves `mainPanel_` empty, which makes `Refresh` hide the
// scrolled part. Content added to `mainPanel_` here would bring it back.
void AccountPage::BuildTvSignedInLayout(const core::AccountProfile& profile) {
  const shell::AccountProfileView view{profile.DisplayName, profile.Email};
  const QString name = shell::TvUiKit::PickByMatch(view);
  const QString address = service_->AccountPageAddress();
  const QString second = profile.DisplayName.trimmed().isEmpty()
                             ? account::AccountPageLead + shell::UiKit::UriHostOrSelf(address)
                             : profile.Email;
  auto* nameText = shell::UiKit::TrimWithEllipsis(shell::TvUiKit::SmallText(name));
  nameText->setObjectName(QStringLiteral("accountName"));
  Add(sidePanel_, shell::TvUiKit::Card(ProfileGrid(
                      shell::TvUiKit::Avatar(shell::TvUiKit::Initials(name),
                                             shell::UiKit::Brush(theme::AppPalette::AccentBrush), 44),
                      nameText, shell::UiKit::TrimWithEllipsis(shell::TvUiKit::SecondaryText(second)), 12)));
  static_cast<QVBoxLayout*>(sidePanel_->layout())->setAlignment(Qt::AlignTop);
  // The row's handler holds a copy of the address, since it runs long after this method has
  // returned.
  Add(actionPanel_, shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(
                        account::WebLabel, [this, address] { OpenAccountLinkAsync(address); },
                        service_->StatusFlag() ? account::TvFlagOnText : account::TvFlagOffText)));
  const QBrush warning = shell::UiKit::Brush(theme::AppPalette::ErrorBrush);
  auto* signOut = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(
      account::SignOutLabel, [this] { ShowSignOutConfirm(); }, account::SignOutExplanation,
      shell::TvUiKit::Icon(icons::Warning, 20, warning), QStringLiteral("danger")));
  // The same object name as in the touch layout, so a lookup by name works on both form factors.
  signOut->setObjectName(QStringLiteral("signOut"));
  Add(actionPanel_, signOut);
}

}  // namespace brennix::app::pages
