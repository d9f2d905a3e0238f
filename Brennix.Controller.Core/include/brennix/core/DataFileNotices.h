#pragma once
// What the user must hear about the data files: one that could not be read and
// was set aside (with where the original now is), one whose records were partly
// unreadable (a copy of the file as it was is kept), and one that cannot be read
// at all (left as it is, changes last for this run). The stores post; the shell
// takes them and shows each once. Safe from any thread.
#include <vector>

#include <QObject>
#include <QString>

namespace brennix::core {

struct DataFileNotice {
  enum class Kind {
    SetAside,        // the file was renamed to `keptAs`; its data starts empty
    CopyKept,        // part of it could not be read; the file as it was is copied to `keptAs`
    KeptForRunOnly,  // it cannot be read: left as it is, changes last for this run
  };
  Kind kind = Kind::SetAside;
  QString fileName;  // the data file's name in the data folder
  QString keptAs;    // full path of the original's copy; empty when none could be kept
  bool operator==(const DataFileNotice&) const = default;
};

class DataFileNotices : public QObject {
  Q_OBJECT
 public:
  static DataFileNotices& Instance();

  // Once per file, kind and copy: a store that reads a file again does not tell twice.
  static void Post(const DataFileNotice& notice);
  // The notices not taken yet, oldest first.
  static std::vector<DataFileNotice> Take();
  // What the user is told, one sentence per notice.
  static QString Text(const DataFileNotice& notice);

  // `<path>.damaged-<UTC time>`, with a counter when that name is taken: every
  // set-aside copy keeps its own name.
  static QString AsideName(const QString& path);

 signals:
  void Posted();  // from the posting thread; connect queued
};

}  // namespace brennix::core
