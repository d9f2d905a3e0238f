// The account card, the entry action sheets and the removal.
#include <QVBoxLayout>

#include "PageTexts.h"
#include "PageWidgets.h"
#include "brennix/app/pages/HomeEntryEditor.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/theme/AppPalette.h"
#include "brennix/core/AccountService.h"

namespace brennix::app::pages {
namespace {

using pages::Column;

shell::KitLabel* Subtitle(const QString& text) { return pages::Note(text); }

// Passes on the name and the e-mail and leaves the rest of the profile behind. No account stays an
// empty optional, which is how the card learns that nobody is signed in.
std::optional<shell::AccountProfileView> ToView(const std::optional<core::AccountProfile>& account) {
  if (!account) return std::nullopt;
  return shell::AccountProfileView{account->DisplayName, account->Email};
}

}  // namespace

// Reads the account anew at each call, so OnAccountChanged can simply call it again after a
// sign-in or sign-out.
void HomePage::BuildAccountCard() { layout_->ShowAccount(ToView(context_.account->CurrentAccount())); }

// Builds the sheet of actions for a saved entry. The entry is looked up when the sheet opens, so a
// code with no entry, or one whose entry has since been removed, gets the sheet for unsaved hosts
// instead.
void HomePage::ShowEntryActions(const QString& code) {
  if (!context_.shell) return;
  const auto entry = context_.store.Get(code);
  if (!entry) {
    ShowUnsavedEntryActions(code);
    return;
  }
  const bool tv = shell::KitMode::IsTv();
  const QString name = EntryDisplayName(*entry);
  // The subtitle grows in up to three steps: the code or a fixed text, the online state, and the
  // state of the stored secret.
  QString subtitle =
      HasCustomName(*entry) ? texts::CodeLead + shell::UiKit::FormatGroupedCode(code) : texts::UnderCodeText;
  // Without a host list nothing is said about the state. With one, a host that is missing from it
  // counts as offline, the same as one listed as not online.
  if (const auto& hosts = directory_.HostsByCode()) {
    auto found = hosts->find(code);
    subtitle += (found != hosts->end() && found->second.Online()) ? texts::OnlineText : texts::OfflineText;
  }
  if (entry->ProtectedSecret) {
    // A protected secret that reads back empty could not be recovered, and the sheet says so;
    // ConnectByCode will then ask for it again.
    subtitle += core::SavedEntry::GetSecret(entry).isEmpty() ? texts::UnreadableSecretText : texts::StoredSecretText;
  }

  QPointer<HomePage> guard(this);
  QPointer<shell::ShellView> shell = context_.shell;
  // The sheet closes before the connect starts, because ConnectByCode may open its own prompt in
  // the same overlay; the other way round, the prompt would be closed at once.
  auto connectAction = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->connectFlow_.ConnectByCode(code);
  };
  // A copy for the edit action, which runs after this function and its local entry are gone. The
  // editor therefore starts from the values the sheet was opened with.
  const core::SavedEntry saved = *entry;
  auto edit = [guard, saved] {
    if (guard) guard->ShowEntryEditor(saved, std::nullopt, std::nullopt);
  };
  auto favorite = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->ToggleSavedEntryFlag(code);
  };
  // Does not close the sheet here, because RemoveEntry does so itself once the store has been
  // changed.
  auto remove = [guard, code] {
    if (guard) guard->RemoveEntry(code);
  };
  const QString favoriteLabel = entry->IsFavorite ? texts::RemoveFavoriteLabel : texts::AddFavoriteLabel;
  QWidget* content = nullptr;
  shell::KitButton* removeButton = nullptr;
  if (tv) {
    const QBrush muted = shell::UiKit::Brush(theme::AppPalette::TextMutedBrush);
    const QBrush star = entry->IsFavorite ? shell::UiKit::Brush(theme::AppPalette::WarningBrush) : muted;
    // The assignment inside the list keeps the button's place in the stack and also its pointer,
    // which is needed below for the object name. The touch branch does the same.
    content = shell::TvUiKit::Stack(
        10, {Subtitle(subtitle),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ConnectText, connectAction,
                                                                        QStringLiteral("tv-primary"), icons::Connect)),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::EditLabel, edit, std::nullopt,
                                                                   shell::TvUiKit::Icon(icons::Edit, 18, muted))),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(favoriteLabel, favorite, std::nullopt,
                                                                   shell::TvUiKit::Icon(icons::Star, 18, star))),
             removeButton = shell::TvUiKit::MakeFocusable(
                 shell::TvUiKit::ActionButton(texts::RemoveLabel, remove, QStringLiteral("danger"), icons::Remove))});
  } else {
    content = Column(
        10, {Subtitle(subtitle), shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), connectAction),
             shell::UiKit::Button(texts::EditLabel, QStringLiteral("secondary"), edit),
             shell::UiKit::Button(favoriteLabel, QStringLiteral("secondary"), favorite),
             removeButton = shell::UiKit::Button(texts::RemoveLabel, QStringLiteral("danger"), remove)});
  }
  removeButton->setObjectName(QStringLiteral("removeEntry"));
  content->setProperty("entryActions", code);
  context_.shell->ShowOverlay(name, content);
}

