// What the account page shows: its roots and the signed-out and signed-in layouts.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>

#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "AccountTexts.h"
#include "PageTexts.h"

namespace brennix::app {
namespace {

void Add(QWidget* panel, QWidget* child) { panel->layout()->addWidget(child); }

KitLabel* Wrapped(KitLabel* label) {
  label->setWordWrap(true);
  return label;
}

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

QWidget* AccountPage::BuildTouchPageRoot() {
  auto* scroll = new KitScrollArea;
  auto* centre = new QWidget;
  auto* row = new QHBoxLayout(centre);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(contentPanel_);
  scroll->setWidget(centre);
  scroll->setWidgetResizable(true);
  return scroll;
}

QWidget* AccountPage::BuildTvPageRoot() {
  auto* inner = new QWidget;
  auto* rows = new QGridLayout(inner);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setVerticalSpacing(12);
  auto* scroll = new KitScrollArea;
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
  sidePanel_->setMaximumWidth(268);
  columns->addWidget(sidePanel_, 0, 0);
  columns->addWidget(inner, 0, 1);
  columns->setColumnMinimumWidth(0, 268);
  columns->setColumnStretch(1, 1);
  TvUiKit::ResponsiveColumns(outer, sidePanel_, inner, 760);
  return outer;
}

QString AccountPage::ServerLine(const QString& defaultText) const {
  const QString server = service_->ServerAddress();
  if (core::AccountLinks::IsDefaultServer(server)) return defaultText;
  return account::ServerLead + UiKit::UriHostOrSelf(server) + account::ServerEnd;
}

void AccountPage::Refresh() {
  const auto current = service_->CurrentAccount();
  const bool signedIn = current.has_value();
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
          widget->setParent(this);
        } else {
          widget->hide();
          widget->deleteLater();
        }
      }
      delete item;
    }
  }
  const bool tv = KitMode::IsTv();
  if (!current) {
    tv ? BuildTvSignedOutLayout() : BuildSignedOutLayout();
  } else {
    tv ? BuildTvSignedInLayout(*current) : BuildSignedInLayout(*current);
  }
  // An empty scrolled part takes no room: the actions start level with the profile.
  if (auto* scroll = qobject_cast<KitScrollArea*>(mainPanel_->parentWidget() ? mainPanel_->parentWidget()->parentWidget() : nullptr)) {
    scroll->setVisible(mainPanel_->layout()->count() > 0);
  }
}

void AccountPage::BuildSignedOutLayout() {
  Add(contentPanel_, UiKit::Text(account::SignedOutTitle, QStringLiteral("page-title")));
  Add(contentPanel_, Wrapped(UiKit::Text(ServerLine(account::DefaultServerText), QStringLiteral("note"))));
  ApplyAuthFormMode(false);
  Add(contentPanel_, formCard_);
  formCard_->show();
  Add(contentPanel_, Wrapped(UiKit::Text(account::ClosingNote, QStringLiteral("note"))));
  static_cast<QVBoxLayout*>(contentPanel_->layout())->addStretch();
}

void AccountPage::BuildTvSignedOutLayout() {
  auto* signIn = TvUiKit::MakeFocusable(TvUiKit::ActionButton(account::SignInLabel, [this] { OpenAuthForm(SignIn); }, QStringLiteral("tv-primary")));
  signIn->setObjectName(QStringLiteral("openSignIn"));
  auto* create = TvUiKit::MakeFocusable(TvUiKit::ActionButton(account::CreateLabel, [this] { OpenAuthForm(CreateAccount); }));
  Add(sidePanel_, TvUiKit::Card(TvUiKit::Stack(12, {TvUiKit::TitleText(account::TvSignedOutTitle),
                                                     Wrapped(TvUiKit::SecondaryText(ServerLine(account::TvDefaultServerText))), signIn,
                                                     create})));
  static_cast<QVBoxLayout*>(sidePanel_->layout())->setAlignment(Qt::AlignVCenter);
  Add(mainPanel_, Wrapped(TvUiKit::SecondaryText(account::ClosingNote)));
}

