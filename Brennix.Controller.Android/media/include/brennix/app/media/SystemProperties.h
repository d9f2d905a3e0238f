#pragma once
// The application's reader of Android system properties. The values come through
// the native decoder library's binding, so without that library every property,
// and with it every switch of the application, reads as unset.
#include <QString>

namespace brennix::app::media {

class SystemProperties {
 public:
  // Property `name`, trimmed; empty when unset, on any error, or when the
  // library failed its probe.
  static QString Get(const QString& name);
};

}  // namespace brennix::app::media
