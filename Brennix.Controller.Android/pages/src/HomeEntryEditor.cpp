/*
 * Builds the overlay for adding or editing a saved entry and writes the result to the store. Show
 * creates the editor in a shared pointer, makes the inputs, then lays them out for television or
 * touch; callbacks attached to the controls hold that pointer and keep the editor alive after Show
 * returns. Save reads the inputs back, merges them with an entry already stored under the code,
 * writes, tells the directory and closes the overlay. A stored secret is never put into its input:
 * leaving that input empty with remember on keeps it.
 */
#include "brennix/app/pages/HomeEntryEditor.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "PageTexts.h"
#include "brennix/app/pages/HomeConnectFlow.h"
#include "brennix/app/pages/HomeEntryRecord.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"

namespace brennix::app::pages {

void HomeEntryEditor::Show(HomeContext& context, HomeDirectory& directory, const std::optional<core::SavedEntry>& entry,
                           const std::optional<QString>& code, const std::optional<QString>& name, Saved saved) {
  if (!context.shell) return;
  auto editor = std::make_shared<HomeEntryEditor>(context, directory, entry, std::move(saved));
  // The inputs must exist before BuildContent places them. BuildContent also calls
  // shared_from_this, which throws unless a shared pointer already owns the editor.
  editor->BuildInputs(code, name);
  QWidget* content = editor->BuildContent();
  content->setProperty("entryEditor", true);
  context.shell->ShowOverlay(entry ? texts::EditTitle : texts::AddLabel, content);
}

HomeEntryEditor::HomeEntryEditor(HomeContext& context, HomeDirectory& directory, std::optional<core::SavedEntry> entry,
                                 Saved saved)
    : page_(context.page),
      context_(context),
      directory_(directory),
      entry_(std::move(entry)),
      saved_(std::move(saved)),
      tv_(shell::KitMode::IsTv()) {
  // Remember starts on for a new entry. For an existing one it mirrors whether a secret is stored,
  // so saving it untouched leaves that as it was.
  remember_ = (entry_ && entry_->ProtectedSecret.has_value()) || !entry_;
}

void HomeEntryEditor::BuildInputs(const std::optional<QString>& code, const std::optional<QString>& name) {
  // An existing entry gets no code input: the store finds it by its code, and Save takes that from
  // entry_.
  if (!entry_) {
    codeInput_ =
        tv_ ? shell::TvUiKit::CodeInput(texts::CodeWatermark) : shell::UiKit::TextInput(texts::CodeWatermark, 2);
    if (!tv_) theme::style::AddClass(codeInput_, QStringLiteral("code-input"));
    codeInput_->setMaxLength(HomeConnectFlow::ConnectBoxMaxLength);
    // Grouping is for reading only; Save strips it again with DigitsOnly.
    if (code) codeInput_->setText(shell::UiKit::FormatGroupedCode(*code));
    codeInput_->setObjectName(QStringLiteral("editorCode"));
  }
  nameInput_ =
      tv_ ? shell::TvUiKit::TextInput(texts::NameWatermark, 0) : shell::UiKit::TextInput(texts::NameWatermark, 0);
  nameInput_->setMaxLength(64);
  nameInput_->setObjectName(QStringLiteral("editorName"));
  if (entry_) {
    // A name equal to the code means that none was chosen, so the input stays empty.
    nameInput_->setText(entry_->DisplayName == entry_->Code ? QString() : entry_->DisplayName);
  } else {
    nameInput_->setText(name.value_or(QString()));
  }
  const bool hadStoredSecret = entry_ && entry_->ProtectedSecret.has_value();
  const QString secretWatermark = hadStoredSecret ? texts::KeepSecretWatermark : texts::OptionalSecretWatermark;
  secretInput_ = tv_ ? shell::TvUiKit::PasswordBox(secretWatermark) : shell::UiKit::PasswordInput(secretWatermark);
  secretInput_->setObjectName(QStringLiteral("editorSecret"));
  status_ = tv_ ? shell::TvUiKit::StatusText() : shell::UiKit::StatusText();
}

QWidget* HomeEntryEditor::BuildRememberControl() {
  QWidget* control = nullptr;
  if (tv_) {
    control = shell::TvUiKit::ToggleRow(texts::RememberText, remember_,
                                        [self = shared_from_this()](bool on) { self->remember_ = on; });
  } else {
    auto* box = new QCheckBox(texts::RememberText);
    box->setChecked(remember_);
    QObject::connect(box, &QCheckBox::stateChanged, box,
                     [self = shared_from_this()](int checked) { self->remember_ = checked == Qt::Checked; });
    control = box;
  }
  control->setObjectName(QStringLiteral("editorRemember"));
  return control;
}

QWidget* HomeEntryEditor::BuildContent() {
  auto save = [self = shared_from_this()] { self->Save(); };
  QWidget* rememberControl = BuildRememberControl();
  if (codeInput_) shell::TvUiKit::OnEnter(codeInput_, save);
  shell::TvUiKit::OnEnter(nameInput_, nullptr);
  shell::TvUiKit::OnEnter(secretInput_, save);
  const bool synced = context_.account->CurrentAccount().has_value() && context_.account->StatusFlag();
  const QString note = synced ? texts::NoteSynced : texts::NoteLocal;

  QWidget* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (tv_) {
    column->setSpacing(10);
    if (codeInput_) column->addWidget(codeInput_);
    column->addWidget(nameInput_);
    column->addWidget(secretInput_);
    column->addWidget(rememberControl);
    column->addWidget(shell::TvUiKit::SecondaryText(note));
    column->addWidget(status_);
    column->addWidget(shell::TvUiKit::MakeFocusable(
        shell::TvUiKit::ActionButton(texts::SaveLabel, save, QStringLiteral("tv-primary"))));
  } else {
    column->setSpacing(12);
    if (codeInput_) column->addWidget(shell::UiKit::LabeledField(texts::CodeWatermark, codeInput_));
    column->addWidget(shell::UiKit::LabeledField(texts::NameLabel, nameInput_));
    column->addWidget(shell::UiKit::LabeledField(texts::SecretLabel, secretInput_));
    column->addWidget(rememberControl);
    auto* noteText = shell::UiKit::Text(note, QStringLiteral("note"));
    noteText->setWordWrap(true);
    column->addWidget(noteText);
    column->addWidget(status_);
    auto* saveButton = shell::UiKit::Button(texts::SaveLabel, QStringLiteral("primary"), save);
    saveButton->setObjectName(QStringLiteral("editorSave"));
    column->addWidget(saveButton);
  }
  return content;
}

void HomeEntryEditor::Save() {
  if (!page_) return;
  const auto keep = shared_from_this();  // closing the overlay lets go of its controls' hold
  std::optional<core::SavedEntry> editing = entry_;
  const QString code = editing ? editing->Code : DigitsOnly(codeInput_ ? codeInput_->text() : QString());
  // On a wrong length the overlay stays open with the error shown, and nothing has been written
  // yet.
  if (code.size() != HomeConnectFlow::CodeLength) {
    HomeContext::SetStatusText(status_, texts::CodeLengthError, true);
    return;
  }
  // Adding a code that is already saved edits that entry: its secret, name and
  // account copy are kept unless the user changed them.
  bool keepName = false;
  if (!editing) {
    if (const auto existing = context_.store.Get(code)) {
      editing = existing;
      keepName = true;
    }
  }
  // Asked after the lookup above, so a secret of an entry found by its typed code counts too.
  const bool hadSecret = editing && editing->ProtectedSecret.has_value();
  const QString secret = secretInput_ ? secretInput_->text() : QString();
  // An empty secret input with remember on keeps the stored secret as sealed,
  // never read back and sealed again: a keystore that cannot read it now must
  // not cost it. A new secret replaces it only once it is sealed.
  std::optional<QString> stored;
  if (remember_ && !secret.isEmpty()) stored = secret;
  // With remember on, typed text is passed as the new secret and empty text keeps the old one.
  // With remember off neither applies, and the store is told to remember none.
  const bool keepStored = remember_ && secret.isEmpty() && hadSecret;
  QString name = nameInput_ ? nameInput_->text() : QString();
  // This fallback is for adding over an existing entry; when editing, a cleared name is passed on
  // empty.
  if (keepName && name.trimmed().isEmpty()) name = editing->DisplayName;
  bool secretRemembered = true;
  const bool written = context_.store.Save(code, name, stored, stored.has_value() || keepStored, &secretRemembered);
  // A typed secret, or a stored one dropped by turning remember off, counts as a change; a kept
  // one does not.
  const bool secretChanged = !secret.isEmpty() || (hadSecret && !remember_);
  directory_.PushSavedEntry(code, secretChanged);
  // Closing the overlay and calling saved_ can run other code, so the shell is tracked by a
  // QPointer and tested again before the toast.
  QPointer<shell::ShellView> shell = context_.shell;
  if (shell) shell->CloseOverlay();
  // True means the editor was opened to add, even if the code turned out to be saved already; the
  // toast below goes by the entry found and then says updated.
  if (saved_) saved_(!entry_);
  if (!shell) return;
  // A secret that was not remembered is reported first, whether or not the entry was written.
  if (!secretRemembered) shell->ShowToast(texts::SecretNotRemembered, true);
  else if (written) shell->ShowToast(editing ? texts::EntryUpdated : texts::EntryAdded, false);
  else shell->ShowToast(texts::EntryNotSaved, true);
}

}  // namespace brennix::app::pages
