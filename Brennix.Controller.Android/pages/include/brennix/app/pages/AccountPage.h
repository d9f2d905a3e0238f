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

namespace brennix::app {

class AccountPage : public AccountPageBase {
  Q_OBJECT
 public:
  enum AuthFormMode { SignIn = 0, CreateAccount = 1 };

  explicit AccountPage(ShellView& shell);

  void OnShown() override;
  void Refresh();
  void OpenAuthForm(int mode);
  void ApplyAuthFormMode(bool clearStatus);
  static void SetStatus(KitLabel* status, const QString& text, bool isError);
  void SetBusy(bool busy);
  void SubmitAuthFormAsync();
  void RequestAccountEmailAsync();
  void SignOutAsync();
  void OpenAccountLinkAsync(const QString& accountAddress);
  void ShowSignOutConfirm();

  // Read-outs for tests and tools.
  KitTextInput* EmailInput() const { return emailInput_; }
  KitTextInput* DisplayNameInput() const { return displayNameInput_; }
  KitTextInput* PasswordInput() const { return passwordInput_; }
  KitTextInput* ConfirmInput() const { return confirmInput_; }
  KitLabel* FormStatus() const { return formStatus_; }
  KitButton* SubmitButton() const { return submitButton_; }
  KitButton* EmailRequestButton() const { return emailRequestButton_; }
  SegmentedChoice& ModeChoice() { return modeChoice_; }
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
  void ShowFailure(std::exception_ptr error, bool emailRequest);

  QPointer<ShellView> shell_;
  core::AccountService* service_ = nullptr;
  QWidget* contentPanel_ = nullptr;
  QWidget* sidePanel_ = nullptr;
  QWidget* mainPanel_ = nullptr;
  QWidget* actionPanel_ = nullptr;
  SegmentedChoice modeChoice_;
  KitTextInput* emailInput_ = nullptr;
  KitTextInput* displayNameInput_ = nullptr;
  KitTextInput* passwordInput_ = nullptr;
  KitTextInput* confirmInput_ = nullptr;
  QWidget* emailField_ = nullptr;
  QWidget* displayNameField_ = nullptr;
  QWidget* passwordField_ = nullptr;
  QWidget* confirmField_ = nullptr;
  KitLabel* passwordHint_ = nullptr;
  KitButton* submitButton_ = nullptr;
  KitButton* emailRequestButton_ = nullptr;
  KitLabel* formStatus_ = nullptr;
  KitBorder* formCard_ = nullptr;
  QWidget* tvFormStack_ = nullptr;
  bool busy_ = false;
  bool lastSignedIn_ = false;
  bool statusResetPending_ = true;
};

}  // namespace brennix::app