// The sheet for a host with no saved entry: it can be connected to or saved, and the television
// also offers to make it a favourite. The title is a name the connect flow knows, or else the
// grouped code.
void HomePage::ShowUnsavedEntryActions(const QString& code) {
  if (!context_.shell) return;
  const bool tv = shell::KitMode::IsTv();
  const std::optional<QString> name = connectFlow_.LookupDisplayName(code);
  const QString title = name.value_or(shell::UiKit::FormatGroupedCode(code));
  const QString subtitle = texts::CodeLead + shell::UiKit::FormatGroupedCode(code) + texts::NotSavedText;
  QPointer<HomePage> guard(this);
  QPointer<shell::ShellView> shell = context_.shell;
  auto connectAction = [guard, shell, code] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->connectFlow_.ConnectByCode(code);
  };
  // The editor reads no name and an empty one alike.
  auto save = [guard, code, typedName = name.value_or(QString())] {
    if (guard) guard->ShowEntryEditor(std::nullopt, code, typedName);
  };
  QWidget* content = nullptr;
  if (tv) {
    const QBrush muted = shell::UiKit::Brush(theme::AppPalette::TextMutedBrush);
    // Uses the same toggle as the sheet for saved entries. With nothing saved there is no
    // favourite to take back, so the label is fixed to adding.
    auto favorite = [guard, shell, code] {
      if (shell) shell->CloseOverlay();
      if (guard) guard->ToggleSavedEntryFlag(code);
    };
    content = shell::TvUiKit::Stack(
        10, {Subtitle(subtitle),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::ConnectText, connectAction,
                                                                        QStringLiteral("tv-primary"), icons::Connect)),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::SaveHostLabel, save, std::nullopt,
                                                                   shell::TvUiKit::Icon(icons::Save, 18, muted))),
             shell::TvUiKit::MakeFocusable(shell::TvUiKit::ListRow(texts::AddFavoriteLabel, favorite, std::nullopt,
                                                                   shell::TvUiKit::Icon(icons::Star, 18, muted)))});
  } else {
    content = Column(
        10, {Subtitle(subtitle), shell::UiKit::Button(texts::ConnectText, QStringLiteral("primary"), connectAction),
             shell::UiKit::Button(texts::SaveHostLabel, QStringLiteral("secondary"), save)});
  }
  content->setProperty("entryActions", code);
  context_.shell->ShowOverlay(title, content);
}

// Removes the entry, closes the sheet, redraws the cards and reports the result, in that order.
void HomePage::RemoveEntry(const QString& entryCode) {
  const QString code = entryCode;  // the caller's copy may go with the sheet closed below
  const auto entry = context_.store.Get(code);
  // A second press after the entry has gone ends here, without a second toast.
  if (!entry) return;
  // Read before the removal, since the toast needs the name afterwards.
  const QString name = EntryDisplayName(*entry);
  // False means the removal could not be stored. The cards are rebuilt either way, but the toast
  // then reports the failed save instead of a removal.
  const bool written = context_.store.Remove(code);
  if (context_.shell) context_.shell->CloseOverlay();
  RebuildEntryCards();
  if (context_.shell) {
    if (written) context_.shell->ShowToast(texts::RemovedLead + name + texts::RemovedEnd, false);
    else context_.shell->ShowToast(texts::RemovalNotSaved, true);
  }
  // The sync tells the account about the removal (queued behind one that runs).
  directory_.RefreshStatusAsync();
}

// Edits a saved entry when entry is set; otherwise code and name prefill a new one.
void HomePage::ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                               const std::optional<QString>& name) {
  HomeEntryEditor::Show(context_, directory_, entry, code, name, [this](bool added) {
    // A new entry might not match the current filter, so the filter goes to All and the new card
    // is visible. After an edit the current filter is set again and the user's view stays.
    SetSelectedFilter(added ? static_cast<int>(EntryFilter::All) : GetSelectedFilter());
    RebuildEntryCards();
  });
}

void HomePage::OnAccountChanged() {
  BuildAccountCard();
  directory_.OnAccountChanged();
}

}  // namespace brennix::app::pages