void AccountPage::BuildSignedInLayout(const core::AccountProfile& profile) {
  const AccountProfileView view{profile.DisplayName, profile.Email};
  const QString name = TvUiKit::PickByMatch(view);
  const QString address = service_->AccountPageAddress();
  const QString second = profile.DisplayName.trimmed().isEmpty() ? account::AccountPageLead + UiKit::UriHostOrSelf(address) : profile.Email;
  Add(contentPanel_, UiKit::Text(account::SignedInTitle, QStringLiteral("page-title")));
  auto* nameText = UiKit::Text(name, QStringLiteral("title"));
  nameText->setObjectName(QStringLiteral("accountName"));
  Add(contentPanel_, UiKit::Card(ProfileGrid(UiKit::Avatar(UiKit::Initials(name), UiKit::Brush(AppPalette::AccentBrush), 56), nameText,
                                             UiKit::Text(second, QStringLiteral("note")), 14)));
  Add(contentPanel_, UiKit::Text(account::WebCaption, QStringLiteral("section-title")));
  auto* web = new QWidget;
  auto* webColumn = new QVBoxLayout(web);
  webColumn->setContentsMargins(0, 0, 0, 0);
  webColumn->setSpacing(10);
  webColumn->addWidget(Wrapped(UiKit::Text(service_->StatusFlag() ? account::FlagOnText : account::FlagOffText, QStringLiteral("note"))));
  webColumn->addWidget(UiKit::Button(account::WebLabel, QStringLiteral("secondary"), [this, address] { OpenAccountLinkAsync(address); }));
  webColumn->addWidget(UiKit::Text(account::WebNote, QStringLiteral("note")));
  Add(contentPanel_, UiKit::Card(web));
  auto* signOut = UiKit::Button(account::SignOutLabel, QStringLiteral("danger"), [this] { ShowSignOutConfirm(); });
  signOut->setObjectName(QStringLiteral("signOut"));
  Add(contentPanel_, signOut);
  static_cast<QVBoxLayout*>(contentPanel_->layout())->addStretch();
}

void AccountPage::BuildTvSignedInLayout(const core::AccountProfile& profile) {
  const AccountProfileView view{profile.DisplayName, profile.Email};
  const QString name = TvUiKit::PickByMatch(view);
  const QString address = service_->AccountPageAddress();
  const QString second = profile.DisplayName.trimmed().isEmpty() ? account::AccountPageLead + UiKit::UriHostOrSelf(address) : profile.Email;
  auto* nameText = TvUiKit::SmallText(name);
  nameText->setObjectName(QStringLiteral("accountName"));
  Add(sidePanel_, TvUiKit::Card(ProfileGrid(TvUiKit::Avatar(TvUiKit::Initials(name), UiKit::Brush(AppPalette::AccentBrush), 44), nameText,
                                            TvUiKit::SecondaryText(second), 12)));
  static_cast<QVBoxLayout*>(sidePanel_->layout())->setAlignment(Qt::AlignTop);
  Add(actionPanel_, TvUiKit::MakeFocusable(TvUiKit::ListRow(account::WebLabel, [this, address] { OpenAccountLinkAsync(address); },
                                                             service_->StatusFlag() ? account::TvFlagOnText : account::TvFlagOffText)));
  const QBrush warning = UiKit::Brush(AppPalette::ErrorBrush);
  auto* signOut = TvUiKit::MakeFocusable(TvUiKit::ListRow(account::SignOutLabel, [this] { ShowSignOutConfirm(); }, account::SignOutExplanation,
                                                           TvUiKit::Icon(icons::Warning, 20, warning), QStringLiteral("danger")));
  signOut->setObjectName(QStringLiteral("signOut"));
  Add(actionPanel_, signOut);
}

}  // namespace brennix::app
