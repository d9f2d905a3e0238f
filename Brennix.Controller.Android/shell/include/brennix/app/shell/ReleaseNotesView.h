#pragma once
// The release-notes panel shown in the shell's overlay: one block per version
// (heading and a card of tagged notes), then a close button.
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "brennix/app/shell/KitWidgets.h"

namespace brennix::app::shell {

struct ReleaseNoteView {
  QString Text;
  std::optional<QString> Tag;
};

struct ReleaseEntryView {
  QString Version;
  QString Heading;
  std::vector<ReleaseNoteView> Notes;
};

class ReleaseNotesView {
 public:
  static QWidget* Build(const std::vector<ReleaseEntryView>& entries, const QString& version,
                        std::function<void()> onClose);
  static KitLabel* WrappedText(const QString& text, const QString& styleClass);
  // ReleaseHistory.FormatEntryTag until the core library provides it.
  static void SetTagFormatter(std::function<QString(const std::optional<QString>&)> formatter);
  static QString FormatTag(const std::optional<QString>& tag);

  static inline const QString VersionLead = QStringLiteral("Version ");
  static inline const QString EmptyMessage = QStringLiteral("Nothing new since last time.");
  static inline const QString CloseLabel = QStringLiteral("Got it");
};

}  // namespace brennix::app::shell
