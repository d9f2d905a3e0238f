/*
 * Supplies plain placeholder pages for home, account, settings and session, which the shell uses
 * where no factory is registered. Each Make function returns a new page without a parent, so the
 * caller has to adopt it. The constructors read the television flag once, so a page must be made
 * again after a mode change. Pages act only through the shell: the account page asks it to
 * refresh, the session page asks it to end the session.
 */
#include "StandInPages.h"

#include <QVBoxLayout>

#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/client/SessionClient.h"

namespace brennix::app::shell {
namespace {

// The layout belongs to the page. Side margins are 44 on a television and 20 otherwise; callers
// end with a stretch, which keeps the content at the top.
QVBoxLayout* Column(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(KitMode::IsTv() ? 44 : 20, KitMode::IsTv() ? 8 : 24, KitMode::IsTv() ? 44 : 20, 16);
  layout->setSpacing(12);
  return layout;
}

KitLabel* Title(const QString& text) {
  return KitMode::IsTv() ? TvUiKit::HeadingText(text) : UiKit::Text(text, QStringLiteral("title"));
}
KitLabel* Note(const QString& text) {
  auto* label = KitMode::IsTv() ? TvUiKit::SecondaryText(text) : UiKit::Text(text, QStringLiteral("note"));
  label->setWordWrap(true);
  return label;
}

class StandInHome : public HomePageBase {
 public:
  explicit StandInHome(ShellView&) {
    auto* layout = Column(this);
    layout->addWidget(Title(QStringLiteral("Your hosts")));
    layout->addWidget(Note(QStringLiteral("Saved hosts and the hosts of your account appear here.")));
    layout->addStretch();
  }
};

class StandInAccount : public AccountPageBase {
 public:
  explicit StandInAccount(ShellView& shell) : shell_(&shell) {
    auto* layout = Column(this);
    if (!KitMode::IsTv()) layout->addWidget(Title(QStringLiteral("Account")));
    layout->addWidget(Note(QStringLiteral("Sign in to see the hosts of your account.")));
    layout->addStretch();
  }
  // Called by ShowScreen on each visit, so opening the account screen is what triggers the
  // refresh.
  void OnShown() override {
    if (shell_) shell_->RefreshIfDue(true);
  }

 private:
  // Becomes null when the shell is destroyed, hence the test before use.
  QPointer<ShellView> shell_;
};

class StandInSettings : public SettingsPageBase {
 public:
  explicit StandInSettings(ShellView&) {
    auto* layout = Column(this);
    if (!KitMode::IsTv()) layout->addWidget(Title(QStringLiteral("Settings")));
    layout->addWidget(Note(QStringLiteral("Layout, streaming and controller settings.")));
    layout->addStretch();
  }
};

class StandInSession : public SessionPageBase {
 public:
  // The page takes a share in the client, so the client lives at least as long as the page does.
  StandInSession(ShellView& shell, std::shared_ptr<client::SessionClient> client, const QString& displayName)
      : shell_(&shell), client_(std::move(client)) {
    auto* layout = Column(this);
    layout->addWidget(Title(displayName));
    layout->addWidget(Note(QStringLiteral("Session running.")));
    end_ = KitMode::IsTv() ? TvUiKit::ActionButton(
                                 QStringLiteral("Disconnect"), [this] { End(); }, QStringLiteral("danger"))
                           : UiKit::Button(QStringLiteral("Disconnect"), QStringLiteral("danger"), [this] { End(); });
    layout->addWidget(end_);
    message_ = Note(QString());
    message_->setObjectName(QStringLiteral("sessionMessage"));
    // Hidden until ShowMessage gives it text, so it takes no room in the column before that.
    message_->hide();
    layout->addWidget(message_);
    layout->addStretch();
  }
  void HandleBack() override { End(); }
  QWidget* GetFocusTarget() override { return nullptr; }
  void ShowMessage(const QString& text) override {
    message_->setText(text);
    message_->show();
  }

 private:
  // Back and the Disconnect button both end here. Only a request is queued; the page is still
  // alive when this returns.
  void End() {
    // A local copy for the lambda, which must not reach through this: the page may be gone when it
    // runs. The pointer is tested again inside because the shell may be gone too.
    QPointer<ShellView> shell = shell_;
    // The shell deletes this page: leave the click handler first.
    QMetaObject::invokeMethod(
        shell,
        [shell] {
          if (shell) shell->EndSession(std::nullopt, std::nullopt);
        },
        Qt::QueuedConnection);
  }
  QPointer<ShellView> shell_;
  std::shared_ptr<client::SessionClient> client_;
  KitButton* end_ = nullptr;
  KitLabel* message_ = nullptr;
};

}  // namespace

HomePageBase* MakeStandInHome(ShellView& shell) { return new StandInHome(shell); }
AccountPageBase* MakeStandInAccount(ShellView& shell) { return new StandInAccount(shell); }
SettingsPageBase* MakeStandInSettings(ShellView& shell) { return new StandInSettings(shell); }
SessionPageBase* MakeStandInSession(ShellView& shell, std::shared_ptr<client::SessionClient> client,
                                    const QString& displayName) {
  return new StandInSession(shell, std::move(client), displayName);
}

}  // namespace brennix::app::shell
