/*
 * Holds fixed wording the pages show, a function that turns a caught exception into a short
 * phrase, and local names for the shell's icons. Many sentences are cut in two around a value,
 * with the spacing and punctuation stored in the pieces, so a Lead and its End have to be edited
 * as a pair. Failure texts without a full stop leave room for a reason: DetailSeparator and the
 * result of FailureText can follow them. Being inline, each constant is one object however many
 * source files include this header.
 */
#pragma once
// The pages' own texts, in one place.
#include <exception>

#include <QString>

#include "brennix/app/shell/KitIcons.h"
#include "brennix/core/ApiRequestException.h"
#include "brennix/core/CoreHttpService.h"
#include "brennix/runtime/Cancellation.h"

namespace brennix::app::pages::texts {

// Home: filters, connect box and prompt.
inline const QString FilterFavorites = QStringLiteral("Favourites");
inline const QString FilterRecent = QStringLiteral("Recent");
inline const QString FilterAll = QStringLiteral("All");
inline const QString FilterDirectory = QStringLiteral("Online");
inline const QString CodeWatermark = QStringLiteral("Host code");
inline const QString CodeLabel = QStringLiteral("Enter the host's code");
inline const QString Subtitle = QStringLiteral("Pick a host or type its code to connect.");
inline const QString ConnectText = QStringLiteral("Connect");
// The number goes between the two parts: with 9 the joined text reads "A host code has 9 digits."
inline const QString DigitCountLead = QStringLiteral("A host code has ");
inline const QString DigitCountEnd = QStringLiteral(" digits.");
inline const QString SecretWatermark = QStringLiteral("Access secret");
inline const QString RememberText = QStringLiteral("Remember the secret on this device");
// The host goes between the parts, and the end supplies only the full stop. PromptGeneral is the
// complete sentence for a prompt that names no host.
inline const QString PromptSavedLead = QStringLiteral("Enter the access secret of host ");
inline const QString PromptSavedEnd = QStringLiteral(".");
inline const QString PromptGeneral = QStringLiteral("Enter the access secret shown on the host.");
inline const QString SecretMissing = QStringLiteral("Enter the host's access secret.");
inline const QString SessionEndedMessage =
    QStringLiteral("The connection ended. Enter the secret again to reconnect to the host.");
inline const QString InvalidServerAddress = QStringLiteral("The server address is not valid. Check it in Settings.");
// No full stop, so a reason can be appended: "Could not connect: no answer in time".
inline const QString ConnectFailed = QStringLiteral("Could not connect");
inline const QString ConnectBusy = QStringLiteral("A connection is already being set up.");
// Address probe.
inline const QString AddressUnreadable = QStringLiteral("That is not a host address.");
inline const QString ProbingLead = QStringLiteral("Looking for a host at ");
inline const QString ProbingEnd = QStringLiteral("\u2026");
inline const QString NoHostLead = QStringLiteral("No host answered at ");
inline const QString NoHostEnd = QStringLiteral(".");
// A different outcome from the pair above: there nothing answered at the address, here a host is
// named as the one that ran out of time.
inline const QString ProbeFailedLead = QStringLiteral("The host at ");
inline const QString ProbeFailedEnd = QStringLiteral(" did not answer in time.");
inline const QString AddressButton = QStringLiteral("Connect by address");
inline const QString AddressTitle = QStringLiteral("Connect by address");
inline const QString AddressWatermark = QStringLiteral("192.168.1.20 or host.example:26997");
inline const QString AddressExplanation = QStringLiteral("Type the address of a host on your network.");
// List, grid, empty states.
inline const QString ListCaption = QStringLiteral("Hosts");
// The singular is stored whole, number included. EntriesWord starts with a space because a count
// goes in front of it: 5 gives "5 hosts" and 0 gives "0 hosts".
inline const QString OneEntry = QStringLiteral("1 host");
inline const QString EntriesWord = QStringLiteral(" hosts");
inline const QString AddTooltip = QStringLiteral("Add a host");
inline const QString SearchWatermark = QStringLiteral("Search by name or code");
// The title and the button carry the same word as separate constants, so either wording can change
// alone.
inline const QString SearchTitle = QStringLiteral("Search");
inline const QString ApplyLabel = QStringLiteral("Search");
inline const QString ClearLabel = QStringLiteral("Clear");
// The two halves put curly quotes round a text and add a cross after the closing quote, which is
// why the end holds more than punctuation.
inline const QString ChipLead = QStringLiteral("\u201C");
inline const QString ChipEnd = QStringLiteral("\u201D \u2715");
inline const QString MoreText = QStringLiteral("More for ");
inline const QString NoMatchTitle = QStringLiteral("No match");
// The opening quote is in the lead and the closing quote in the end, so the searched text is
// inserted bare.
inline const QString NoMatchLead = QStringLiteral("No host matches \u201C");
inline const QString NoMatchEnd = QStringLiteral("\u201D.");
inline const QString NoFavoritesTitle = QStringLiteral("No favourites yet");
inline const QString NoFavoritesText = QStringLiteral("Mark a host with the star to keep it here.");
inline const QString NoRecentTitle = QStringLiteral("Nothing recent");
// Two wordings of one empty state: the television text speaks of the remote, the touch text does
// not.
inline const QString NoRecentTouch = QStringLiteral("Hosts you connect to appear here.");
inline const QString NoRecentTv = QStringLiteral("Hosts you connect to with the remote appear here.");
inline const QString NoOnlineTitle = QStringLiteral("No host online");
inline const QString NoOnlineText = QStringLiteral("No host of your account or your network is online now.");
// Not the same state as NoOnlineTitle: here the list has not arrived yet, there it is known that
// nobody is online.
inline const QString NotLoadedTitle = QStringLiteral("Looking for hosts");
inline const QString NotLoadedText = QStringLiteral("The list of online hosts has not arrived yet.");
inline const QString NoEntriesTitle = QStringLiteral("No hosts yet");
inline const QString NoEntriesText = QStringLiteral("Add a host by its code, or type the code above to connect.");
inline const QString AddLabel = QStringLiteral("Add a host");
// Refreshes.
inline const QString SyncedText = QStringLiteral("Hosts kept in sync with your account.");
inline const QString LocalOnlyText = QStringLiteral("Hosts are kept on this device only.");
// These three failure texts also stay open for a reason, unlike the two complete sentences above
// them.
inline const QString SyncFailed = QStringLiteral("Could not update the hosts of your account");
inline const QString DirectoryFailed = QStringLiteral("Could not update the list of hosts");
inline const QString PushFailed = QStringLiteral("Could not send the host to your account");
// Favourites and entry actions.
inline const QString FavoriteLead = QStringLiteral("");
// Starts with a space because the name of the host comes directly before it.
inline const QString FavoriteOn = QStringLiteral(" is a favourite now");
inline const QString FavoriteOff = QStringLiteral(" is no longer a favourite");
inline const QString SignInLabel = QStringLiteral("Sign in");
inline const QString EditLabel = QStringLiteral("Edit");
inline const QString AddFavoriteLabel = QStringLiteral("Add to favourites");
inline const QString RemoveFavoriteLabel = QStringLiteral("Remove from favourites");
inline const QString RemoveLabel = QStringLiteral("Remove");
inline const QString SaveHostLabel = QStringLiteral("Save host");
inline const QString CodeLead = QStringLiteral("Code ");
inline const QString UnderCodeText = QStringLiteral("Shown under its code");
// This suffix and the three after it begin with a spaced middle dot, so they can be chained on one
// line: "Code 123456789", online and remembered give "Code 123456789 · online · secret
// remembered".
inline const QString OnlineText = QStringLiteral(" \u00B7 online");
inline const QString OfflineText = QStringLiteral(" \u00B7 offline");
inline const QString StoredSecretText = QStringLiteral(" \u00B7 secret remembered");
inline const QString NotSavedText = QStringLiteral(" \u00B7 not saved");
inline const QString CancelLabel = QStringLiteral("Cancel");
inline const QString RemovedLead = QStringLiteral("");
inline const QString RemovedEnd = QStringLiteral(" was removed");
// Entry editor.
inline const QString EditTitle = QStringLiteral("Edit host");
inline const QString NameWatermark = QStringLiteral("Name (optional)");
inline const QString NameLabel = QStringLiteral("Name");
inline const QString SecretLabel = QStringLiteral("Access secret");
// Leaving the field empty means something different in the two watermarks: here the remembered
// secret stays, in the next one the secret is simply not given.
inline const QString KeepSecretWatermark = QStringLiteral("Leave empty to keep the remembered secret");
inline const QString OptionalSecretWatermark = QStringLiteral("Access secret (optional)");
inline const QString NoteSynced =
    QStringLiteral("The name and favourite go to your account; the secret stays on this device.");
inline const QString NoteLocal = QStringLiteral("The host is kept on this device.");
inline const QString SaveLabel = QStringLiteral("Save");
// The 9 is written into the sentence, while DigitCountLead and DigitCountEnd take the number from
// outside. A change of the code length has to reach both.
inline const QString CodeLengthError = QStringLiteral("A host code has 9 digits.");
inline const QString EntryUpdated = QStringLiteral("Host updated");
inline const QString EntryAdded = QStringLiteral("Host added");
// A change of the saved hosts that did not reach this device's storage (a full or
// read-only data folder, a file that cannot be read): it lasts until the app closes.
inline const QString EntryNotSaved =
    QStringLiteral("Could not save the host on this device; the change lasts only until the app closes");
inline const QString FavoriteNotSaved =
    QStringLiteral("Could not save the favourite on this device; it lasts only until the app closes");
// The effect is the reverse of a failed save: the host is gone for now and returns at the next
// start, whereas an unsaved change is lost then.
inline const QString RemovalNotSaved =
    QStringLiteral("Could not remove the host from this device's storage; it is back at the next start");
inline const QString SecretNotRemembered = QStringLiteral("Could not remember the secret on this device");
// A sealed secret that this device's keystore cannot open (it was reset, or
// cannot be reached now).
inline const QString SecretUnreadable = QStringLiteral("The remembered secret could not be read. Type it again.");
inline const QString UnreadableSecretText = QStringLiteral(" \u00B7 remembered secret could not be read");
// The host goes between the parts. The reason is already in the end, after its colon, so nothing
// needs to be appended.
inline const QString AutoConnectUnreadableLead = QStringLiteral("Did not connect to ");
inline const QString AutoConnectUnreadableEnd = QStringLiteral(" at start: its remembered secret could not be read");
inline const QString NewEntryNotSaved =
    QStringLiteral("Could not save this host on this device: it will be missing from the list at the next start");
inline const QString UseNotSaved = QStringLiteral("Could not record this connection on this device");
// As with RemovalNotSaved, what could not be deleted comes back at the next start.
inline const QString SecretNotForgotten =
    QStringLiteral("Could not remove the stored secret from this device; it is back at the next start");

// Failures shown to the user: the server's own message where there is one.
inline QString FailureText(const std::exception& e) {
  // A pointer cast gives null for a type that does not match, so the tests run from top to bottom
  // and the first match decides. The server's message is returned unchanged, even if it is empty.
  if (auto* api = dynamic_cast<const core::ApiRequestException*>(&e)) return api->Message();
  // A cancelled request and an expired one read the same to the user.
  if (dynamic_cast<const OperationCanceled*>(&e) || dynamic_cast<const TimeoutError*>(&e)) {
    return QStringLiteral("no answer in time");
  }
  // The fixed phrases start in lower case and have no full stop because they are meant to stand
  // after a colon.
  if (dynamic_cast<const core::HttpRequestError*>(&e)) return QStringLiteral("the server cannot be reached");
  if (dynamic_cast<const core::UriFormatError*>(&e)) return QStringLiteral("the server address is not valid");
  // Other exceptions show their own what() text, decoded as UTF-8, so it reaches the user
  // untranslated.
  return QString::fromUtf8(e.what());
}
// Goes between a failure text and its reason: SyncFailed with an HttpRequestError reads "Could not
// update the hosts of your account: the server cannot be reached".
inline const QString DetailSeparator = QStringLiteral(": ");

}  // namespace brennix::app::pages::texts

namespace brennix::app::pages::icons {
// These are references, not copies: the icon values stay in KitIcons, and a change there reaches
// the pages without an edit here.
inline const QString& Connect = shell::KitIcons::Connect;
inline const QString& Add = shell::KitIcons::Add;
inline const QString& Search = shell::KitIcons::Search;
inline const QString& Address = shell::KitIcons::Address;
inline const QString& More = shell::KitIcons::More;
inline const QString& Empty = shell::KitIcons::Empty;
inline const QString& Edit = shell::KitIcons::Edit;
inline const QString& Star = shell::KitIcons::Star;
inline const QString& Remove = shell::KitIcons::Remove;
inline const QString& Save = shell::KitIcons::Save;
inline const QString& Warning = shell::KitIcons::Warning;
}  // namespace brennix::app::pages::icons
