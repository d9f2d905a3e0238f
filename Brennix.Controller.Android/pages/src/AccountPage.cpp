// The account page: its form, the account operations with their time limits and
// what the user sees of each outcome. The layouts are in AccountLayouts.cpp.
#include "brennix/app/pages/AccountPage.h"

#include <QEvent>
#include <QVBoxLayout>

#include "AccountTexts.h"
#include "PageTexts.h"
#include "PageWidgets.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/MainActivity.h"
#include "brennix/core/TimeLimits.h"
#include "brennix/protocol/AccountInputValidation.h"

namespace brennix::app::pages {
namespace {

// Callers may cast this panel's layout to QVBoxLayout, as BuildTouchForm does to centre a button,
// so Column has to keep returning a panel with that layout.
QWidget* VerticalPanel(int spacing) { return pages::Column(spacing); }

// Brings the television form back from an overlay. The shell discards the wrapper it was given,
// and a QWidget deletes its children with it, so without this filter the page's inputs would be
// destroyed the first time the overlay closed.
class FormReturn : public QObject {
 public:
  // The filter is a child of the wrapper, so it needs no other owner and lives as long as the
  // widget it watches.
  FormReturn(QWidget* wrapper, QWidget* form, QWidget* home) : QObject(wrapper), form_(form), home_(home) {
    wrapper->installEventFilter(this);
  }
  // Qt sends ParentChange after the new parent is set, so a null parent means the wrapper was
  // taken out. When the shell first puts the wrapper into its overlay, the same event arrives with
  // a parent and nothing happens. Returning false lets the wrapper handle the event as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ParentChange && !static_cast<QWidget*>(watched)->parentWidget() && form_ && home_) {
      // The explicit hide keeps the stack from appearing on the page itself. It ends up as
      // BuildTvForm left it: a hidden child of the page, ready for the next OpenAuthForm.
      form_->hide();
      form_->setParent(home_);
    }
    return false;
  }

 private:
  // Both are guarded because the form or the page may be destroyed while the wrapper still sits in
  // the shell; the filter then does nothing.
  QPointer<QWidget> form_;
  QPointer<QWidget> home_;
};

}  // namespace

