// The account page against the real test server, in both layouts.
#include <QScopeGuard>
#include <QTest>

#include <optional>

#include "FailingProtector.h"
#include "PageFixture.h"
#include "WritesRefused.h"
#include "brennix/app/pages/AccountPage.h"
#include "brennix/app/pages/HomePage.h"
#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/core/AccountService.h"

using namespace brennix;
namespace brennix::app::pages {
using namespace brennix::app::pages::testing;

// Runs the account page through validation, sign-in, sign-out and the password e-mail, against a
// server process that is started once and shared by the tests. A test usually gets its page from
// Open, types with Fill, calls one of the page's actions and waits until IsBusy is false before it
// reads the form status, the toast or the account. The signed-in state lives in the process-wide
// AccountService::Shared(), so init resets the data and cleanup drops the shell around each data
// row. Where a test asks what survives a restart, it builds a separate AccountService and checks
// that one instead of the shared one.
class AccountPageTests : public QObject {
  Q_OBJECT
  PageFixture f_;

  // The two layouts reach the form differently: television opens it with OpenAuthForm, touch
  // selects the mode on the page itself. If the shell's account page is absent or of another type,
  // the cast gives null, the mode step is skipped and the caller gets the null to check.
  AccountPage* Open(bool tv, int mode = AccountPage::SignIn) {
    f_.MakeShell(tv);
    f_.Shell()->ShowScreen(1);
    auto* page = qobject_cast<AccountPage*>(f_.Shell()->Account());
    if (page && tv) page->OpenAuthForm(mode);
    if (page && !tv) page->ModeChoice().Select(mode, true);
    return page;
  }
  // All three fields are overwritten. Leaving out confirm clears that field, so nothing from an
  // earlier Fill remains.
  static void Fill(AccountPage* page, const QString& email, const QString& password, const QString& confirm = {}) {
    page->EmailInput()->setText(email);
    page->PasswordInput()->setText(password);
    page->ConfirmInput()->setText(confirm);
  }

 private slots:
  void initTestCase() {
    PageFixture::PrepareProcess();
    QVERIFY(f_.StartServer());
    // Registered once for the whole run. The sign-in tests depend on these credentials, and
    // signInAndOut also waits for this display name.
    QVERIFY(f_.Server().Control("account",
                                {{"email", Email}, {"password", Password}, {"displayName", "Mara Lindqvist"}}) == 200);
  }
  void init() { f_.ResetData(); }
  void cleanup() { f_.DropShell(); }

