/*
 * Holds the wording of the account page as constants, from which the page picks by kind of device,
 * mode and outcome. Several are pieces joined at run time, so their leading or trailing spaces and
 * their missing full stops are part of the result. They are built during static initialisation,
 * whose order between source files is not fixed, so another global's initialiser must not read
 * them.
 */
#pragma once
// The account page's texts.
#include <QString>

namespace brennix::app::pages::account {

// Also the first choice of the mode switch, the television overlay's title and the submit button's
// text in sign-in mode.
inline const QString SignInLabel = QStringLiteral("Sign in");
inline const QString CreateLabel = QStringLiteral("Create account");
// Differs from CreateLabel, which names the mode and the overlay; this one is on the button that
// carries it out.
inline const QString CreateSubmitLabel = QStringLiteral("Create the account");
inline const QString EmailWatermark = QStringLiteral("name@example.net");
inline const QString EmailLabel = QStringLiteral("E-mail");
inline const QString NameWatermark = QStringLiteral("Your name (optional)");
inline const QString NameLabel = QStringLiteral("Name");
// The length is written out here and in PasswordHint and is not taken from the validator, so a
// change to the password rules has to be made in these texts too.
inline const QString PasswordWatermark = QStringLiteral("Password (at least 10 characters for a new account)");
inline const QString PasswordLabel = QStringLiteral("Password");
inline const QString PasswordHint = QStringLiteral("At least 10 characters.");
inline const QString ConfirmWatermark = QStringLiteral("The password again");
inline const QString ConfirmLabel = QStringLiteral("Confirm the password");
inline const QString EmailRequestLabel = QStringLiteral("Forgot the password?");
inline const QString PasswordMismatch = QStringLiteral("The two passwords differ.");
inline const QString EmptyPassword = QStringLiteral("Enter your password.");
inline const QString CreatingText = QStringLiteral("Creating the account\u2026");
inline const QString SigningInText = QStringLiteral("Signing in\u2026");
// Leaves open which of the two was wrong.
inline const QString WrongCredentials = QStringLiteral("The e-mail or the password is not right.");
// Also shown when a request runs out of time or the server address cannot be parsed, which is why
// it mentions both the connection and the address.
inline const QString NetworkFailure =
    QStringLiteral("The server cannot be reached. Check the connection and the server address.");
inline const QString UnexpectedFailure = QStringLiteral("Something went wrong. Try again.");
// Follows the validator's message in the same line, hence the leading space; the television
// variant does the same.
inline const QString EmailHintTouch = QStringLiteral(" Type the account's e-mail above, then tap the link again.");
inline const QString EmailHintTv = QStringLiteral(" Type the account's e-mail, then choose the link again.");
inline const QString EmailSent = QStringLiteral("An e-mail to reset the password is on its way.");
// Stands alone as a toast, or comes before SignedInForRunOnly with ". " between them, so it must
// not end in a full stop.
inline const QString CreatedToast = QStringLiteral("Account created");
inline const QString SignedInToast = QStringLiteral("Signed in");
inline const QString SignedOutToast = QStringLiteral("Signed out");
inline const QString SignedOutLocallyToast = QStringLiteral("Signed out on this device; the server could not be told.");
// The account file could not take the change (a read-only folder, a full disk,
// a keystore that cannot protect the sign-in).
inline const QString SignedInForRunOnly = QStringLiteral(
    "Signed in until the app closes: this device could not keep the sign-in, so the next start is signed out.");
inline const QString SignOutNotStored = QStringLiteral(
    "Signed out until the app closes: this device could not store the sign-out, so the next start is signed in again.");
// Appended to SignOutNotStored when the server was not reached. The space at its start separates
// the two sentences.
inline const QString ServerNotToldEither = QStringLiteral(" The server could not be told either.");
inline const QString SignOutLabel = QStringLiteral("Sign out");
inline const QString SignOutTitle = QStringLiteral("Sign out?");
inline const QString SignOutMessage =
    QStringLiteral("Your hosts stay on this device; the account's hosts are no longer synchronised.");
inline const QString SignOutExplanation = QStringLiteral("Stop synchronising on this device");
// The address that failed is added directly after the trailing space.
inline const QString LinkFailed = QStringLiteral("Could not open ");
inline const QString SignedOutTitle = QStringLiteral("Your account");
inline const QString TvSignedOutTitle = QStringLiteral("Sign in to Brennix");
inline const QString DefaultServerText = QStringLiteral("Accounts on the Brennix server.");
inline const QString TvDefaultServerText = QStringLiteral("On the Brennix server");
// This piece and ServerEnd frame a server name: "example" between them gives "Accounts on
// example."
inline const QString ServerLead = QStringLiteral("Accounts on ");
inline const QString ServerEnd = QStringLiteral(".");
inline const QString ClosingNote = QStringLiteral("With an account your hosts follow you to every device.");
inline const QString SignedInTitle = QStringLiteral("Signed in");
inline const QString AccountPageLead = QStringLiteral("Account on ");
inline const QString WebCaption = QStringLiteral("Account web page");
inline const QString WebLabel = QStringLiteral("Open the account page");
inline const QString WebNote = QStringLiteral("Opens in the browser.");
inline const QString FlagOnText = QStringLiteral("Your hosts are kept with your account.");
inline const QString FlagOffText = QStringLiteral("Your hosts are kept on each device.");
inline const QString TvFlagOnText = QStringLiteral("Hosts synchronised");
inline const QString TvFlagOffText = QStringLiteral("Hosts kept per device");

}  // namespace brennix::app::pages::account