// The order matters: first the panels, then the form controls, then the page root that arranges
// them, and Refresh last, when everything it updates exists. The order of the two labels fixes the
// mode numbers: position 0 is the sign-in and position 1 the new account, which OpenAuthForm
// selects by number.
AccountPage::AccountPage(shell::ShellView& shell)
    : service_(&core::AccountService::Shared()), modeChoice_(QStringList{account::SignInLabel, account::CreateLabel}) {
  const bool tv = shell::KitMode::IsTv();
  contentPanel_ = VerticalPanel(14);
  contentPanel_->layout()->setContentsMargins(18, 20, 18, 28);
  contentPanel_->setMaximumWidth(560);
  sidePanel_ = VerticalPanel(12);
  mainPanel_ = VerticalPanel(12);
  actionPanel_ = VerticalPanel(8);
  statusResetPending_ = true;
  shell_ = &shell;
  // Both builders fill the same input, field and button members, so the operations below need not
  // know which one ran. What just one of them creates stays null on the other: tvFormStack_ on
  // touch, passwordHint_ and formCard_ on television. Later code tests for that.
  if (tv) {
    BuildTvForm();
  } else {
    BuildTouchForm();
  }
  // A switch of mode passes true, so that an error from the other mode, such as two differing
  // passwords, does not stay under a form it no longer applies to.
  modeChoice_.add_Changed([guard = QPointer<AccountPage>(this)](int) {
    if (guard) guard->ApplyAuthFormMode(true);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tv ? BuildTvPageRoot() : BuildTouchPageRoot());
  // Bound to the page: gone with it when the shell drops it.
  connect(
      service_, &core::AccountService::Changed, this, [this] { Refresh(); }, Qt::QueuedConnection);
  // The first fill is done by hand, since the signal reports later changes. Those arrive through a
  // queued connection, so the page redraws from the event loop and not in the middle of the
  // service's own work.
  Refresh();
}

// The television's form: a stack the shell's overlay shows (OpenAuthForm).
void AccountPage::BuildTvForm() {
  auto submit = [this] { SubmitAuthFormAsync(); };
  emailInput_ = shell::TvUiKit::TextInput(account::EmailWatermark, 5);
  displayNameInput_ = shell::TvUiKit::TextInput(account::NameWatermark, 0);
  passwordInput_ = shell::TvUiKit::PasswordBox(account::PasswordWatermark);
  confirmInput_ = shell::TvUiKit::PasswordBox(account::ConfirmWatermark);
  // Enter submits from the password and the confirmation; these two fields get no submit action.
  shell::TvUiKit::OnEnter(emailInput_, nullptr);
  shell::TvUiKit::OnEnter(displayNameInput_, nullptr);
  shell::TvUiKit::OnEnter(passwordInput_, submit);
  shell::TvUiKit::OnEnter(confirmInput_, submit);
  for (auto* input : {emailInput_, displayNameInput_, passwordInput_, confirmInput_})
    shell::TvUiKit::MakeFocusable(input);
  emailField_ = shell::TvUiKit::LabeledField(account::EmailLabel, emailInput_);
  // These three have no label of their own on the television, so the field is the input itself.
  // ApplyAuthFormMode shows and hides fields, and therefore works with labelled and bare ones
  // alike.
  displayNameField_ = displayNameInput_;
  passwordField_ = passwordInput_;
  confirmField_ = confirmInput_;
  formStatus_ = shell::TvUiKit::StatusText();
  submitButton_ = shell::TvUiKit::MakeFocusable(
      shell::TvUiKit::ActionButton(account::SignInLabel, submit, QStringLiteral("tv-primary")));
  emailRequestButton_ = shell::TvUiKit::MakeFocusable(
      shell::TvUiKit::ActionButton(account::EmailRequestLabel, [this] { RequestAccountEmailAsync(); }));
  NameFormControls();
  tvFormStack_ = shell::TvUiKit::Stack(12, {emailField_, displayNameField_, passwordField_, confirmField_, formStatus_,
                                            submitButton_, emailRequestButton_});
  // The page as parent is also the mark that the form is at home: OpenAuthForm compares
  // parentWidget() with the page to tell whether an overlay holds it.
  tvFormStack_->setParent(this);
  tvFormStack_->hide();
}

// The touch form: a card the signed-out layout places.
void AccountPage::BuildTouchForm() {
  emailInput_ = shell::UiKit::TextInput(account::EmailWatermark, 5);
  displayNameInput_ = shell::UiKit::TextInput(account::NameWatermark, 0);
  passwordInput_ = shell::UiKit::PasswordInput(account::PasswordWatermark);
  confirmInput_ = shell::UiKit::PasswordInput(account::ConfirmWatermark);
  emailField_ = shell::UiKit::LabeledField(account::EmailLabel, emailInput_);
  displayNameField_ = shell::UiKit::LabeledField(account::NameLabel, displayNameInput_);
  // Kept as a member of its own because its visibility follows the mode while the password field
  // around it stays visible.
  passwordHint_ = shell::UiKit::Text(account::PasswordHint, QStringLiteral("note"));
  passwordHint_->setWordWrap(true);
  passwordField_ = VerticalPanel(6);
  passwordField_->layout()->addWidget(shell::UiKit::LabeledField(account::PasswordLabel, passwordInput_));
  passwordField_->layout()->addWidget(passwordHint_);
  confirmField_ = shell::UiKit::LabeledField(account::ConfirmLabel, confirmInput_);
  // Enter in the password field submits only a sign-in; in the confirmation always.
  shell::TvUiKit::OnEnter(passwordInput_, [this] {
    if (modeChoice_.SelectedIndex() == SignIn) SubmitAuthFormAsync();
  });
  auto submit = [this] { SubmitAuthFormAsync(); };
  shell::TvUiKit::OnEnter(confirmInput_, submit);
  formStatus_ = shell::UiKit::StatusText();
  submitButton_ = shell::UiKit::Button(account::SignInLabel, QStringLiteral("primary"), submit);
  emailRequestButton_ = shell::UiKit::Button(account::EmailRequestLabel, QStringLiteral("secondary"),
                                             [this] { RequestAccountEmailAsync(); });
  NameFormControls();
  auto* form = VerticalPanel(14);
  // The order of this list is the order on screen. The casts give the elements one common type,
  // which a braced list in a range loop needs.
  for (QWidget* w : {static_cast<QWidget*>(modeChoice_.Frame()), emailField_, displayNameField_, passwordField_,
                     confirmField_, static_cast<QWidget*>(formStatus_), static_cast<QWidget*>(submitButton_)}) {
    form->layout()->addWidget(w);
  }
  // Added apart from the loop because it is centred at its own width instead of filling the row.
  // The alignment argument belongs to the box layout's addWidget, not to QLayout's, hence the
  // cast.
  static_cast<QVBoxLayout*>(form->layout())->addWidget(emailRequestButton_, 0, Qt::AlignHCenter);
  formCard_ = shell::UiKit::Card(form);
  formCard_->setParent(this);
  formCard_->hide();  // placed (and shown) only by the signed-out layout
}

// Gives the controls the same object names on both kinds of device, so a lookup by name works on
// either. Both builders call it after creating the controls; earlier, the pointers would not be
// set.
void AccountPage::NameFormControls() {
  emailInput_->setObjectName(QStringLiteral("email"));
  passwordInput_->setObjectName(QStringLiteral("password"));
  submitButton_->setObjectName(QStringLiteral("submit"));
}

void AccountPage::OnShown() {
  if (shell_) shell_->RefreshIfDue(true);
}

// The label must be handled by the kit that made it. The builders choose the kit by the same IsTv
// test, so the two agree.
void AccountPage::SetStatus(shell::KitLabel* status, const QString& text, bool isError) {
  if (shell::KitMode::IsTv()) {
    shell::TvUiKit::SetStatus(status, text, isError);
  } else {
    shell::UiKit::SetStatus(status, text, isError);
  }
}

// Disables the four panels and sets the flag that the operations test on entry. The flag is what
// counts on the television: the form sits in the overlay there, outside these panels, so its
// buttons stay enabled and a second press is turned away by busy_. Both outcomes of an operation
// must come back here with false, or the page would accept no further one.
void AccountPage::SetBusy(bool busy) {
  busy_ = busy;
  for (QWidget* panel : {contentPanel_, sidePanel_, mainPanel_, actionPanel_}) panel->setEnabled(!busy);
}

// Turns the selected mode into what is visible. For a new account the name, the confirmation and
// the hint appear, the forgotten-password button goes and the submit button reads "Create the
// account"; a sign-in reverses this. Hidden inputs keep their text, which does no harm because
// SubmitAuthFormAsync reads the name and the confirmation just for a new account.
void AccountPage::ApplyAuthFormMode(bool clearStatus) {
  const bool create = modeChoice_.SelectedIndex() == CreateAccount;
  displayNameField_->setVisible(create);
  confirmField_->setVisible(create);
  if (passwordHint_) passwordHint_->setVisible(create);
  emailRequestButton_->setVisible(!create);
  submitButton_->SetContent(create ? account::CreateSubmitLabel : account::SignInLabel);
  if (clearStatus) SetStatus(formStatus_, QString(), false);
}

// A mode above zero means a new account, anything else a sign-in: 2 selects index 1 and -1 selects
// index 0. On touch there is no form stack, so the call ends after switching the card's mode; on
// the television it goes on to put the form into the overlay.
void AccountPage::OpenAuthForm(int mode) {
  modeChoice_.Select(mode > 0 ? 1 : 0, false);
  ApplyAuthFormMode(false);
  if (!tvFormStack_ || !shell_) return;
  // Both halves are needed. An open overlay with the form at home shows something else and is
  // replaced; a form away from home with no overlay open is wrapped anew.
  if (shell_->IsOverlayOpen() && tvFormStack_->parentWidget() != this) return;  // already shown
  // The shell discards what its overlay held: the form goes in a wrapper and comes
  // back to the page when the wrapper is taken out.
  auto* wrapper = new QWidget;
  auto* layout = new QVBoxLayout(wrapper);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the stack to the layout also makes it a child of the wrapper, and takes it out of an
  // earlier wrapper that may still hold it.
  layout->addWidget(tvFormStack_);
  // The stack was hidden explicitly, so showing the wrapper would not reveal it.
  tvFormStack_->show();
  // Installed before the shell gets the wrapper, so its later removal cannot be missed.
  new FormReturn(wrapper, tvFormStack_, this);
  wrapper->setProperty("authForm", mode);
  shell_->ShowOverlay(mode > 0 ? account::CreateLabel : account::SignInLabel, wrapper);
}

// Rethrows the stored exception to choose a text by its type, then shows it in the form. The
// handlers run from specific to general: with the std::exception one first, a known failure
// derived from it would end as the unexpected one.
void AccountPage::ShowFailure(std::exception_ptr error, bool emailRequest) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiRequestException& e) {
    // A refused authentication reads as wrong credentials in the sign-in and creation form. A
    // reset request carries no password, so there the error's own message is shown.
    text = e.IsAuthenticationError() && !emailRequest ? account::WrongCredentials : e.Message();
  } catch (const core::HttpRequestError&) {
    text = account::NetworkFailure;
  } catch (const OperationCanceled&) {
    // Running into the time limit cancels the request and arrives here, so a slow server and an
    // unreachable one read the same to the user.
    text = account::NetworkFailure;
  } catch (const core::UriFormatError&) {
    text = account::NetworkFailure;
  } catch (const std::exception& e) {
    // Not one the form knows: logged and shown, never left to the event loop.
    startup::AppLog::Failure("Account operation failed", e);
    text = account::UnexpectedFailure;
  } catch (...) {
    // A thrown value outside std::exception offers no description to log, so just the text is
    // shown.
    text = account::UnexpectedFailure;
  }
  SetStatus(formStatus_, text, true);
}

