// The account card, the address overlay and the entry action sheets.
#include <QEvent>
#include <QVBoxLayout>

#include "brennix/app/theme/AppPalette.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "PageTexts.h"
#include "PageWidgets.h"

namespace brennix::app::pages {
namespace {

using pages::Column;

shell::KitLabel* Subtitle(const QString& text) { return pages::Note(text); }

// Cancels when its overlay content closes (hidden by the shell, replaced or
// deleted), so that work started from it ends with it.
class StopOnClose : public QObject {
 public:
  StopOnClose(QWidget* content, std::shared_ptr<CancellationSource> stop) : QObject(content), stop_(std::move(stop)) {
    content->installEventFilter(this);
  }
  ~StopOnClose() override { stop_->Cancel(); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous()) stop_->Cancel();
    return false;
  }

 private:
  std::shared_ptr<CancellationSource> stop_;
};

std::optional<shell::AccountProfileView> ToView(const std::optional<core::AccountProfile>& account) {
  if (!account) return std::nullopt;
  return shell::AccountProfileView{account->DisplayName, account->Email};
}

}  // namespace

void HomePage::BuildAccountCard() {
  const auto account = ToView(account_->CurrentAccount());
  greetingText_->setText(shell::TvUiKit::Greeting(account));
  if (shell::KitMode::IsTv()) return;
  QLayout* layout = accountSlot_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QPointer<shell::ShellView> shell = shell_;
  auto open = [shell] {
    if (shell) shell->ShowScreen(1);
  };
  shell::KitButton* button = nullptr;
  if (!account) {
    button = shell::UiKit::Button(texts::SignInLabel, QStringLiteral("secondary"), open);
  } else {
    button = new shell::KitButton;
    theme::style::AddClasses(button, {QStringLiteral("btn"), QStringLiteral("icon")});
    button->setFixedSize(46, 46);
    button->SetContent(shell::UiKit::Avatar(shell::UiKit::Initials(shell::TvUiKit::PickByMatch(*account)), shell::UiKit::Brush(theme::AppPalette::AccentBrush), 42));
    shell::UiKit::MakeTvFocusable(button);
    button->setToolTip(QStringLiteral("Your account"));
    QObject::connect(button, &QAbstractButton::clicked, button, open);
  }
  button->setObjectName(QStringLiteral("accountButton"));
  layout->addWidget(button);
  accountSlotContent_ = button;
}

shell::KitButton* HomePage::BuildAddressButton() {
  auto* button = shell::UiKit::Button(texts::AddressButton, QStringLiteral("secondary"), [this] { ShowAddressOverlay(); });
  button->setObjectName(QStringLiteral("addressButton"));
  return button;
}

void HomePage::ShowAddressOverlay() {
  if (!shell_) return;
  const bool tv = shell::KitMode::IsTv();
  struct AddressOverlayState {
    QPointer<HomePage> page;
    QPointer<shell::KitTextInput> input;
    QPointer<shell::KitLabel> status;
    bool busy = false;
    std::shared_ptr<CancellationSource> stop = std::make_shared<CancellationSource>();
  };
  auto state = std::make_shared<AddressOverlayState>();
  state->page = this;
  // No length limit here: any address fits.
  auto* input = tv ? shell::TvUiKit::TextInput(texts::AddressWatermark, 6) : shell::UiKit::TextInput(texts::AddressWatermark, 6);
  auto* status = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  state->input = input;
  state->status = status;
  QPointer<shell::ShellView> shell = shell_;
  auto submit = [state, shell] {
    if (state->busy || !state->page || !state->input) return;
    state->busy = true;
    auto probe = state->page->ProbeAddressAsync(state->input->text(), state->status, [shell] {
      if (shell) shell->CloseOverlay();
    }, state->stop->Token());
    probe.then(QtFuture::Launch::Sync, [state](bool) { state->busy = false; }).onFailed([state] { state->busy = false; });
  };
  shell::TvUiKit::OnEnter(input, submit);
  QWidget* content = nullptr;
  if (tv) {
    auto* button = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ConnectText, submit, QStringLiteral("tv-primary"), icons::Connect));
    content = shell::TvUiKit::Stack(10, {shell::TvUiKit::SecondaryText(texts::AddressExplanation), input, status, button});
  } else {
    content = Column(12, {Subtitle(texts::AddressExplanation), input, status,
                          shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), submit)});
  }
  content->setProperty("addressOverlay", true);
  new StopOnClose(content, state->stop);
  shell_->ShowOverlay(texts::AddressTitle, content);
  QPointer<shell::KitTextInput> focus = input;
  Post(this, [focus, tv] {
    if (!focus) return;
    focus->setFocus(Qt::OtherFocusReason);
    startup::MainActivity::ShowSoftKeyboard(tv);
  });
}

