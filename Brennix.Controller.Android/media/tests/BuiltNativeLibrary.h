#pragma once
// Binds the native decoder to the libzorv this build made (BRENNIX_ZORV_LIBRARY, set
// by CMake), by its path: by name a sanitizer's dlopen misses it, and a library the
// build made must load rather than let the native cases skip.
#include <QtTest>

#include "brennix/app/media/NativeVideoDecoder.h"

namespace brennix::app::media::testing {

// Call before anything probes the library (the probe runs once).
inline void UseBuiltNativeLibrary() {
#ifdef BRENNIX_ZORV_LIBRARY
  NativeVideoDecoder::SetLibraryNameForTests(QStringLiteral(BRENNIX_ZORV_LIBRARY));
  QVERIFY2(NativeVideoDecoder::IsAvailable(),
           "libzorv was built beside the tests but does not load: " BRENNIX_ZORV_LIBRARY);
#endif
}

}  // namespace brennix::app::media::testing