// Checks the input, then starts either operation under one time limit and reports the result in
// the form or as a toast. It returns before the outcome is known; the two callbacks finish the
// work.
void AccountPage::SubmitAuthFormAsync() {
  if (busy_) return;
  const bool create = modeChoice_.SelectedIndex() == CreateAccount;
  const QString email = emailInput_->text();
  const QString password = passwordInput_->text();
  // An empty optional means the input has passed so far. Later checks run while it is still empty,
  // so the first problem found is the one shown. For a new account the order is e-mail, password
  // rules, then the match with the confirmation.
  std::optional<QString> error = protocol::AccountInputValidation::ValidateEmail(email);
  if (!error && create) {
    error = protocol::AccountInputValidation::ValidatePassword(password);
    if (!error && password != confirmInput_->text()) error = account::PasswordMismatch;
  } else if (!error && password.isEmpty()) {
    // A sign-in password is checked for being empty and not against the rules for new ones;
    // whether it is right is for the server to say. Testing error again in this branch keeps an
    // earlier message: with a bad e-mail and no password, the user reads about the e-mail.
    error = account::EmptyPassword;
  }
  if (error) {
    SetStatus(formStatus_, *error, true);
    return;
  }
  startup::MainActivity::HideSoftKeyboard();
  SetBusy(true);
  SetStatus(formStatus_, create ? account::CreatingText : account::SigningInText, false);
  // Both callbacks hold the source, so it and its timer outlive this function and the token stays
  // usable until the operation ends.
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::SignIn());
  Task<void> task = create ? service_->CreateAccountAsync(email, password, displayNameInput_->text(), limit->Token())
                           : service_->SignInAsync(email, password, limit->Token());
  Observe(
      task, this,
      [this, limit, create] {
        SetBusy(false);
        // After a success the passwords are wiped and hidden again, so one that was made readable
        // does not show at the next entry. After a failure the text stays, and the user can
        // correct it and try again.
        passwordInput_->clear();
        confirmInput_->clear();
        passwordInput_->setEchoMode(QLineEdit::Password);
        confirmInput_->setEchoMode(QLineEdit::Password);
        SetStatus(formStatus_, QString(), false);
        // Closing the overlay takes the wrapper out, at which point FormReturn hands the form back
        // to the page.
        if (tvFormStack_ && shell_) shell_->CloseOverlay();
        Refresh();
        // A sign-in this device could not keep ends with this run: the user is told now.
        if (shell_ && service_->SignInKeptForRunOnly()) {
          // CreatedToast has no full stop, so one is added between the two texts: "Account
          // created. Signed in until the app closes: ...".
          shell_->ShowToast(create ? account::CreatedToast + QStringLiteral(". ") + account::SignedInForRunOnly
                                   : account::SignedInForRunOnly,
                            true);
        } else if (shell_) {
          shell_->ShowToast(create ? account::CreatedToast : account::SignedInToast, false);
        }
      },
      [this, limit](std::exception_ptr error) {
        SetBusy(false);
        ShowFailure(error, false);
      });
}

