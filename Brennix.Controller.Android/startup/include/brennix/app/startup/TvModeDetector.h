#pragma once
// Whether this is a television device: forced by LocalPreferences::TvMode, or
// detected from the platform (leanback feature, television UI mode). The answer
// is cached until a successful LocalPreferences::Save invalidates it.
#include <QString>

namespace brennix::app::startup {

class TvModeDetector {
 public:
  static bool IsTvMode();
  // Why the current answer was given (computes it first when needed).
  static QString GetReasonText();
  static void Invalidate();
};

}  // namespace brennix::app::startup
