#pragma once
// The binding to libzorv and the process-wide services it carries. The library
// is loaded by name (libzorv.so) at the first call; a one-time probe checks that
// zorv_version answers 1. Without the library every system property reads empty.
// (The decoder itself arrives with the media decoders.)
#include <QString>

namespace brennix::app {

class NativeVideoDecoder {
 public:
  // The native-decoder switch and the word that turns the native decoder off.
  static inline const char* const SwitchProperty = "debug.brennix.zorv.use";
  static inline const QString DisableWord = QStringLiteral("none");

  // The probe passed and the switch property does not hold DisableWord (read
  // anew at every call; the probe runs once).
  static bool IsAvailable();
  static bool IsDisabledByProperty();
  // Android system property `name`, trimmed; empty when unset, on any error, or
  // when the library failed its probe.
  static QString GetSystemProperty(const QString& name);

  // The library name to bind (tests point it elsewhere before the first call).
  static void SetLibraryNameForTests(const QString& name);
};

}  // namespace brennix::app
