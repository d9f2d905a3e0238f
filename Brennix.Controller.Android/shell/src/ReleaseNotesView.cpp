/*
 * Builds the release notes as a widget tree: an optional version line, one headed card per entry
 * with a badge and text for each note, and a close button. Television and touch share the
 * structure and differ in style classes, cards and button. Badge texts pass through FormatTag,
 * whose formatter can be replaced process-wide under the mutex.
 */
#include "brennix/app/shell/ReleaseNotesView.h"

#include <mutex>

#include <QGridLayout>
#include <QVBoxLayout>

#include "brennix/app/shell/KitEnvironment.h"
#include "brennix/app/shell/TvUiKit.h"
#include "brennix/app/shell/UiKit.h"
#include "brennix/app/theme/AppPalette.h"

namespace brennix::app::shell {
namespace {
std::mutex g_mutex;
std::function<QString(const std::optional<QString>&)> g_formatter;
}  // namespace

void ReleaseNotesView::SetTagFormatter(std::function<QString(const std::optional<QString>&)> formatter) {
  std::lock_guard lock(g_mutex);
  g_formatter = std::move(formatter);
}

QString ReleaseNotesView::FormatTag(const std::optional<QString>& tag) {
  // The formatter is copied under the lock and called outside it, so a formatter that itself calls
  // SetTagFormatter does not deadlock.
  std::function<QString(const std::optional<QString>&)> formatter;
  {
    std::lock_guard lock(g_mutex);
    formatter = g_formatter;
  }
  if (formatter) return formatter(tag);
  // Without a formatter, " fix " becomes "FIX", while a missing or blank tag reads "NEW".
  return tag && !tag->trimmed().isEmpty() ? tag->trimmed().toUpper() : QStringLiteral("NEW");
}

KitLabel* ReleaseNotesView::WrappedText(const QString& text, const QString& styleClass) {
  auto* label = UiKit::Text(text, styleClass);
  label->setWordWrap(true);
  return label;
}

QWidget* ReleaseNotesView::Build(const std::vector<ReleaseEntryView>& entries, const QString& version,
                                 std::function<void()> onClose) {
  // The mode is read once, so one build never mixes the two looks; a later change needs a new
  // build.
  const bool tv = KitMode::IsTv();
  const QString versionClass = tv ? QStringLiteral("tv-note") : QStringLiteral("note");
  const QString headingClass = tv ? QStringLiteral("tv-caption") : QStringLiteral("caption");
  const QString noteClass = tv ? QStringLiteral("tv-body") : QStringLiteral("body");

  auto* rootLayout = new QVBoxLayout;
  rootLayout->setSpacing(14);
  auto* root = MakePanel(rootLayout);
  if (!version.isEmpty()) rootLayout->addWidget(WrappedText(VersionLead + version, versionClass));
  // An empty list still yields a message and the close button.
  if (entries.empty()) {
    rootLayout->addWidget(WrappedText(EmptyMessage, versionClass));
  } else {
    for (const auto& entry : entries) {
      auto* notesLayout = new QVBoxLayout;
      notesLayout->setSpacing(10);
      auto* notes = MakePanel(notesLayout);
      for (const auto& note : entry.Notes) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        // The text column takes the width the badge leaves, which gives the wrapped text its room.
        grid->setColumnStretch(1, 1);
        auto* row = MakePanel(grid);
        // A note without a tag gets the accent colours, one with a tag the quieter ones.
        const bool tagged = note.Tag.has_value();
        auto* badge = UiKit::Badge(
            FormatTag(note.Tag), tagged ? theme::AppPalette::SurfaceRaisedBrush : theme::AppPalette::AccentMutedBrush,
            tagged ? theme::AppPalette::TextSecondaryBrush : theme::AppPalette::AccentLightBrush);
        // A common minimum width lines up the note texts below each other, as long as no badge
        // needs more than 76.
        badge->setMinimumWidth(76);
        grid->addWidget(badge, 0, 0, Qt::AlignTop);
        grid->addWidget(WrappedText(note.Text, noteClass), 0, 1);
        notesLayout->addWidget(row);
      }
      auto* blockLayout = new QVBoxLayout;
      blockLayout->setSpacing(8);
      auto* block = MakePanel(blockLayout);
      blockLayout->addWidget(WrappedText(entry.Heading, headingClass));
      blockLayout->addWidget(tv ? TvUiKit::Card(notes) : UiKit::Card(notes));
      rootLayout->addWidget(block);
    }
  }
  KitButton* close = tv ? TvUiKit::MakeFocusable(TvUiKit::ActionButton(CloseLabel, onClose, QStringLiteral("primary")))
                        : UiKit::Button(CloseLabel, QStringLiteral("primary"), onClose);
  close->setContentsMargins(0, 4, 0, 0);
  rootLayout->addWidget(close);
  // The tree is returned without a parent, so the caller has to place it in one or delete it.
  return root;
}

}  // namespace brennix::app::shell
