#pragma once
// What the page tests share: a data folder of their own, the real test account
// server and a real test host registered with it, and a shell with the pages
// installed in the touch or the television layout.
#include <memory>

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "TestHostProcess.h"
#include "TestServerProcess.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/ShellView.h"
#include "brennix/runtime/Clock.h"

namespace brennix::app::pages::testing {

inline const QString HostCode = QStringLiteral("123456789");
inline const QString HostName = QStringLiteral("Test host");
inline const QString HostSecret = QStringLiteral("correct horse battery");
inline const QString Email = QStringLiteral("mara@example.net");
inline const QString Password = QStringLiteral("a long enough password");

class PageFixture {
 public:
  // Once per test program, before any core store is used.
  static void PrepareProcess();

  bool StartServer();
  bool StartHost(const QStringList& extra = {});
  // A shell with the pages installed, shown in a window of the layout's size.
  void MakeShell(bool tv);
  void DropShell();
  void ResetData();  // empty stores, signed out, default preferences
  // Through the account service, against the test server.
  bool SignIn(const QString& displayName = QStringLiteral("Mara Lindqvist"), const QString& email = Email);

  HomePage* Home() const;
  shell::ShellView* Shell() const { return shell_; }
  QWidget* Window() const { return window_.get(); }
  core::testing::TestServerProcess& Server() { return server_; }
  client::testing::TestHostProcess& Host() { return *host_; }
  ManualClock& Clock() { return clock_; }

  // Waits for a condition while running the event loop.
  static bool WaitUntil(const std::function<bool()>& condition, int ms = 8000);
  // The overlay's content when it carries that marker property.
  QWidget* OverlayWith(const char* marker) const;
  template <class T>
  T* FindIn(QWidget* root, const QString& name = {}) const {
    return root ? root->findChild<T*>(name) : nullptr;
  }
  // Types the secret into the open connect prompt and submits it.
  bool SubmitPromptSecret(const QString& secret);
  // Ends a shown session through the shell and waits for the home page.
  bool EndSession();

 private:
  QTemporaryDir* data_ = nullptr;
  core::testing::TestServerProcess server_;
  std::unique_ptr<client::testing::TestHostProcess> host_;
  std::unique_ptr<QWidget> window_;
  shell::ShellView* shell_ = nullptr;
  ManualClock clock_;
};

}  // namespace brennix::app::pages::testing