void HomePage::ShowEntryActions(const QString& code) {
  if (!shell_) return;
  const auto entry = store_.Get(code);
  if (!entry) {
    ShowUnsavedEntryActions(code);
    return;
  }
  const bool tv = shell::KitMode::IsTv();
  const QString name = EntryDisplayName(*entry);
  QString subtitle = HasCustomName(*entry) ? texts::CodeLead + shell::UiKit::FormatGroupedCode(code) : texts::UnderCodeText;
  if (hostsByCode_) {
    auto found = hostsByCode_->find(code);
    subtitle += (found != hostsByCode_->end() && found->second.Online()) ? texts::OnlineText : texts::OfflineText;
  }
  if (entry->ProtectedSecret) subtitle += texts::StoredSecretText;

  QPointer<HomePage> guard(this);
  QPointer<shell::ShellView> shell = shell_;
  auto connectAction = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->ConnectByCode(code);
  };
  const core::SavedEntry saved = *entry;
  auto edit = [guard, saved] {
    if (guard) guard->ShowEntryEditor(saved, std::nullopt, std::nullopt);
  };
  auto favorite = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->ToggleSavedEntryFlag(code);
  };
  auto remove = [guard, code] {
    if (guard) guard->ShowRemoveConfirm(code);
  };
  const QString favoriteLabel = entry->IsFavorite ? texts::RemoveFavoriteLabel : texts::AddFavoriteLabel;
  QWidget* content = nullptr;
  if (tv) {
    const QBrush muted = shell::UiKit::Brush(theme::AppPalette::TextMutedBrush);
    const QBrush star = entry->IsFavorite ? shell::UiKit::Brush(theme::AppPalette::WarningBrush) : muted;
    content = shell::TvUiKit::Stack(
        10, {Subtitle(subtitle),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ConnectText, connectAction, QStringLiteral("tv-primary"), icons::Connect)),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::EditLabel, edit, std::nullopt, shell::TvUiKit::Icon(icons::Edit, 18, muted))),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(favoriteLabel, favorite, std::nullopt, shell::TvUiKit::Icon(icons::Star, 18, star))),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::RemoveLabel, remove, QStringLiteral("danger"), icons::Remove))});
  } else {
    content = Column(10, {Subtitle(subtitle), shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), connectAction),
                          shell::UiKit::Button(texts::EditLabel, QStringLiteral("secondary"), edit),
                          shell::UiKit::Button(favoriteLabel, QStringLiteral("secondary"), favorite),
                          shell::UiKit::Button(texts::RemoveLabel, QStringLiteral("danger"), remove)});
  }
  content->setProperty("entryActions", code);
  shell_->ShowOverlay(name, content);
}

void HomePage::ShowUnsavedEntryActions(const QString& code) {
  if (!shell_) return;
  const bool tv = shell::KitMode::IsTv();
  const std::optional<QString> name = LookupDisplayName(code);
  const QString title = name.value_or(shell::UiKit::FormatGroupedCode(code));
  const QString subtitle = texts::CodeLead + shell::UiKit::FormatGroupedCode(code) + texts::NotSavedText;
  QPointer<HomePage> guard(this);
  QPointer<shell::ShellView> shell = shell_;
  auto connectAction = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->ConnectByCode(code);
  };
  auto save = [guard, code, name] {
    if (guard) guard->ShowEntryEditor(std::nullopt, code, name);
  };
  QWidget* content = nullptr;
  if (tv) {
    const QBrush muted = shell::UiKit::Brush(theme::AppPalette::TextMutedBrush);
    auto favorite = [guard, shell, code] {
      if (shell) shell->CloseOverlay();
      if (guard) guard->ToggleSavedEntryFlag(code);
    };
    content = shell::TvUiKit::Stack(
        10, {Subtitle(subtitle),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ConnectText, connectAction, QStringLiteral("tv-primary"), icons::Connect)),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::SaveHostLabel, save, std::nullopt, shell::TvUiKit::Icon(icons::Save, 18, muted))),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::AddFavoriteLabel, favorite, std::nullopt, shell::TvUiKit::Icon(icons::Star, 18, muted)))});
  } else {
    content = Column(10, {Subtitle(subtitle), shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), connectAction),
                          shell::UiKit::Button(texts::SaveHostLabel, QStringLiteral("secondary"), save)});
  }
  content->setProperty("entryActions", code);
  shell_->ShowOverlay(title, content);
}

void HomePage::ShowRemoveConfirm(const QString& code) {
  if (!shell_) return;
  const auto entry = store_.Get(code);
  if (!entry) return;
  const QString name = EntryDisplayName(*entry);
  const bool tv = shell::KitMode::IsTv();
  QPointer<HomePage> guard(this);
  QPointer<shell::ShellView> shell = shell_;
  auto remove = [guard, shell, code, name] {
    if (!guard) return;
    const bool written = guard->store_.Remove(code);
    if (shell) shell->CloseOverlay();
    guard->RebuildEntryCards();
    if (shell) {
      if (written) shell->ShowToast(texts::RemovedLead + name + HomePage::RemovedText, false);
      else shell->ShowToast(texts::RemovalNotSaved, true);
    }
    // The sync tells the account about the removal (queued behind one that runs).
    guard->RefreshStatusAsync();
  };
  auto cancel = [shell] {
    if (shell) shell->CloseOverlay();
  };
  const QString message = texts::RemoveMessageLead + name + texts::RemoveMessageEnd;
  QWidget* content = nullptr;
  if (tv) {
    content = shell::TvUiKit::Stack(10, {shell::TvUiKit::AccentText(message),
                                  shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::RemoveLabel, remove, QStringLiteral("danger"))),
                                  shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::CancelLabel, cancel))});
  } else {
    content = Column(12, {Subtitle(message), shell::UiKit::Button(texts::RemoveLabel, QStringLiteral("danger"), remove),
                          shell::UiKit::Button(texts::CancelLabel, QStringLiteral("secondary"), cancel)});
  }
  content->setProperty("removeConfirm", code);
  shell_->ShowOverlay(texts::RemoveTitle, content);
}

}  // namespace brennix::app::pages

namespace brennix::app::pages {

void HomePage::OnAccountChanged() {
  BuildAccountCard();
  const auto account = account_->CurrentAccount();
  const std::optional<int> counter = account ? std::optional<int>(account->Id) : std::nullopt;
  if (counter != lastAccountCount_) RefreshStatusAsync();
}

}  // namespace brennix::app::pages