  // Rows break more than one rule where the order matters: "nobody" with an empty password must
  // still complain about the e-mail. The weak password row repeats "short" as its confirmation, so
  // a mismatch cannot be what stops it.
  void validationRunsInOrderWithoutACall_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sign-in, bad e-mail first") << 0 << "nobody"
                                               << ""
                                               << ""
                                               << "e-mail";
    QTest::newRow("sign-in, empty password") << 0 << Email << ""
                                             << ""
                                             << "Enter your password.";
    QTest::newRow("create, e-mail before password") << 1 << "nobody"
                                                    << "short"
                                                    << "short"
                                                    << "e-mail";
    QTest::newRow("create, weak password") << 1 << Email << "short"
                                           << "short"
                                           << "10";
    QTest::newRow("create, mismatch") << 1 << Email << Password << "another long password"
                                      << "The two passwords differ.";
  }
  void validationRunsInOrderWithoutACall() {
    QFETCH(int, mode);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, expected);
    AccountPage* page = Open(false, mode);
    QVERIFY(page);
    // Counted after the page is open, so requests logged by then are not blamed on the submit. An
    // equal count at the end shows that validation sent nothing.
    const int requests = f_.Server().Query("log").value("requests").toArray().size();
    Fill(page, email, password, confirm);
    page->SubmitAuthFormAsync();
    // There is no wait here on purpose: a rejected form must be idle again as soon as the submit
    // call returns.
    QVERIFY(!page->IsBusy());
    QVERIFY2(page->FormStatus()->text().contains(expected, Qt::CaseInsensitive),
             qPrintable(page->FormStatus()->text()));
    QCOMPARE(f_.Server().Query("log").value("requests").toArray().size(), requests);
  }

  void signInAndOut_data() {
    QTest::addColumn<bool>("tv");
    QTest::newRow("touch") << false;
    QTest::newRow("television") << true;
  }
  void signInAndOut() {
    QFETCH(bool, tv);
    AccountPage* page = Open(tv);
    QVERIFY(page);
    Fill(page, Email, "wrong password here");
    page->SubmitAuthFormAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return !page->IsBusy(); }));
    QCOMPARE(page->FormStatus()->text(), QStringLiteral("The e-mail or the password is not right."));
    Fill(page, Email, Password);
    page->SubmitAuthFormAsync();
    page->SubmitAuthFormAsync();  // a second submit while the first runs does nothing
    QVERIFY(PageFixture::WaitUntil(
        [&] { return !page->IsBusy() && core::AccountService::Shared().CurrentAccount().has_value(); }));
    // Success clears the password but keeps the e-mail in its field.
    QVERIFY(page->PasswordInput()->text().isEmpty());
    QCOMPARE(page->EmailInput()->text(), Email);
    if (tv) QVERIFY(!f_.Shell()->IsOverlayOpen());
    // The label is looked up again on each poll, because it may not exist until the page has shown
    // the account.
    QVERIFY(PageFixture::WaitUntil([&] {
      auto* name = page->findChild<shell::KitLabel*>("accountName");
      return name && name->text() == "Mara Lindqvist";
    }));
    // The home page's account card follows the account (its subscription is bound to it).
    auto* home = qobject_cast<HomePage*>(f_.Shell()->Home());
    QVERIFY(PageFixture::WaitUntil([&] { return home->Layout().GreetingText()->text().contains("Mara"); }));
    // This only has to show the confirmation. The sign-out itself is started by the direct call
    // below, not by a click in the overlay.
    page->ShowSignOutConfirm();
    QVERIFY(f_.OverlayWith("signOutConfirm"));
    page->SignOutAsync();
    QVERIFY(
        PageFixture::WaitUntil([&] { return !page->IsBusy() && !core::AccountService::Shared().CurrentAccount(); }));
    QVERIFY(f_.Shell()->Toast()->isVisible());
  }

  // The server did not hear the sign-out (it answered with an error, or nothing
  // listens): this device is signed out all the same and says the server could
  // not be told, whose token then stays valid.
  void signOutThatCannotReachTheServerStillSignsOutAndSays_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("server answers with an error") << false;
    QTest::newRow("server stopped") << true;
  }
  void signOutThatCannotReachTheServerStillSignsOutAndSays() {
    QFETCH(bool, stopped);
    QVERIFY(f_.SignIn());
    AccountPage* page = Open(false);
    QVERIFY(page);
    // Read before the server stops, so that the guard can restart it on the same port.
    const quint16 port = f_.Server().Port();
    // A failed QVERIFY returns from the function at once, so the restoring is done in a guard that
    // runs on every exit. Without it the rows and tests that follow would meet a stopped or faulty
    // server. The restarted process is given the account again.
    const auto restart = qScopeGuard([&] {
      if (stopped) {
        f_.Server().Start({"--host-token", "host-t0ken", "--port", QString::number(port)});
        f_.Server().Control("account", {{"email", Email}, {"password", Password}, {"displayName", "Mara Lindqvist"}});
      }
      f_.Server().Control("reset-faults");
    });
    if (stopped) {
      f_.Server().Stop();  // its port on the loopback now answers nobody
    } else {
      // Integer division accepts any 2xx answer to the control call: 200 / 100 and 204 / 100 are
      // both 2, while 404 / 100 is 4.
      QVERIFY(f_.Server().Control("fault",
                                  {{"match", "api/account/sign-out"}, {"mode", "raw"}, {"status", 500}, {"count", 5}}) /
                  100 ==
              2);
    }
    page->SignOutAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return !page->IsBusy(); }));
    QVERIFY(!core::AccountService::Shared().CurrentAccount());
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    QCOMPARE(f_.Shell()->ToastText()->text(),
             QStringLiteral("Signed out on this device; the server could not be told."));
    // The submit button showing again means the page has gone back to its signed-out form.
    QVERIFY(page->findChild<shell::KitButton*>("submit")->isVisibleTo(page));
  }

  // A sign-in this device cannot keep (the keystore cannot protect its token, or
  // the account file refuses writes) lasts for this run, and the user is told
  // that the next start is signed out, which it is.
  void aSignInThatCannotBeKeptSaysSo_data() {
    QTest::addColumn<bool>("keystoreFails");
    QTest::newRow("keystore cannot protect the token") << true;
    QTest::newRow("account file refuses writes") << false;
  }
  void aSignInThatCannotBeKeptSaysSo() {
    QFETCH(bool, keystoreFails);
    core::testing::FailingProtector::Installed keystore;
    // Optional, so that only the file row refuses writes and the refusal can be lifted before the
    // test ends.
    std::optional<WritesRefused> refused;
    if (keystoreFails) keystore->FailProtect(true);
    else refused.emplace(core::AccountService::FileName);
    AccountPage* page = Open(false);
    QVERIFY(page);
    Fill(page, Email, Password);
    page->SubmitAuthFormAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return !page->IsBusy(); }));
    QVERIFY(core::AccountService::Shared().CurrentAccount());
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY2(f_.Shell()->ToastText()->text().startsWith("Signed in until the app closes"),
             qPrintable(f_.Shell()->ToastText()->text()));
    // Both faults are lifted before the new service loads. Its signed-out state then shows that
    // nothing usable was stored, not that reading failed.
    refused.reset();
    keystore->FailProtect(false);
    QVERIFY(!core::AccountService().IsSignedIn());  // the next start
  }

  // A sign-out the account file could not take: signed out for this run, and the
  // user is told the stored sign-in comes back at the next start, which it does.
  void aSignOutThatCannotBeStoredSaysSo() {
    QVERIFY(f_.SignIn());
    AccountPage* page = Open(false);
    QVERIFY(page);
    {
      // Writes are refused only inside this block. The earlier sign-in could be stored, and the
      // file still holds it when the sign-out fails to replace it.
      WritesRefused refused(core::AccountService::FileName);
      page->SignOutAsync();
      QVERIFY(PageFixture::WaitUntil([&] { return !page->IsBusy(); }));
    }
    QVERIFY(!core::AccountService::Shared().CurrentAccount());
    QVERIFY(f_.Shell()->Toast()->isVisible());
    QVERIFY(f_.Shell()->IsToastError());
    QVERIFY2(f_.Shell()->ToastText()->text().startsWith("Signed out until the app closes"),
             qPrintable(f_.Shell()->ToastText()->text()));
    QVERIFY(core::AccountService().IsSignedIn());  // the next start
    core::AccountService::Shared().Reload();       // the next test's reset signs it out for good
  }

  void passwordEmailRequest() {
    AccountPage* page = Open(false);
    page->EmailInput()->setText("nobody");
    // The malformed address is answered before the call returns, so the status is read without
    // waiting. The valid one below has to wait for the page.
    page->RequestAccountEmailAsync();
    QVERIFY(page->FormStatus()->text().contains("e-mail", Qt::CaseInsensitive));
    page->EmailInput()->setText(Email);
    page->RequestAccountEmailAsync();
    QVERIFY(PageFixture::WaitUntil([&] { return !page->IsBusy(); }));
    QCOMPARE(page->FormStatus()->text(), QStringLiteral("An e-mail to reset the password is on its way."));
  }
};

}  // namespace brennix::app::pages

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below,
// after the class.
QTEST_MAIN(brennix::app::pages::AccountPageTests)
#include "AccountPageTests.moc"
