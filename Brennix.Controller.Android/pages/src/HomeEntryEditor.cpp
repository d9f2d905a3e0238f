// The overlay in which a saved entry is added or its name and secret edited.
#include <QCheckBox>
#include <QVBoxLayout>

#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "PageTexts.h"

namespace brennix::app::pages {
namespace {

struct EditorState {
  QPointer<HomePage> page;
  QPointer<shell::ShellView> shell;
  std::optional<core::SavedEntry> entry;
  QPointer<shell::KitTextInput> codeInput;
  QPointer<shell::KitTextInput> nameInput;
  QPointer<shell::KitTextInput> secretInput;
  QPointer<shell::KitLabel> status;
  bool remember = false;
};

}  // namespace

void HomePage::ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                               const std::optional<QString>& name) {
  if (!shell_) return;
  const bool tv = shell::KitMode::IsTv();
  auto state = std::make_shared<EditorState>();
  state->page = this;
  state->shell = shell_;
  state->entry = entry;
  const bool hadStoredSecret = entry && entry->ProtectedSecret.has_value();
  state->remember = hadStoredSecret || !entry;

  shell::KitTextInput* codeInput = nullptr;
  if (!entry) {
    codeInput = tv ? shell::TvUiKit::CodeInput(texts::CodeWatermark) : shell::UiKit::TextInput(texts::CodeWatermark, 2);
    if (!tv) theme::style::AddClass(codeInput, QStringLiteral("code-input"));
    codeInput->setMaxLength(11);
    if (code) codeInput->setText(shell::UiKit::FormatGroupedCode(*code));
    codeInput->setObjectName(QStringLiteral("editorCode"));
  }
  auto* nameInput = tv ? shell::TvUiKit::TextInput(texts::NameWatermark, 0) : shell::UiKit::TextInput(texts::NameWatermark, 0);
  nameInput->setMaxLength(64);
  nameInput->setObjectName(QStringLiteral("editorName"));
  if (entry) {
    nameInput->setText(entry->DisplayName == entry->Code ? QString() : entry->DisplayName);
  } else {
    nameInput->setText(name.value_or(QString()));
  }
  const QString secretWatermark = hadStoredSecret ? texts::KeepSecretWatermark : texts::OptionalSecretWatermark;
  auto* secretInput = tv ? shell::TvUiKit::PasswordBox(secretWatermark) : shell::UiKit::PasswordInput(secretWatermark);
  secretInput->setObjectName(QStringLiteral("editorSecret"));
  auto* status = tv ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
  state->codeInput = codeInput;
  state->nameInput = nameInput;
  state->secretInput = secretInput;
  state->status = status;
  const bool synced = account_->CurrentAccount().has_value() && account_->StatusFlag();
  const QString note = synced ? texts::NoteSynced : texts::NoteLocal;

  auto save = [state] {
    HomePage* page = state->page;
    if (!page) return;
    std::optional<core::SavedEntry> editing = state->entry;
    const QString code = editing ? editing->Code : DigitsOnly(state->codeInput ? state->codeInput->text() : QString());
    if (code.size() != CodeLength) {
      SetStatusText(state->status, texts::CodeLengthError, true);
      return;
    }
    // Adding a code that is already saved edits that entry: its secret, name and
    // account copy are kept unless the user changed them.
    bool keepName = false;
    if (!editing) {
      if (const auto existing = page->store_.Get(code)) {
        editing = existing;
        keepName = true;
      }
    }
    const bool hadSecret = editing && editing->ProtectedSecret.has_value();
    const QString secret = state->secretInput ? state->secretInput->text() : QString();
    std::optional<QString> stored;
    if (state->remember) {
      if (!secret.isEmpty()) {
        stored = secret;
      } else if (editing) {
        const QString current = core::SavedEntry::GetSecret(editing);
        if (hadSecret) stored = current;
      }
    }
    QString name = state->nameInput ? state->nameInput->text() : QString();
    if (keepName && name.trimmed().isEmpty()) name = editing->DisplayName;
    const bool written = page->store_.Save(code, name, stored, stored.has_value());
    const bool secretChanged = !secret.isEmpty() || (hadSecret && !state->remember);
    page->PushSavedEntry(code, secretChanged);
    if (state->shell) state->shell->CloseOverlay();
    page->SetSelectedFilter(state->entry ? page->GetSelectedFilter() : static_cast<int>(All));
    page->RebuildEntryCards();
    if (!state->shell) return;
    if (written) state->shell->ShowToast(editing ? texts::EntryUpdated : texts::EntryAdded, false);
    else state->shell->ShowToast(texts::EntryNotSaved, true);
  };

  QWidget* rememberControl = nullptr;
  if (tv) {
    rememberControl = shell::TvUiKit::ToggleRow(texts::RememberText, state->remember, [state](bool on) { state->remember = on; });
  } else {
    auto* box = new QCheckBox(texts::RememberText);
    box->setChecked(state->remember);
    QObject::connect(box, &QCheckBox::stateChanged, box, [state](int checked) { state->remember = checked == Qt::Checked; });
    rememberControl = box;
  }
  rememberControl->setObjectName(QStringLiteral("editorRemember"));
  if (codeInput) shell::TvUiKit::OnEnter(codeInput, save);
  shell::TvUiKit::OnEnter(nameInput, nullptr);
  shell::TvUiKit::OnEnter(secretInput, save);

  QWidget* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (tv) {
    column->setSpacing(10);
    if (codeInput) column->addWidget(codeInput);
    column->addWidget(nameInput);
    column->addWidget(secretInput);
    column->addWidget(rememberControl);
    column->addWidget(shell::TvUiKit::SecondaryText(note));
    column->addWidget(status);
    column->addWidget(shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::SaveLabel, save, QStringLiteral("tv-primary"))));
  } else {
    column->setSpacing(12);
    if (codeInput) column->addWidget(shell::UiKit::LabeledField(texts::CodeWatermark, codeInput));
    column->addWidget(shell::UiKit::LabeledField(texts::NameLabel, nameInput));
    column->addWidget(shell::UiKit::LabeledField(texts::SecretLabel, secretInput));
    column->addWidget(rememberControl);
    auto* noteText = shell::UiKit::Text(note, QStringLiteral("note"));
    noteText->setWordWrap(true);
    column->addWidget(noteText);
    column->addWidget(status);
    auto* saveButton = shell::UiKit::Button(texts::SaveLabel, QStringLiteral("primary"), save);
    saveButton->setObjectName(QStringLiteral("editorSave"));
    column->addWidget(saveButton);
  }
  content->setProperty("entryEditor", true);
  shell_->ShowOverlay(entry ? texts::EditTitle : texts::AddLabel, content);
}

}  // namespace brennix::app::pages
