#pragma once
// What the shell calls of the pages it hosts. The pages derive from these; until
// they are registered (ShellView::SetPageFactories), small stand-ins show each
// screen.
#include <functional>
#include <memory>

#include <QWidget>

namespace brennix::client {
class SessionClient;
}

namespace brennix::app::shell {

class ShellView;

class HomePageBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Show hook of screen 0.
  virtual void OnShown() {}
  virtual QWidget* GetInitialFocusTarget();
  // Reopens the connect prompt for that host code (a session closed by the host).
  virtual void ShowConnectPromptFor(const QString& code) { (void)code; }
  // The same, with the client's own account of why it closed (shown as plain text).
  virtual void ShowConnectPromptFor(const QString& code, const QString& message) {
    (void)message;
    ShowConnectPromptFor(code);
  }
};

class AccountPageBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void OnShown() {}
};

class SettingsPageBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

// A running session's page; the shell treats its content as a session exactly
// when it is one of these.
class SessionPageBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void HandleBack() = 0;
  virtual QWidget* GetFocusTarget() = 0;
  // A message over the running session: the shell's toast is hidden while one is shown.
  virtual void ShowMessage(const QString& text) = 0;
};

struct ShellPageFactories {
  std::function<HomePageBase*(ShellView&)> home;
  std::function<AccountPageBase*(ShellView&)> account;
  std::function<SettingsPageBase*(ShellView&)> settings;
  std::function<SessionPageBase*(ShellView&, std::shared_ptr<client::SessionClient>, const QString& displayName)>
      session;
};

}  // namespace brennix::app::shell
