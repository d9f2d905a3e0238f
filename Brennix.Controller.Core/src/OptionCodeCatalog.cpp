/*
 * Lists the selectable codec codes with their labels and maps free-form codes onto that list.
 * Normalize gives a code to work with, GetLabel a text to show, and the two treat an unknown code
 * differently.
 */
#include "brennix/core/OptionCodeCatalog.h"

#include "brennix/protocol/ProtocolCodes.h"

namespace brennix::core {

const std::vector<OptionCodeEntry>& OptionCodeCatalog::Entries() {
  static const std::vector<OptionCodeEntry> entries = {
      {QString::fromLatin1(AutomaticCode), QStringLiteral("Automatic")},
      {QStringLiteral("h264"), QStringLiteral("H.264")},
      {QStringLiteral("hevc"), QStringLiteral("HEVC (H.265)")},
      {QStringLiteral("av1"), QStringLiteral("AV1")},
  };
  return entries;
}

// A code that has no canonical form becomes the automatic choice.
QString OptionCodeCatalog::Normalize(const QString& code) {
  const QString canonical = protocol::ProtocolCodes::CanonicalCodecCode(code);
  return canonical.isEmpty() ? QString::fromLatin1(AutomaticCode) : canonical;
}

QString OptionCodeCatalog::GetLabel(const QString& code) {
  const QString trimmed = code.trimmed();
  const QString canonical = trimmed.compare(QLatin1String(AutomaticCode), Qt::CaseInsensitive) == 0
                                ? QString::fromLatin1(AutomaticCode)
                                : protocol::ProtocolCodes::CanonicalCodecCode(trimmed);
  for (const OptionCodeEntry& entry : Entries()) {
    if (entry.Code == canonical) return entry.Label;
  }
  // An unknown code is shown as given, apart from trimming, rather than being passed off as
  // automatic.
  return trimmed;
}

}  // namespace brennix::core
