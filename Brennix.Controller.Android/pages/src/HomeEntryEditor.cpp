// The overlay in which a saved entry is added or its name and secret edited.
#include <QCheckBox>
#include <QVBoxLayout>

#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/core/AccountService.h"
#include "PageTexts.h"

namespace brennix::app {
namespace {

struct EditorState {
  QPointer<HomePage> page;
  QPointer<ShellView> shell;
  std::optional<core::SavedEntry> entry;
  QPointer<KitTextInput> codeInput;
  QPointer<KitTextInput> nameInput;
  QPointer<KitTextInput> secretInput;
  QPointer<KitLabel> status;
  bool remember = false;
};

}  // namespace

void HomePage::ShowEntryEditor(const std::optional<core::SavedEntry>& entry, const std::optional<QString>& code,
                               const std::optional<QString>& name) {
  if (!context_.shell) return;
  const bool tv = KitMode::IsTv();
  auto state = std::make_shared<EditorState>();
  state->page = this;
  state->shell = context_.shell;
  state->entry = entry;
  const bool hadStoredSecret = entry && entry->ProtectedSecret.has_value();
  state->remember = hadStoredSecret || !entry;

  KitTextInput* codeInput = nullptr;
  if (!entry) {
    codeInput = tv ? TvUiKit::CodeInput(texts::CodeWatermark) : UiKit::TextInput(texts::CodeWatermark, 2);
    if (!tv) style::AddClass(codeInput, QStringLiteral("code-input"));
    codeInput->setMaxLength(11);
    if (code) codeInput->setText(UiKit::FormatGroupedCode(*code));
    codeInput->setObjectName(QStringLiteral("editorCode"));
  }
  auto* nameInput = tv ? TvUiKit::TextInput(texts::NameWatermark, 0) : UiKit::TextInput(texts::NameWatermark, 0);
  nameInput->setMaxLength(64);
  nameInput->setObjectName(QStringLiteral("editorName"));
  if (entry) {
    nameInput->setText(entry->DisplayName == entry->Code ? QString() : entry->DisplayName);
  } else {
    nameInput->setText(name.value_or(QString()));
  }
  const QString secretWatermark = hadStoredSecret ? texts::KeepSecretWatermark : texts::OptionalSecretWatermark;
  auto* secretInput = tv ? TvUiKit::PasswordBox(secretWatermark) : UiKit::PasswordInput(secretWatermark);
  secretInput->setObjectName(QStringLiteral("editorSecret"));
  auto* status = tv ? TvUiKit::StatusText() : UiKit::StatusText();
  state->codeInput = codeInput;
  state->nameInput = nameInput;
  state->secretInput = secretInput;
  state->status = status;
  const bool synced = context_.account->CurrentAccount().has_value() && context_.account->StatusFlag();
  const QString note = synced ? texts::NoteSynced : texts::NoteLocal;

  auto save = [state] {
    HomePage* page = state->page;
    if (!page) return;
    std::optional<core::SavedEntry> editing = state->entry;
    const QString code = editing ? editing->Code : DigitsOnly(state->codeInput ? state->codeInput->text() : QString());
    if (code.size() != HomeConnectFlow::CodeLength) {
      HomeContext::SetStatusText(state->status, texts::CodeLengthError, true);
      return;
    }
    // Adding a code that is already saved edits that entry: its secret, name and
    // account copy are kept unless the user changed them.
    bool keepName = false;
    if (!editing) {
      if (const auto existing = page->context_.store.Get(code)) {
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
    const bool written = page->context_.store.Save(code, name, stored, stored.has_value());
    const bool secretChanged = !secret.isEmpty() || (hadSecret && !state->remember);
    page->directory_.PushSavedEntry(code, secretChanged);
    if (state->shell) state->shell->CloseOverlay();
    page->SetSelectedFilter(state->entry ? page->GetSelectedFilter() : static_cast<int>(EntryFilter::All));
    page->RebuildEntryCards();
    if (!state->shell) return;
    if (written) state->shell->ShowToast(editing ? texts::EntryUpdated : texts::EntryAdded, false);
    else state->shell->ShowToast(texts::EntryNotSaved, true);
  };

  QWidget* rememberControl = nullptr;
  if (tv) {
    rememberControl = TvUiKit::ToggleRow(texts::RememberText, state->remember, [state](bool on) { state->remember = on; });
  } else {
    auto* box = new QCheckBox(texts::RememberText);
    box->setChecked(state->remember);
    QObject::connect(box, &QCheckBox::stateChanged, box, [state](int checked) { state->remember = checked == Qt::Checked; });
    rememberControl = box;
  }
  rememberControl->setObjectName(QStringLiteral("editorRemember"));
  if (codeInput) TvUiKit::OnEnter(codeInput, save);
  TvUiKit::OnEnter(nameInput, nullptr);
  TvUiKit::OnEnter(secretInput, save);

  QWidget* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (tv) {
    column->setSpacing(10);
    if (codeInput) column->addWidget(codeInput);
    column->addWidget(nameInput);
    column->addWidget(secretInput);
    column->addWidget(rememberControl);
    column->addWidget(TvUiKit::SecondaryText(note));
    column->addWidget(status);
    column->addWidget(TvUiKit::MakeFocusable(TvUiKit::ActionButton(texts::SaveLabel, save, QStringLiteral("tv-primary"))));
  } else {
    column->setSpacing(12);
    if (codeInput) column->addWidget(UiKit::LabeledField(texts::CodeWatermark, codeInput));
    column->addWidget(UiKit::LabeledField(texts::NameLabel, nameInput));
    column->addWidget(UiKit::LabeledField(texts::SecretLabel, secretInput));
    column->addWidget(rememberControl);
    auto* noteText = UiKit::Text(note, QStringLiteral("note"));
    noteText->setWordWrap(true);
    column->addWidget(noteText);
    column->addWidget(status);
    auto* saveButton = UiKit::Button(texts::SaveLabel, QStringLiteral("primary"), save);
    saveButton->setObjectName(QStringLiteral("editorSave"));
    column->addWidget(saveButton);
  }
  content->setProperty("entryEditor", true);
  context_.shell->ShowOverlay(entry ? texts::EditTitle : texts::AddLabel, content);
}

}  // namespace brennix::app
