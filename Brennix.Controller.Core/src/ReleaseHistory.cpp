/*
 * Holds the built-in release notes, picks which of them to show for a version, and remembers in a
 * data file which version the user last saw. ReleaseNotesSeenStore reads that file once on
 * construction, GetUnseen then works from memory, and MarkSeen updates the file first and the
 * memory after it. Lists passed in may be in any order, since they are sorted newest first before
 * use.
 */
#include "brennix/core/ReleaseHistory.h"

#include <algorithm>
#include <stdexcept>

#include <QRegularExpression>

#include "JsonFileStorage.h"
#include "brennix/core/CorePaths.h"

namespace brennix::core {
namespace {
constexpr const char* kTag = "Release";

// Works on its own copy, and the stable sort keeps entries of equal version in their given order.
std::vector<ReleaseEntry> Newest(std::vector<ReleaseEntry> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const ReleaseEntry& a, const ReleaseEntry& b) { return a.Version > b.Version; });
  return list;
}
}  // namespace

QString ReleaseVersion::ToString() const { return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Patch); }

// Accepts two or three numeric parts, so "1.4" gives 1.4.0 while "v1.4" and "1.4.0-beta" give
// nullopt. Six digits at most per part keep toInt() within range.
std::optional<ReleaseVersion> ReleaseVersion::Parse(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^([0-9]{1,6})\\.([0-9]{1,6})(?:\\.([0-9]{1,6}))?$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  return ReleaseVersion{m.captured(1).toInt(), m.captured(2).toInt(),
                        m.captured(3).isEmpty() ? 0 : m.captured(3).toInt()};
}

// Keep this in step with the entries below: without a stored version, GetUnseen shows only entries
// equal to the current one.
ReleaseVersion ReleaseHistory::CurrentVersion() { return {1, 4, 0}; }

const std::vector<ReleaseEntry>& ReleaseHistory::Entries() {
  static const std::vector<ReleaseEntry> entries{
      {{1, 4, 0},
       QStringLiteral("Version 1.4"),
       {{QStringLiteral("Hosts on the local network show up on the home page."), QStringLiteral("new")},
        {QStringLiteral("Saved hosts follow your account to your other devices."), QStringLiteral("new")},
        {QStringLiteral("Signing in again is asked for when the server address changes."),
         QStringLiteral("improved")}}},
      {{1, 3, 0},
       QStringLiteral("Version 1.3"),
       {{QStringLiteral("Gamepads can drive the host's pointer."), QStringLiteral("new")},
        {QStringLiteral("Lower audio latency on slow networks."), QStringLiteral("improved")},
        {QStringLiteral("The session no longer stops when the screen rotates."), QStringLiteral("fixed")}}},
      {{1, 2, 0},
       QStringLiteral("Version 1.2"),
       {{QStringLiteral("Choose the host's display in a session."), QStringLiteral("new")},
        {QStringLiteral("Clearer connection messages."), std::nullopt}}},
      {{1, 0, 0}, QStringLiteral("Version 1.0"), {{QStringLiteral("First release."), std::nullopt}}},
  };
  return entries;
}

// Entries newer than `current` do not use up the limit: with 1.3.0 and a max of 2, the built-in
// list gives 1.3.0 and 1.2.0. A max of zero or less gives an empty list.
std::vector<ReleaseEntry> ReleaseHistory::Latest(const ReleaseVersion& current,
                                                 const std::vector<ReleaseEntry>& entries, int max) {
  std::vector<ReleaseEntry> out;
  for (const ReleaseEntry& e : Newest(entries)) {
    if (static_cast<int>(out.size()) >= max) break;
    if (e.Version <= current) out.push_back(e);
  }
  return out;
}

QString ReleaseHistory::FormatEntryTag(const std::optional<QString>& tag) {
  const QString t = tag ? tag->trimmed().toLower() : QString();
  if (t.isEmpty()) return QStringLiteral("Note");
  if (t == QLatin1String("new")) return QStringLiteral("New");
  if (t == QLatin1String("improved")) return QStringLiteral("Improved");
  if (t == QLatin1String("fixed") || t == QLatin1String("fix")) return QStringLiteral("Fixed");
  // An unfamiliar tag is shown shortened and capitalised. The empty case returned above, so index
  // 0 exists.
  QString shown = t.left(16);
  shown[0] = shown[0].toUpper();
  return shown;
}

ReleaseNotesSeenStore::ReleaseNotesSeenStore() {
  if (const auto o = storage::ReadObject(CorePaths::FilePath(FileName), kTag)) {
    // Text that does not parse leaves lastSeen_ empty, the same as on a first run.
    lastSeen_ = ReleaseVersion::Parse(o->value("lastSeenVersion").toString());
  }
}

std::vector<ReleaseEntry> ReleaseNotesSeenStore::GetUnseen(const ReleaseVersion& current,
                                                           const std::vector<ReleaseEntry>& entries) const {
  std::vector<ReleaseEntry> out;
  for (const ReleaseEntry& e : Newest(entries)) {
    if (e.Version > current) continue;
    // With 1.2.0 stored and 1.4.0 current, 1.4.0 and 1.3.0 are unseen. With nothing stored only
    // 1.4.0 is, so a new user does not get the whole history.
    if (lastSeen_ ? e.Version > *lastSeen_ : e.Version == current) out.push_back(e);
  }
  return out;
}

void ReleaseNotesSeenStore::MarkSeen(const ReleaseVersion& current) {
  const QString path = CorePaths::FilePath(FileName);
  storage::FileLock fileLock(path);
  // As every store: no write without the writers' lock (the folder refuses one then).
  if (!fileLock.Held())
    throw std::runtime_error("cannot write " + FileName.toStdString() + ": its lock file cannot be made");
  storage::WriteObject(path, QJsonObject{{"lastSeenVersion", current.ToString()}});
  // Set only after the write: if that throws, the notes still count as unseen.
  lastSeen_ = current;
}

}  // namespace brennix::core
