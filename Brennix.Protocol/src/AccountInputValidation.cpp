/*
 * Checks an account e-mail address and a new password, stopping at the first broken rule and
 * returning its message. The e-mail check works on a trimmed copy, splits it at the single @ and
 * tests each side, the domain label by label. The password is measured as typed, outer blanks
 * included.
 */
#include "brennix/protocol/AccountInputValidation.h"

#include <QStringList>

namespace brennix::protocol {

namespace {
// isLetterOrNumber follows Unicode, so a label such as "münchen" passes while an underscore does
// not.
bool IsDomainLabel(const QString& label) {
  if (label.isEmpty() || label.size() > 63) return false;
  if (label.startsWith(u'-') || label.endsWith(u'-')) return false;
  for (QChar c : label) {
    if (!(c.isLetterOrNumber() || c == u'-')) return false;
  }
  return true;
}
}  // namespace

std::optional<QString> AccountInputValidation::ValidateEmail(const QString& text) {
  const QString email = text.trimmed();
  if (email.isEmpty()) return QStringLiteral("Enter your e-mail address.");
  if (email.size() > MaxEmailLength) return QStringLiteral("This e-mail address is too long.");
  for (QChar c : email) {
    if (c.isSpace() || c.category() == QChar::Other_Control)
      return QStringLiteral("An e-mail address cannot contain spaces.");
  }
  const qsizetype at = email.indexOf(u'@');
  // indexOf gives -1 for no @ and 0 for nothing before it; differing first and last positions mean
  // a second @.
  if (at <= 0 || at != email.lastIndexOf(u'@') || at == email.size() - 1)
    return QStringLiteral("Enter an e-mail address like name@example.com.");
  const QString local = email.left(at);
  const QString domain = email.mid(at + 1);
  if (local.size() > 64 || local.startsWith(u'.') || local.endsWith(u'.') || local.contains(QStringLiteral("..")))
    return QStringLiteral("The part before @ is not valid.");
  const QStringList labels = domain.split(u'.');
  if (labels.size() < 2) return QStringLiteral("Enter an e-mail address like name@example.com.");
  for (const QString& label : labels) {
    // The split keeps empty parts, so "example..com" and "example.com." both fail here.
    if (!IsDomainLabel(label)) return QStringLiteral("The part after @ is not a valid domain.");
  }
  return std::nullopt;
}

std::optional<QString> AccountInputValidation::ValidatePassword(const QString& text) {
  // Characters, not UTF-16 units: an emoji counts once.
  const qsizetype length = text.toUcs4().size();
  if (length < MinPasswordLength) return QStringLiteral("Use at least %1 characters.").arg(MinPasswordLength);
  if (length > MaxPasswordLength) return QStringLiteral("Use at most %1 characters.").arg(MaxPasswordLength);
  // Ten spaces pass both length tests and are stopped only here.
  if (text.trimmed().isEmpty()) return QStringLiteral("The password cannot be only spaces.");
  return std::nullopt;
}

}  // namespace brennix::protocol
