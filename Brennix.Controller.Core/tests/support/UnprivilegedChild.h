#pragma once
// Storage faults that file permissions make (another owner's file, a read-only
// folder) do not bind a process with root's capabilities, and CI runs as root.
// These run the test program again as a child without them: when this process
// is root, the child keeps uid 0 but drops every capability between fork and
// exec (so permission bits bind it like any user, and it still reaches a build
// folder only root may enter); otherwise it runs as this user. A child may also
// get a file-size limit, which makes every write past it fail as on a full disk.
//
//   // in main(), before the tests:
//   if (const auto name = UnprivilegedChild::CaseName()) return RunCase(*name);
//   // in a test:
//   UnprivilegedChild::MakeUnreadable(file);
//   const auto run = UnprivilegedChild::Run("entries", {{"DIR", dir}});
#include <map>
#include <optional>

#include <QString>

namespace brennix::core::testing {

struct ChildRun {
  int exitCode = -1;  // -1: did not start or end in time
  QString output;     // its standard output
  QString log;        // its standard error (the log lines)
};

class UnprivilegedChild {
 public:
  // The case this process runs as such a child, or nullopt in the test run itself.
  // A child that still holds a capability that overrides permissions exits at once.
  static std::optional<QString> CaseName();
  // The value the parent passed under `key`.
  static QString Value(const QString& key);
  // A file the child cannot open for reading: another owner's (nobody's), mode
  // 0600, when root; this user's with no permissions otherwise.
  static bool MakeUnreadable(const QString& path);
  // Undoes MakeUnreadable so the test can read and delete the file.
  static void MakeReadable(const QString& path);
  // Runs case `name` with the values; `maxFileBytes` > 0 limits every file it writes.
  static ChildRun Run(const QString& name, const std::map<QString, QString>& values = {}, long maxFileBytes = 0);
};

}  // namespace brennix::core::testing
