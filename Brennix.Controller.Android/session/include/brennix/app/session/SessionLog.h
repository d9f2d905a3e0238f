#pragma once
// The session's diagnostics lines, under one prefix for all its parts.
#include <QString>

#include "brennix/app/startup/AppLog.h"

namespace brennix::app::session {

inline void LogSession(const QString& message) { startup::AppLog::Info("[Session] ", message.toStdString()); }

}  // namespace brennix::app::session
