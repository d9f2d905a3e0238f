#pragma once
// The built-in release history, and the last version whose notes the user saw
// (release-notes-seen.json in the data folder).
#include <compare>
#include <optional>
#include <vector>

#include <QString>

namespace brennix::core {

struct ReleaseVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
  QString ToString() const;
  // "1.4.0" (two or three non-negative parts); nullopt otherwise.
  static std::optional<ReleaseVersion> Parse(const QString& text);
};

struct ReleaseNote {
  QString Text;
  std::optional<QString> Tag;  // "new", "improved", "fixed" …; none for a plain note
  bool operator==(const ReleaseNote&) const = default;
};

struct ReleaseEntry {
  ReleaseVersion Version;
  QString Heading;
  std::vector<ReleaseNote> Notes;
  bool operator==(const ReleaseEntry&) const = default;
};

class ReleaseHistory {
 public:
  static ReleaseVersion CurrentVersion();
  static const std::vector<ReleaseEntry>& Entries();
  // The newest entries not newer than `current`, newest first, at most `max`.
  static std::vector<ReleaseEntry> Latest(const ReleaseVersion& current, const std::vector<ReleaseEntry>& entries,
                                          int max);
  // The badge text of a note; a note without a tag gets one too.
  static QString FormatEntryTag(const std::optional<QString>& tag);
};

class ReleaseNotesSeenStore {
 public:
  static inline const QString FileName = QStringLiteral("release-notes-seen.json");

  // Reads the stored version; throws std::runtime_error when the file exists but
  // cannot be opened. A damaged file is moved aside and reads as none.
  ReleaseNotesSeenStore();

  std::optional<ReleaseVersion> LastSeen() const { return lastSeen_; }
  // Entries newer than the last version seen and not newer than `current`, newest
  // first. Before anything was marked seen (first run): the entry of `current`
  // alone, when there is one — a new user is not shown the whole history.
  std::vector<ReleaseEntry> GetUnseen(const ReleaseVersion& current, const std::vector<ReleaseEntry>& entries) const;
  // Records `current`; throws std::runtime_error when the file cannot be written.
  void MarkSeen(const ReleaseVersion& current);

 private:
  std::optional<ReleaseVersion> lastSeen_;
};

}  // namespace brennix::core