// Uses the e-mail typed in the form and leaves the password fields alone. It shares busy_ with the
// other operations, so a reset cannot start while a sign-in runs, nor the other way round.
void AccountPage::RequestAccountEmailAsync() {
  if (busy_) return;
  const QString email = emailInput_->text();
  if (const auto error = protocol::AccountInputValidation::ValidateEmail(email)) {
    // The hints begin with a space, so they follow the validator's sentence directly. They differ
    // in wording because one user taps and the other moves a focus.
    SetStatus(formStatus_, *error + (shell::KitMode::IsTv() ? account::EmailHintTv : account::EmailHintTouch), true);
    emailInput_->setFocus(Qt::OtherFocusReason);
    return;
  }
  SetBusy(true);
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::PasswordReset());
  Observe(
      service_->RequestPasswordResetAsync(email, limit->Token()), this,
      [this, limit] {
        SetBusy(false);
        // The form stays as it is and the confirmation appears in its status line, so the user can
        // go on to sign in with the same e-mail.
        SetStatus(formStatus_, account::EmailSent, false);
      },
      [this, limit](std::exception_ptr error) {
        SetBusy(false);
        ShowFailure(error, true);
      });
}

// Asks before signing out. The buttons capture guarded pointers because the overlay's content
// belongs to the shell and may outlast the page; cancel needs just the shell and works without the
// page.
void AccountPage::ShowSignOutConfirm() {
  if (!shell_) return;
  QPointer<AccountPage> guard(this);
  QPointer<shell::ShellView> shell = shell_;
  auto signOut = [guard, shell] {
    if (shell) shell->CloseOverlay();
    if (guard) guard->SignOutAsync();
  };
  auto cancel = [shell] {
    if (shell) shell->CloseOverlay();
  };
  QWidget* content = nullptr;
  // Set by both branches, since the shared code after them names this button and may give it the
  // focus.
  shell::KitButton* keep = nullptr;
  if (shell::KitMode::IsTv()) {
    auto* message = shell::TvUiKit::AccentText(account::SignOutMessage);
    message->setWordWrap(true);  // within the overlay's card
    auto* confirm = shell::TvUiKit::MakeFocusable(
        shell::TvUiKit::ActionButton(account::SignOutLabel, signOut, QStringLiteral("danger")));
    confirm->setObjectName(QStringLiteral("confirmSignOut"));
    keep = shell::TvUiKit::MakeFocusable(shell::TvUiKit::ActionButton(texts::CancelLabel, cancel));
    content = shell::TvUiKit::Stack(10, {message, confirm, keep});
  } else {
    content = VerticalPanel(12);
    auto* message = shell::UiKit::Text(account::SignOutMessage, QStringLiteral("body"));
    message->setWordWrap(true);
    content->layout()->addWidget(message);
    auto* confirm = shell::UiKit::Button(account::SignOutLabel, QStringLiteral("danger"), signOut);
    confirm->setObjectName(QStringLiteral("confirmSignOut"));
    content->layout()->addWidget(confirm);
    keep = shell::UiKit::Button(texts::CancelLabel, QStringLiteral("secondary"), cancel);
    content->layout()->addWidget(keep);
  }
  keep->setObjectName(QStringLiteral("cancelSignOut"));
  content->setProperty("signOutConfirm", true);
  shell_->ShowOverlay(account::SignOutTitle, content);
  // A confirm pressed by reflex keeps the account: the focus starts on cancel, after
  // the overlay's own first focus (posted by ShowOverlay).
  if (shell::KitMode::IsTv() || shell::InputMode::IsGamepadActive()) {
    // Calls posted to one thread run in the order they were posted, which puts this one after the
    // overlay's. By then the overlay may be closed or replaced, hence the guard and the visibility
    // test.
    QPointer<shell::KitButton> target(keep);
    QMetaObject::invokeMethod(
        this,
        [target] {
          if (target && target->isVisible()) target->setFocus(Qt::TabFocusReason);
        },
        Qt::QueuedConnection);
  }
}

