#pragma once
// What the application offers the salon: showing it over the video or hiding it,
// and leaving the session. Called on the UI thread.
#include <stdexcept>

#include <QList>
#include <QString>

#include "brennix/zaziv/SalonSessionInfo.h"

namespace brennix::zaziv {

// A host member that the application does not offer.
class SalonNotSupported : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ISalonHost {
 public:
  virtual ~ISalonHost() = default;
  virtual QList<SalonSessionInfo> ListSessions() = 0;
  virtual bool LookUpSession(const QString& code) = 0;
  // Never relied upon: an application may answer it with SalonNotSupported.
  virtual void JoinSession(const QString& code, const QString& displayName) = 0;
  // Ends the session as the page's own disconnect does (posted; takes effect later).
  virtual void RequestLeave() = 0;
  // false covers the video with the salon, true gives the video back with the focus.
  virtual void SetVideoVisible(bool visible) = 0;
  virtual int QueryState() = 0;
  virtual void RequestClose() = 0;

  // The names the session page knows these members by.
  void LeaveSession() { RequestLeave(); }
  void EndSession() { RequestClose(); }
};

}  // namespace brennix::zaziv
