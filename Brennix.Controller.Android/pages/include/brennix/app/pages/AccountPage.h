/*
 * Declares the account page as one widget whose private builders split two ways, touch or
 * television and signed out or signed in. Signing in and creating an account share a single set of
 * form controls, with a mode choosing between them. Control pointers start null, so code reaching
 * them has to allow for a form that isn't built yet.
 */
#pragma once
// Screen 1: sign-in, account creation, the password e-mail, sign-out and the
// account's web page, drawn signed out or signed in, touch or television.
#include <optional>

#include <QPointer>
#include <QVBoxLayout>

#include "brennix/app/shell/ShellPages.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/core/AccountService.h"

namespace brennix::app::pages {

class AccountPage : public shell::AccountPageBase {
  Q_OBJECT
 public:
  // The values are fixed because OpenAuthForm takes the mode as a plain int; the unscoped enum
  // converts to it implicitly.
  enum AuthFormMode { SignIn = 0, CreateAccount = 1 };

  explicit AccountPage(shell::ShellView& shell);

  void OnShown() override;
  void Refresh();
  void OpenAuthForm(int mode);
  void ApplyAuthFormMode(bool clearStatus);
  // Static and given its label, so it depends on no page state.
  static void SetStatus(shell::KitLabel* status, const QString& text, bool isError);
  void SetBusy(bool busy);
  void SubmitAuthFormAsync();
  void RequestAccountEmailAsync();
  void SignOutAsync();
  void OpenAccountLinkAsync(const QString& accountAddress);
  void ShowSignOutConfirm();

  // Read-outs for tests and tools.
  shell::KitTextInput* EmailInput() const { return emailInput_; }
  // This and the other pointer read-outs return null until the control has been built.
  shell::KitTextInput* DisplayNameInput() const { return displayNameInput_; }
  shell::KitTextInput* PasswordInput() const { return passwordInput_; }
  shell::KitTextInput* ConfirmInput() const { return confirmInput_; }
  shell::KitLabel* FormStatus() const { return formStatus_; }
  shell::KitButton* SubmitButton() const { return submitButton_; }
  shell::KitButton* EmailRequestButton() const { return emailRequestButton_; }
  // Refers to a member held by value, so the reference must not outlive the page.
  shell::SegmentedChoice& ModeChoice() { return modeChoice_; }
  bool IsBusy() const { return busy_; }
  QWidget* ContentPanel() const { return contentPanel_; }
  QWidget* SidePanel() const { return sidePanel_; }
  QWidget* ActionPanel() const { return actionPanel_; }

 private:
  void BuildTvForm();
  void BuildTouchForm();
  void NameFormControls();
  QWidget* BuildTouchPageRoot();
  QWidget* BuildTvPageRoot();
  void BuildSignedOutLayout();
  void BuildTvSignedOutLayout();
  void BuildSignedInLayout(const core::AccountProfile& account);
  void BuildTvSignedInLayout(const core::AccountProfile& account);
  QString ServerLine(const QString& defaultText) const;
  // Taking an exception_ptr lets a caught error be handed on with its type intact; the flag tells
  // an e-mail request from other failures.
  void ShowFailure(std::exception_ptr error, bool emailRequest);

  // Turns null by itself when the shell is destroyed, so check it before use, above all after an
  // asynchronous wait.
  QPointer<shell::ShellView> shell_;
  core::AccountService* service_ = nullptr;
  // Unlike shell_, these raw pointers don't clear when their widget is deleted, so replacing a
  // layout means reassigning them.
  QWidget* contentPanel_ = nullptr;
  QWidget* sidePanel_ = nullptr;
  QWidget* mainPanel_ = nullptr;
  QWidget* actionPanel_ = nullptr;
  shell::SegmentedChoice modeChoice_;
  shell::KitTextInput* emailInput_ = nullptr;
  shell::KitTextInput* displayNameInput_ = nullptr;
  shell::KitTextInput* passwordInput_ = nullptr;
  shell::KitTextInput* confirmInput_ = nullptr;
  QWidget* emailField_ = nullptr;
  QWidget* displayNameField_ = nullptr;
  QWidget* passwordField_ = nullptr;
  QWidget* confirmField_ = nullptr;
  shell::KitLabel* passwordHint_ = nullptr;
  shell::KitButton* submitButton_ = nullptr;
  shell::KitButton* emailRequestButton_ = nullptr;
  shell::KitLabel* formStatus_ = nullptr;
  shell::KitBorder* formCard_ = nullptr;
  QWidget* tvFormStack_ = nullptr;
  bool busy_ = false;
  bool lastSignedIn_ = false;
  // Starts true, unlike the two flags above, so a reset is already pending on a new page.
  bool statusResetPending_ = true;
};

}  // namespace brennix::app::pages