// Signs out on this device whether or not the server answers. One closure serves both outcomes,
// and its argument says whether the server was told; it also returns the form to sign-in mode for
// the next use.
void AccountPage::SignOutAsync() {
  if (busy_) return;
  SetBusy(true);
  auto limit = std::make_shared<CancellationSource>(core::TimeLimits::SignOut());
  auto done = [this](bool told) {
    SetBusy(false);
    modeChoice_.Select(SignIn, false);
    ApplyAuthFormMode(false);
    Refresh();
    // The sign-in is gone from this run either way; the user learns when the
    // server could not be told, and when this device could not store it.
    if (!shell_) return;
    // Four outcomes meet here. When the sign-out was not stored, the text says so and gains a
    // second sentence if the server was not told either. Otherwise the toast is "Signed out", or
    // the local variant shown as an error when told is false.
    if (service_->SignInKeptForRunOnly()) {
      shell_->ShowToast(account::SignOutNotStored + (told ? QString() : account::ServerNotToldEither), true);
    } else {
      shell_->ShowToast(told ? account::SignedOutToast : account::SignedOutLocallyToast, !told);
    }
  };
  Observe(
      service_->SignOutAsync(limit->Token()), this, [done, limit] { done(true); },
      [done, limit](std::exception_ptr error) {
        // Logged here because done receives just the flag and not the cause.
        startup::AppLog::Failure("Sign-out failed", error);
        done(false);
      });
}

// Opens the address outside the app. A refusal reported as false and an exception give the same
// toast, but the exception is logged too. The toast contains the address, so the user can still
// read it when no browser opened.
void AccountPage::OpenAccountLinkAsync(const QString& accountAddress) {
  const QString url = shell::UiKit::CoreLinkText(accountAddress);
  if (!shell_) return;
  QPointer<shell::ShellView> shell = shell_;
  Observe(
      shell_->OpenExternalLink(url), this,
      [shell, url](bool opened) {
        if (!opened && shell) shell->ShowToast(account::LinkFailed + url, true);
      },
      [shell, url](std::exception_ptr error) {
        startup::AppLog::Failure("Opening the account link failed", error);
        if (shell) shell->ShowToast(account::LinkFailed + url, true);
      });
}

}  // namespace brennix::app::pages
